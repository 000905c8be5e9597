// Transfers on POSIX: positioned reads and writes until all is moved (the window's
// traffic), the reads of a pipe or device as bytes come, and the writeback started in
// stretches while a file that replaces another is written.
#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/posix/posix.h"

namespace tavo::host {

namespace {

// While jobs still write to f, the copier starts the writeback of what they finish.
void start_writeback(File& f, std::int64_t upto) {
  if (copier_pending(io(f).job_out)) return;
  if (!io(f).writeback || upto - io(f).written < kWritebackStretch) return;
  // Only a head start for the sync before the rename, which reports what fails.
  sys_call(Sys::Writeback, f.name, -1, [&] {
    return ::sync_file_range(fd_of(f), io(f).written, upto - io(f).written, SYNC_FILE_RANGE_WRITE);
  });
  stats().sys_syncs++;
  io(f).written = upto;
}

}  // namespace

Result write_all(File& f, const unsigned char* p, std::int64_t n, std::int64_t at) {
  while (n > 0) {
    // A device or pipe written into has no positions: it takes the bytes in order.
    ssize_t k = io(f).stream ? ::write(fd_of(f), p, static_cast<std::size_t>(n))
                             : ::pwrite(fd_of(f), p, static_cast<std::size_t>(n), at);
    stats().sys_writes++;
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      if (io(f).failed_at < 0 || at < io(f).failed_at) io(f).failed_at = at;
      return k < 0 ? errno_result(errno, Op::Write) : kDiskFull;
    }
    stats().bytes_written += static_cast<std::uint64_t>(k);
    p += k;
    n -= k;
    at += k;
  }
  start_writeback(f, at);
  return 0;
}

// Reads until n bytes or the end of the file; rc tells an error from the end.
std::int64_t read_all(File& f, unsigned char* p, std::int64_t n, std::int64_t at, Result& rc) {
  std::int64_t got = 0;
  rc = 0;
  while (got < n) {
    ssize_t k = ::pread(fd_of(f), p + got, static_cast<std::size_t>(n - got), at + got);
    stats().sys_reads++;
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      rc = errno_result(errno, Op::Read);
      break;
    }
    if (k == 0) break;
    stats().bytes_read += static_cast<std::uint64_t>(k);
    got += k;
  }
  return got;
}

// pread and pwrite are the one form here.
void set_offset_transfer(OffsetTransfer) {}

// A pipe or device: what arrives, up to want, until its end. A break that interrupts the
// wait ends the run here, since an idle pipe would hold it off for good.
Result read_stream(File& f, unsigned char* p, std::int64_t want, std::size_t& done, bool breaks) {
  auto& w = io(f);
  Result rc = 0;
  while (static_cast<std::int64_t>(done) < want) {
    ssize_t k = ::read(fd_of(f), p + done, static_cast<std::size_t>(want) - done);
    stats().sys_reads++;
    if (k < 0 && errno == EINTR && !breaks && break_pending()) {
      rc = kInterrupted;
      break;
    }
    if (k < 0 && errno == EINTR) {
      breakpoint(Site::StreamRead);
      continue;
    }
    if (k < 0) rc = errno_result(errno, Op::Read);
    if (k <= 0) break;
    stats().bytes_read += static_cast<std::uint64_t>(k);
    done += static_cast<std::size_t>(k);
  }
  w.pos += static_cast<std::int64_t>(done);
  w.size = std::max(w.size, w.pos);
  return rc;
}

// A pread of a cached page costs about what copying 2 KiB does here.
std::int64_t dense_walk_below() { return 2048; }

void set_writeback(File& f, std::string_view replaces) {
  struct stat st {};
  int err = 0;
  std::string path = host_path(replaces, err);
  if (!is_open(f) || !io(f).writable || again([&] { return ::stat(path.c_str(), &st); }) != 0)
    return;
  io(f).writeback = true;
  io(f).written = io(f).size;
}

}  // namespace tavo::host
