// Byte files with DOS result codes. Reads and writes go through one aligned window per
// file, so a 2-byte word costs no system call and bulk data moves in large blocks;
// position, size and end of file stay exact. Fault injection and operation counts
// sit at the entry of every operation.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host.h"
#include "host/internal.h"

namespace tavo::host {

namespace {

constexpr std::int64_t kWindow = 1 << 20;      // buffer window, aligned to its size
constexpr std::size_t kAlign = 4096;

struct FaultRule {
  Fault fault;
  unsigned seen = 0;
};

struct FilesState {
  std::vector<File*> open;
  std::vector<FaultRule> faults;
  Stats stats;
  Result last = 0;
};
FilesState Files;

// What an injected fault asks of one operation.
struct Injected {
  Result code = 0;
  std::int64_t transfer = -1;
};

Injected check_fault(Op op, std::string_view name) {
  Files.stats.ops[static_cast<int>(op)]++;
  Injected out;
  for (FaultRule& r : Files.faults) {
    if (r.fault.op != op || name.find(r.fault.match) == std::string_view::npos) continue;
    ++r.seen;
    if (r.seen == r.fault.nth || (r.fault.every && r.seen > r.fault.nth)) {
      out.code = r.fault.code;
      out.transfer = r.fault.transfer;
    }
  }
  return out;
}

Result done_with(Result code) {
  Files.last = code;
  return code;
}

bool parent_exists(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return true;
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// errno to the DOS numbering; `path` tells a missing file from a missing directory.
Result map_errno(int err, Op op, const std::string& path) {
  switch (err) {
    case ENOENT:
      if (op == Op::Create) return 3;
      return parent_exists(path) ? 2 : 3;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: case EEXIST: return 5;
    case EBADF: return 6;
    case ENOSPC: case EDQUOT: case EFBIG:
      if (op == Op::Write || op == Op::Close) return 101;
      break;
    default: break;
  }
  switch (op) {
    case Op::Open: case Op::Create: return 5;
    case Op::Read: return 100;
    case Op::Write: return 101;
    default: return 6;
  }
}

void track_open(File* f) { Files.open.push_back(f); }

void untrack(File* f) {
  auto it = std::find(Files.open.begin(), Files.open.end(), f);
  if (it != Files.open.end()) Files.open.erase(it);
}

Result write_all(File& f, const unsigned char* p, std::int64_t n, std::int64_t at) {
  while (n > 0) {
    ssize_t k = ::pwrite(f.fd, p, static_cast<std::size_t>(n), at);
    Files.stats.sys_writes++;
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return map_errno(errno, Op::Write, f.name);
    if (k == 0) return 101;
    p += k;
    n -= k;
    at += k;
  }
  return 0;
}

std::int64_t read_all(File& f, unsigned char* p, std::int64_t n, std::int64_t at, Result& rc) {
  std::int64_t got = 0;
  rc = 0;
  while (got < n) {
    ssize_t k = ::pread(f.fd, p + got, static_cast<std::size_t>(n - got), at + got);
    Files.stats.sys_reads++;
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      rc = map_errno(errno, Op::Read, f.name);
      break;
    }
    if (k == 0) break;
    got += k;
  }
  return got;
}

Result flush_window(File& f) {
  if (f.dirty_hi <= f.dirty_lo) return 0;
  Result rc = write_all(f, f.buf + f.dirty_lo, f.dirty_hi - f.dirty_lo, f.win_off + f.dirty_lo);
  f.dirty_lo = f.dirty_hi = 0;
  return rc;
}

void drop_window(File& f) {
  f.win_off = -1;
  f.win_len = 0;
  f.dirty_lo = f.dirty_hi = 0;
}

// Makes the window cover pos, writing back what it held before.
Result ensure_window(File& f, std::int64_t pos) {
  if (f.buf == nullptr) {
    f.buf = static_cast<unsigned char*>(std::aligned_alloc(kAlign, kWindow));
    if (f.buf == nullptr) return 8;
    drop_window(f);
  }
  if (f.win_off >= 0 && pos >= f.win_off && pos < f.win_off + kWindow) return 0;
  if (Result rc = flush_window(f)) return rc;
  f.win_off = pos & ~(kWindow - 1);
  f.win_len = 0;
  if (f.win_off >= f.size) return 0;   // nothing beyond the end to read back
  Result rc = 0;
  f.win_len = read_all(f, f.buf, kWindow, f.win_off, rc);
  return rc;
}

void release(File& f) {
  std::free(f.buf);
  f.buf = nullptr;
  f.fd = -1;
  f.pos = f.size = 0;
  drop_window(f);
  untrack(&f);
}

Result open_fd(File& f, std::string_view name, Op op, int flags, mode_t mode) {
  if (is_open(f)) close(f);
  f.name = std::string(name);
  Injected inj = check_fault(op, f.name);
  if (inj.code != 0) return done_with(inj.code);
  std::string path = hostpath(name, op == Op::Create);
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return done_with(map_errno(errno, op, path));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return done_with(5);
  }
  f.fd = fd;
  f.writable = (flags & O_ACCMODE) != O_RDONLY;
  f.pos = 0;
  f.size = st.st_size;
  drop_window(f);
  track_open(&f);
  return done_with(0);
}

}  // namespace

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this == &other) return *this;
  if (is_open(*this)) close(*this);
  name = std::move(other.name);
  fd = other.fd;
  writable = other.writable;
  pos = other.pos;
  size = other.size;
  buf = other.buf;
  win_off = other.win_off;
  win_len = other.win_len;
  dirty_lo = other.dirty_lo;
  dirty_hi = other.dirty_hi;
  if (other.fd >= 0) {
    std::replace(Files.open.begin(), Files.open.end(), &other, this);
  }
  other.fd = -1;
  other.buf = nullptr;
  return *this;
}

