// Buffered reads and writes through one window per file: 1 MiB (or a smaller span the
// file was given) aligned to its size, so a 2-byte word costs no system call and bulk data
// moves in large blocks, while a transfer of a whole window or more goes straight through.
// A sparse window (read-only files walked by their heads) is read at the position: 512
// bytes, or where the walk's steps are short enough that one read costs less than a read
// a step, a few steps' worth. A read of a few bytes the window holds is counted and
// served from it straight while no fault rule is set and no copy is in its way.
//
// Window invariants (win_off = -1: no window):
//   buf[0, win_len) holds the file's bytes [win_off, win_off + win_len);
//   when win_len < the span the file ends there: size <= win_off + win_len, so bytes
//   past win_len in the window lie beyond the end and read back as zeros;
//   buf[dirty_lo, dirty_hi) is newer than the disk (empty when dirty_hi <= dirty_lo);
//   after flush_window the disk holds the file's logical size and content.
#include <algorithm>
#include <cstring>

#include "host/system.h"

namespace tavo::host {

namespace {

constexpr std::int64_t kMaxWindow = kDefaultSpan;
constexpr std::int64_t kMinWindow = 4096;
constexpr std::int64_t kSparse = 512;
constexpr std::int64_t kSparseMost = 64 * 1024;
constexpr std::int64_t kStepsARead = 4;

// The window's span; 0 for a file without one, whose every transfer goes straight through.
std::int64_t span(const File& f) { return io(f).sparse ? io(f).sparse_span : io(f).span; }

// A sparse window read at pos. While it is small, it learns the walk's step (a module,
// one read of its counts and the next head each) from where the last one was read, and
// grows to a few steps once they are short enough; grown, a walk that leaps past its end
// (a larger module) makes it small again.
void sparse_step(File::Io& w, std::int64_t pos) {
  const bool leapt = w.win_off >= 0 && pos > w.win_off + w.win_len + kSparse;
  if (w.sparse_span > kSparse) {
    if (leapt) w.sparse_span = kSparse, w.walked = 0;
    w.sparse_at = pos;
    return;
  }
  if (w.sparse_at >= 0 && pos > w.sparse_at)
    w.walked = w.walked == 0 ? pos - w.sparse_at : (3 * w.walked + pos - w.sparse_at) / 4;
  w.sparse_at = pos;
  if (w.walked == 0 || w.walked >= dense_walk_below()) return;
  while (w.sparse_span < kStepsARead * w.walked && w.sparse_span < kSparseMost)
    w.sparse_span *= 2;
}

void mark_dirty(File& f, std::int64_t lo, std::int64_t hi) {
  auto& w = io(f);
  if (w.dirty_hi <= w.dirty_lo) {
    w.dirty_lo = lo;
    w.dirty_hi = hi;
  } else {
    w.dirty_lo = std::min(w.dirty_lo, lo);
    w.dirty_hi = std::max(w.dirty_hi, hi);
  }
}

// Makes the window cover pos, writing back what it held before and reading the new
// stretch from disk (nothing to read when it starts at or past the end).
Result ensure_window(File& f, std::int64_t pos) {
  auto& w = io(f);
  if (w.buf == nullptr) {
    w.buf = window_alloc(static_cast<std::size_t>(w.sparse ? kSparseMost : span(f)), f.name);
    if (w.buf == nullptr) runerror(Site::WindowMemory, kHeapOverflow);  // as any failed allocation
    drop_window(f);
  }
  if (w.win_off >= 0 && pos >= w.win_off && pos < w.win_off + (w.sparse ? w.win_len : span(f)))
    return 0;
  if (w.sparse) sparse_step(w, pos);
  if (Result rc = flush_window(f)) return rc;
  drop_window(f);
  // Past the end there is nothing to read back: the window starts where writing does.
  bool at_end = w.writable && pos >= w.size;
  std::int64_t start = w.sparse || at_end ? pos : pos & ~(span(f) - 1);
  Result rc = 0;
  std::int64_t want = std::clamp<std::int64_t>(w.size - start, 0, span(f));  // disk holds size
  if (want > 0) drain_target(f);
  std::int64_t got = want > 0 ? read_all(f, w.buf, want, start, rc) : 0;
  if (rc != 0) return rc;
  w.win_off = start;
  w.win_len = got;
  return 0;
}

constexpr std::size_t kFew = 64;  // a head or a word
static_assert(kFew < kSparse && kFew < kMinWindow,
              "a read of a few bytes is below any window's span");

// Bytes the window can give from pos on, at most want.
std::int64_t copy_out(File& f, unsigned char* p, std::int64_t want) {
  auto& w = io(f);
  std::int64_t off = w.pos - w.win_off;
  std::int64_t chunk = std::min(want, w.win_len - off);
  if (chunk <= 0) return 0;  // the file shrank underneath: deliver what there is
  std::memcpy(p, w.buf + off, static_cast<std::size_t>(chunk));
  w.pos += chunk;
  return chunk;
}

// Where in the window the bytes written at the position go; a gap from the window's end
// up to there is filled with the zeros a file reads back in it.
std::int64_t write_offset(File& f) {
  auto& w = io(f);
  std::int64_t off = w.pos - w.win_off;
  if (off > w.win_len) {
    std::memset(w.buf + w.win_len, 0, static_cast<std::size_t>(off - w.win_len));
    mark_dirty(f, w.win_len, off);
  }
  return off;
}

// n bytes have been put into the window at off, which is where the position was.
void put_into_window(File& f, std::int64_t off, std::int64_t n) {
  auto& w = io(f);
  mark_dirty(f, off, off + n);
  w.win_len = std::max(w.win_len, off + n);
  w.pos += n;
  w.size = std::max(w.size, w.pos);
}

std::int64_t copy_in(File& f, const unsigned char* p, std::int64_t want) {
  std::int64_t off = write_offset(f);
  std::int64_t chunk = std::min(want, span(f) - off);
  std::memcpy(io(f).buf + off, p, static_cast<std::size_t>(chunk));
  put_into_window(f, off, chunk);
  return chunk;
}

// A walk's words and heads, most of which lie in the window already: when no fault rule
// is set, no copy writes to the file and none has failed, a read of a few bytes that the
// window and the file both hold is the window's alone. False, with nothing counted, when
// the read needs the whole way.
bool read_held(File& f, void* out, std::size_t n, std::size_t& done) {
  File::Io& w = io(f);
  if (n > kFew || w.stream || faults_armed() || copier_failed() || copier_pending(w.job_out))
    return false;
  const std::int64_t end = w.pos + static_cast<std::int64_t>(n);
  if (w.win_off < 0 || w.pos < w.win_off || end > w.win_off + w.win_len || end > w.size)
    return false;
  count_op(Op::Read, f.name);
  std::memcpy(out, w.buf + (w.pos - w.win_off), n);
  w.pos = end;
  done = n;
  return true;
}

Result read_bytes(File& f, unsigned char* p, std::int64_t want, std::size_t& done) {
  auto& w = io(f);
  if (want >= span(f)) {
    if (Result rc = flush_window(f)) return rc;
    Result rc = 0;
    std::int64_t got = read_all(f, p, want, w.pos, rc);
    w.pos += got;
    done = static_cast<std::size_t>(got);
    return rc;
  }
  while (want > 0) {
    if (Result rc = ensure_window(f, w.pos)) return rc;
    std::int64_t chunk = copy_out(f, p + done, want);
    if (chunk == 0) break;
    want -= chunk;
    done += static_cast<std::size_t>(chunk);
  }
  return 0;
}

Result write_bytes(File& f, const unsigned char* p, std::int64_t want, std::size_t& done) {
  auto& w = io(f);
  if (want >= span(f)) {
    if (Result rc = flush_window(f)) return rc;
    drop_window(f);
    if (Result rc = write_all(f, p, want, w.pos)) return rc;
    w.pos += want;
    w.size = std::max(w.size, w.pos);
    done = static_cast<std::size_t>(want);
    return 0;
  }
  while (want > 0) {
    if (Result rc = ensure_window(f, w.pos)) return rc;
    std::int64_t chunk = copy_in(f, p + done, want);
    want -= chunk;
    done += static_cast<std::size_t>(chunk);
  }
  return 0;
}

// Straight to the file; the window keeps up with the bytes it holds, and is dropped when
// the file grows past a window that ended where the file did.
Result write_through(File& f, const unsigned char* p, std::int64_t want, std::size_t& done) {
  auto& w = io(f);
  if (Result rc = write_all(f, p, want, w.pos)) return rc;
  std::int64_t end = w.pos + want, top = w.win_off + w.win_len;
  if (w.win_off >= 0 && w.pos < top && end > w.win_off) {
    std::int64_t lo = std::max(w.pos, w.win_off), hi = std::min(end, top);
    std::memcpy(w.buf + (lo - w.win_off), p + (lo - w.pos), static_cast<std::size_t>(hi - lo));
  }
  if (w.win_off >= 0 && end > top && w.win_len < span(f)) drop_window(f);
  w.pos = end;
  w.size = std::max(w.size, end);
  done = static_cast<std::size_t>(want);
  return 0;
}

// Every read that the window alone cannot answer: checked, drained, counted. Kept out
// of line, so that read_held's callers save no registers for it, and with all it calls
// inlined: every return on the way back from the system's read mispredicts, and cost
// a walk as much as the read's own return.
[[gnu::noinline, gnu::flatten]] Result read_whole_way(File& f, void* out, std::size_t n,
                                                      std::size_t& done) {
  Injected inj = check_fault(Op::Read, f.name);
  drain_target(f);
  if (Result rc = copy_failure(f)) return done_with(rc);
  File::Io& w = io(f);
  const bool stream = w.stream;
  std::int64_t want = static_cast<std::int64_t>(n);
  if (!stream) want = std::min(want, std::max<std::int64_t>(0, w.size - w.pos));
  if (inj.code != 0 && inj.transfer < 0) want = 0;
  if (inj.transfer >= 0) want = std::min(want, inj.transfer);
  auto* p = static_cast<unsigned char*>(out);
  Result rc = stream ? read_stream(f, p, want, done) : read_bytes(f, p, want, done);
  return done_with(inj.code != 0 ? inj.code : rc);
}

Result query_result(const File& f) {
  if (is_open(f)) return 0;
  set_result(kNotOpen);
  return kNotOpen;
}

}  // namespace

Result flush_window(File& f) {
  auto& w = io(f);
  if (w.dirty_hi <= w.dirty_lo) return 0;
  Result rc = write_all(f, w.buf + w.dirty_lo, w.dirty_hi - w.dirty_lo, w.win_off + w.dirty_lo);
  w.dirty_lo = w.dirty_hi = 0;
  return rc;
}

void drop_window(File& f) {
  auto& w = io(f);
  w.win_off = -1;
  w.win_len = 0;
  w.dirty_lo = w.dirty_hi = 0;
}

Result read(File& f, void* out, std::size_t n, std::size_t& done) {
  done = 0;
  if (!is_open(f)) return done_with(kNotOpen);
  if (read_held(f, out, n, done)) return done_with(0);
  return read_whole_way(f, out, n, done);
}

Result read_at(File& f, std::int64_t at, void* out, std::size_t n, std::size_t& done) {
  done = 0;
  if (!is_open(f)) return done_with(kNotOpen);
  if (at < 0) return done_with(kBadHandle);
  io(f).pos = at;
  return read(f, out, n, done);
}

Result write(File& f, const void* in, std::size_t n, std::size_t& done) {
  done = 0;
  std::size_t want = 0;
  Result code = check_write(f, n, want);
  if (!is_open(f) || !io(f).writable) return code;
  Result rc = write_gathered(f, in, want, io(f).pos, done);
  return done_with(code != 0 ? code : rc);
}

Result check_write(File& f, std::size_t n, std::size_t& allowed) {
  allowed = 0;
  if (!is_open(f)) return done_with(kNotOpen);
  Injected inj = check_fault(Op::Write, f.name);
  if (!io(f).writable) return done_with(inj.code != 0 ? inj.code : kAccessDenied);
  if (Result rc = copy_failure(f)) return done_with(rc);
  drain_source(f);
  std::int64_t want = static_cast<std::int64_t>(n);
  if (inj.code != 0 && inj.transfer < 0) want = 0;
  if (inj.transfer >= 0) want = std::min(want, inj.transfer);
  allowed = static_cast<std::size_t>(want);
  return done_with(inj.code);
}

Result write_gathered(File& f, const void* in, std::size_t n, std::int64_t at, std::size_t& done) {
  done = 0;
  doing(Op::Write, f.name);
  if (!is_open(f)) return done_with(kNotOpen);
  if (!io(f).writable) return done_with(kAccessDenied);
  if (at < io(f).pos) drain_target(f);
  io(f).pos = at;
  const auto* p = static_cast<const unsigned char*>(in);
  auto want = static_cast<std::int64_t>(n);
  return done_with(io(f).through ? write_through(f, p, want, done) : write_bytes(f, p, want, done));
}

// A sparse window is read where it is needed, not aligned: only for files that are
// not written, so its stretch never has to go back to the disk.
void set_sparse(File& f) {
  if (!is_open(f) || io(f).buf != nullptr || io(f).writable) return;
  io(f).sparse = true;
  io(f).sparse_span = kSparse;
}

Result fill_from(File& f, File& source, std::int64_t n, std::int64_t& got, bool& source_failed) {
  auto& w = io(f);
  const auto& s = io(source);
  got = 0;
  source_failed = false;
  if (Result rc = ensure_window(f, w.pos)) return rc;
  std::int64_t off = write_offset(f);
  std::int64_t room = std::min(n, span(f) - off);
  std::int64_t held = s.win_off + s.win_len - s.pos;
  Result rc = 0;
  if (s.win_off >= 0 && s.pos >= s.win_off && held > 0) {
    got = std::min(room, held);
    std::memcpy(w.buf + off, s.buf + (s.pos - s.win_off), static_cast<std::size_t>(got));
  } else {
    got = read_all(source, w.buf + off, room, s.pos, rc);
    source_failed = rc != 0;
  }
  if (got > 0) {
    put_into_window(f, off, got);
    io(source).pos += got;
  }
  return rc;
}

// Only before the first transfer: the window's buffer is sized when it is first needed.
void set_window(File& f, std::int64_t bytes) {
  if (!is_open(f) || io(f).buf != nullptr) return;
  if (bytes != 0 && (bytes < kMinWindow || bytes > kMaxWindow || (bytes & (bytes - 1)) != 0))
    return;
  io(f).span = bytes;
}

void set_writethrough(File& f, std::int64_t bytes) {
  set_window(f, bytes);
  if (is_open(f) && io(f).buf == nullptr && io(f).span == bytes && bytes > 0) io(f).through = true;
}

Result seek(File& f, std::int64_t pos) {
  if (!is_open(f)) return done_with(kNotOpen);
  Injected inj = check_fault(Op::Seek, f.name);
  if (inj.code != 0) return done_with(inj.code);
  if (pos < 0) return done_with(kBadHandle);
  if (pos < io(f).pos) drain_target(f);  // what follows may read or overwrite a queued stretch
  if (Result rc = copy_failure(f)) return done_with(rc);
  io(f).pos = pos;
  return done_with(0);
}

std::int64_t filepos(const File& f) { return query_result(f) == 0 ? io(f).pos : 0; }
std::int64_t filesize(const File& f) { return query_result(f) == 0 ? io(f).size : 0; }
bool eof(const File& f) { return query_result(f) != 0 || io(f).pos >= io(f).size; }
bool is_open(const File& f) { return io(f).handle != kNoHandle; }

}  // namespace tavo::host
