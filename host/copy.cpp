// Copies between files that never pass through a caller's buffer: copy_file_range for
// long runs, straight from the source file into the target's window for short ones or
// where the kernel refuses; and the writeback of a file that replaces another, started
// in stretches while the copy goes on.
#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host.h"
#include "host/internal.h"

namespace tavo::host {

namespace {

[[maybe_unused]] constexpr std::uint16_t kSourceId = kUnitHost | 0x09;

// Shorter runs go through the window: for a few modules between two replaced ones, two
// copies in user space measured faster here than the kernel's own copy of so few pages.
constexpr std::int64_t kKernelCopy = 256 * 1024;
constexpr std::int64_t kWritebackStretch = 8 << 20;  // what one writeback start covers

// In the kernel until want bytes, the source's end, or a refusal; the target's window
// is written back and dropped first, since the bytes bypass it. What fails here is the
// target's: a full disk, or its window's write-back.
Result kernel_copy(File& src, File& dst, std::int64_t want, std::int64_t& done, bool& refused) {
  if (Result rc = flush_window(dst)) return rc;
  drop_window(dst);
  while (done < want) {
    loff_t from = io(src).pos, to = io(dst).pos;
    ssize_t k = sys_call(Sys::Copy, dst.name, ssize_t{-1}, [&] {
      return ::copy_file_range(io(src).fd, &from, io(dst).fd, &to,
                               static_cast<std::size_t>(want - done), 0);
    });
    stats().sys_copies++;
    if (k < 0) {
      if (!disk_full(errno)) {
        refused = true;  // the window copy below finds out what the kernel meant
        return 0;
      }
      return kDiskFull;
    }
    if (k == 0) break;
    stats().bytes_copied += static_cast<std::uint64_t>(k);
    done += k;
    io(src).pos += k;
    io(dst).pos += k;
    io(dst).size = std::max(io(dst).size, io(dst).pos);
  }
  start_writeback(dst, io(dst).pos);
  return 0;
}

// Through the target's window: each step reads straight from the source into it.
Result window_copy(File& src, File& dst, std::int64_t want, std::int64_t& done,
                   bool& source_failed) {
  while (done < want) {
    std::int64_t got = 0;
    Result rc = fill_from(dst, src, want - done, got, source_failed);
    done += got;
    if (rc != 0) return rc;
    if (got == 0) break;
  }
  return 0;
}

}  // namespace

Result copy_range(File& src, File& dst, std::int64_t n, std::int64_t& done, bool& source_failed) {
  done = 0;
  source_failed = !is_open(src);
  if (!is_open(src) || !is_open(dst)) return done_with(kNotOpen);
  Injected in = check_fault(Op::Read, src.name);
  Injected out = check_fault(Op::Write, dst.name);
  source_failed = in.code != 0;
  if (in.code == 0 && !io(dst).writable) return done_with(out.code != 0 ? out.code : kAccessDenied);
  std::int64_t want =
      std::clamp<std::int64_t>(n, 0, std::max<std::int64_t>(0, io(src).size - io(src).pos));
  for (const Injected& inj : {in, out}) {
    if (inj.code != 0 && inj.transfer < 0) want = 0;
    if (inj.transfer >= 0) want = std::min(want, inj.transfer);
  }
  if (Result rc = flush_window(src)) return done_with(rc);  // the kernel reads the disk
  bool refused = want < kKernelCopy, failed_src = false;
  Result rc = refused ? 0 : kernel_copy(src, dst, want, done, refused);
  if (rc == 0 && refused) rc = window_copy(src, dst, want, done, failed_src);
  if (in.code != 0 || out.code != 0) return done_with(in.code != 0 ? in.code : out.code);
  source_failed = rc != 0 && failed_src;
  return done_with(rc);
}

void set_writeback(File& f, std::string_view replaces) {
  struct stat st {};
  int err = 0;
  std::string path = hostpath(replaces, err);
  if (!is_open(f) || !io(f).writable || ::stat(path.c_str(), &st) != 0) return;
  io(f).writeback = true;
  io(f).written = io(f).size;
}

void start_writeback(File& f, std::int64_t upto) {
  if (!io(f).writeback || upto - io(f).written < kWritebackStretch) return;
  // Only a head start for the sync before the rename, which reports what fails.
  sys_call(Sys::Writeback, f.name, -1, [&] {
    return ::sync_file_range(io(f).fd, io(f).written, upto - io(f).written, SYNC_FILE_RANGE_WRITE);
  });
  stats().sys_syncs++;
  io(f).written = upto;
}

}  // namespace tavo::host