File::~File() {
  if (is_open(*this)) close(*this);
  std::free(buf);
}

void files_reset() {
  files_close_all();
  Files.last = 0;
}

void files_close_all() {
  while (!Files.open.empty()) {
    File* f = Files.open.back();
    flush_window(*f);
    ::close(f->fd);
    release(*f);
  }
}

Result open_read(File& f, std::string_view name) {
  return open_fd(f, name, Op::Open, O_RDONLY, 0);
}

Result create(File& f, std::string_view name) {
  return open_fd(f, name, Op::Create, O_RDWR | O_CREAT | O_TRUNC, 0666);
}

Result create_unique(File& f, std::string_view near) {
  if (is_open(f)) close(f);
  std::string dir, base, ext;
  splitname(near, dir, base, ext);
  std::string hostdir = dir.empty() ? std::string() : hostpath(dir, true);
  if (!hostdir.empty() && hostdir.back() != '/') hostdir += '/';
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ ::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tag[24];
    std::snprintf(tag, sizeof tag, ".tavo-%012llx.tmp",
                  static_cast<unsigned long long>(gen() & 0xFFFFFFFFFFFFull));
    std::string candidate = hostdir + tag;
    Result rc = open_fd(f, candidate, Op::Create, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (rc == 0 || !(rc == 5 && errno == EEXIST)) return rc;
  }
  return done_with(5);
}

Result read(File& f, void* out, std::size_t n, std::size_t& done) {
  done = 0;
  if (!is_open(f)) return done_with(103);
  Injected inj = check_fault(Op::Read, f.name);
  if (inj.code != 0) return done_with(inj.code);
  std::int64_t want = std::min<std::int64_t>(static_cast<std::int64_t>(n), std::max<std::int64_t>(0, f.size - f.pos));
  if (inj.transfer >= 0) want = std::min(want, inj.transfer);
  auto* p = static_cast<unsigned char*>(out);
  if (want >= kWindow) {
    if (Result rc = flush_window(f)) return done_with(rc);
    Result rc = 0;
    std::int64_t got = read_all(f, p, want, f.pos, rc);
    f.pos += got;
    done = static_cast<std::size_t>(got);
    return done_with(rc);
  }
  while (want > 0) {
    if (Result rc = ensure_window(f, f.pos)) return done_with(rc);
    std::int64_t off = f.pos - f.win_off;
    std::int64_t chunk = std::min(want, f.win_len - off);
    if (chunk <= 0) break;   // the file shrank underneath: deliver what there is
    std::memcpy(p, f.buf + off, static_cast<std::size_t>(chunk));
    p += chunk;
    f.pos += chunk;
    want -= chunk;
    done += static_cast<std::size_t>(chunk);
  }
  return done_with(0);
}

Result write(File& f, const void* in, std::size_t n, std::size_t& done) {
  done = 0;
  if (!is_open(f)) return done_with(103);
  Injected inj = check_fault(Op::Write, f.name);
  if (inj.code != 0) return done_with(inj.code);
  if (!f.writable) return done_with(5);
  std::int64_t want = static_cast<std::int64_t>(n);
  if (inj.transfer >= 0) want = std::min(want, inj.transfer);
  const auto* p = static_cast<const unsigned char*>(in);
  if (want >= kWindow) {
    if (Result rc = flush_window(f)) return done_with(rc);
    drop_window(f);
    if (Result rc = write_all(f, p, want, f.pos)) return done_with(rc);
    f.pos += want;
    f.size = std::max(f.size, f.pos);
    done = static_cast<std::size_t>(want);
    return done_with(0);
  }
  while (want > 0) {
    if (Result rc = ensure_window(f, f.pos)) return done_with(rc);
    std::int64_t off = f.pos - f.win_off;
    if (off > f.win_len) {   // a gap inside the window reads back as zeros
      std::memset(f.buf + f.win_len, 0, static_cast<std::size_t>(off - f.win_len));
      if (f.dirty_hi <= f.dirty_lo) f.dirty_lo = f.win_len;
      f.dirty_lo = std::min(f.dirty_lo, f.win_len);
      f.dirty_hi = std::max(f.dirty_hi, off);
      f.win_len = off;
    }
    std::int64_t chunk = std::min(want, kWindow - off);
    std::memcpy(f.buf + off, p, static_cast<std::size_t>(chunk));
    if (f.dirty_hi <= f.dirty_lo) {
      f.dirty_lo = off;
      f.dirty_hi = off + chunk;
    } else {
      f.dirty_lo = std::min(f.dirty_lo, off);
      f.dirty_hi = std::max(f.dirty_hi, off + chunk);
    }
    f.win_len = std::max(f.win_len, off + chunk);
    p += chunk;
    f.pos += chunk;
    f.size = std::max(f.size, f.pos);
    want -= chunk;
    done += static_cast<std::size_t>(chunk);
  }
  return done_with(0);
}

Result seek(File& f, std::int64_t pos) {
  if (!is_open(f)) return done_with(103);
  Injected inj = check_fault(Op::Seek, f.name);
  if (inj.code != 0) return done_with(inj.code);
  if (pos < 0) return done_with(131);
  f.pos = pos;
  return done_with(0);
}

std::int64_t filepos(const File& f) { return f.pos; }
std::int64_t filesize(const File& f) { return f.size; }
bool eof(const File& f) { return f.pos >= f.size; }
bool is_open(const File& f) { return f.fd >= 0; }

Result close(File& f) {
  if (!is_open(f)) return done_with(103);
  Injected inj = check_fault(Op::Close, f.name);
  if (inj.code != 0) return done_with(inj.code);
  Result rc = flush_window(f);
  if (::close(f.fd) != 0 && rc == 0) rc = map_errno(errno, Op::Close, f.name);
  release(f);
  return done_with(rc);
}

Result erase(std::string_view name) {
  std::string n(name);
  Injected inj = check_fault(Op::Delete, n);
  if (inj.code != 0) return done_with(inj.code);
  std::string path = hostpath(name, false);
  if (::unlink(path.c_str()) != 0) return done_with(map_errno(errno, Op::Delete, path));
  return done_with(0);
}

Result rename(std::string_view from, std::string_view to) {
  std::string f(from);
  Injected inj = check_fault(Op::Rename, f);
  if (inj.code != 0) return done_with(inj.code);
  std::string src = hostpath(from, false), dst = hostpath(to, true);
  if (::rename(src.c_str(), dst.c_str()) != 0) return done_with(map_errno(errno, Op::Rename, src));
  return done_with(0);
}

Result replace(std::string_view from, std::string_view to) {
  std::string src = hostpath(from, false), dst = hostpath(to, true);
  struct stat st {};
  if (::stat(dst.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(src.c_str(), st.st_mode & 07777);
  return rename(from, dst);
}

Result filetime(const File& f, std::uint32_t& dostime) {
  struct stat st {};
  if (!is_open(f)) return done_with(103);
  if (::fstat(f.fd, &st) != 0) return done_with(6);
  std::tm tm {};
  time_t t = st.st_mtime;
  ::localtime_r(&t, &tm);
  dostime = pack_dostime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         tm.tm_sec);
  return done_with(0);
}

bool same_file(std::string_view a, std::string_view b) {
  struct stat sa {}, sb {};
  std::string pa = hostpath(a, false), pb = hostpath(b, false);
  if (::stat(pa.c_str(), &sa) != 0 || ::stat(pb.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Result ioresult() {
  Result r = Files.last;
  Files.last = 0;
  return r;
}

void inject(const Fault& fault) { Files.faults.push_back({fault, 0}); }
void clear_faults() { Files.faults.clear(); }
Stats& stats() { return Files.stats; }
void reset_stats() { Files.stats = Stats{}; }

}  // namespace tavo::host
