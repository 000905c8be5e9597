// Copies between files that never pass through a caller's buffer: long runs go to the
// copier thread (in the system's own copy, in the background), short ones straight from
// the source file into the target's window; and the points where a file waits for them.
#include <algorithm>
#include <string>

#include "host/system.h"
#include "host/testhooks.h"

namespace tavo::host {

namespace {

// Shorter runs go through the window: for a few modules between two replaced ones, two
// copies in user space measured faster here than the kernel's own copy of so few pages.
constexpr std::int64_t kKernelCopy = 256 * 1024;

// A source smaller than this is copied in the run's own thread: its walk takes well
// under a millisecond, less than starting the copier's thread and waiting on it (on a
// busy machine, for a processor to run it).
constexpr std::int64_t kThreadFrom = 8 << 20;

std::int64_t KernelCopy = kKernelCopy;
std::int64_t ThreadFrom = kThreadFrom;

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

// Hands want bytes to the copier as if they had arrived: both positions and the target's
// size move now. The target's window is written back and dropped first, since the bytes
// bypass it.
Result queue_copy(File& src, File& dst, std::int64_t want, std::int64_t& done) {
  if (Result rc = flush_window(dst)) return rc;
  drop_window(dst);
  CopyJob job{io(src).handle, io(dst).handle, io(src).pos, io(dst).pos, want};
  job.copy_fault = sys_fault(Sys::Copy, dst.name);
  job.channel_fault = sys_fault(Sys::Channel, dst.name);
  if (job.copy_fault != 0 && job.copy_fault != kInterrupted && job.copy_fault != kDiskFull &&
      job.copy_fault != kNoRoom)
    job.read_fault = sys_fault(Sys::Copy, src.name);
  const Result no_buffer = sys_fault(Sys::CopyBuffer, dst.name);
  job.buffer_fault = no_buffer != 0 && no_buffer != kInterrupted;  // no allocation is interrupted
  const Result no_handover = sys_fault(Sys::Handover, dst.name);
  job.handover_fault = no_handover != 0 && no_handover != kInterrupted;
  plan_writeback(dst, io(dst).pos + want, job);
  const std::uint64_t number = copier_submit(job, io(src).size >= ThreadFrom);
  if (number == 0) {
    stop_reason(dst.name, "no memory to hand its copy to the background");
    runerror(Site::CopierHandover, kHeapOverflow);
  }
  io(src).job_in = io(dst).job_out = number;
  io(src).pos += want;
  io(dst).pos += want;
  io(dst).size = std::max(io(dst).size, io(dst).pos);
  done = want;
  return 0;
}

}  // namespace

// The writeback a job starts once it is done: what the target has finished up to its end.
void plan_writeback(File& f, std::int64_t upto, CopyJob& job) {
  if (!io(f).writeback || upto - io(f).written < kWritebackStretch) return;
  job.sync_from = io(f).written;
  job.sync_to = upto;
  job.sync_fault = sys_fault(Sys::Writeback, f.name);
  io(f).written = upto;
}

void set_kernel_copy(std::int64_t bytes) {
  KernelCopy = bytes > 0 ? bytes : kKernelCopy;
  ThreadFrom = bytes > 0 ? 0 : kThreadFrom;
}

void drain_target(const File& f) {
  if (copier_pending(io(f).job_out)) drain_all();
}

void drain_source(const File& f) {
  if (copier_pending(io(f).job_in)) drain_all();
}

namespace {

Result failure_of(const File& f, bool filled, bool raise) {
  if (io(f).job_out == 0 && io(f).job_in == 0) return 0;
  bool heap = false;
  Result rc = copier_failure(io(f).handle, filled, heap);
  if (heap && raise) {
    stop_reason(f.name, "no memory for its copy in the background");
    runerror(Site::CopierMemory, kHeapOverflow);
  }
  if (rc == kBreak && raise) {  // a break cancelled the copy
    clear_break();
    runerror(Site::CopierCancelled, kBreak);
  }
  return rc;
}

}  // namespace

Result copy_failure(const File& f) { return copier_failed() ? failure_of(f, false, true) : 0; }

Result settle(const File& f, bool quiet) {
  if (!quiet) {
    drain_target(f);
    drain_source(f);
  } else if (copier_pending(io(f).job_out) || copier_pending(io(f).job_in)) {
    copier_wait_all(false);
  }
  return failure_of(f, true, !quiet);
}

Result flush(File& f) {
  if (!is_open(f)) return done_with(kNotOpen);
  drain_target(f);
  drain_source(f);
  if (Result rc = copy_failure(f)) return done_with(rc);
  return done_with(flush_window(f));
}

std::int64_t written(const File& f) {
  if (!is_open(f)) return 0;
  const File::Io& w = io(f);
  std::int64_t upto = w.size;
  if (w.dirty_hi > w.dirty_lo) upto = std::min(upto, w.win_off + w.dirty_lo);
  if (w.failed_at >= 0) upto = std::min(upto, w.failed_at);
  return w.job_out == 0 ? upto : copier_written(w.handle, upto);
}

// An injected failure is met with nothing in flight, as a copy made at once would meet it.
Result copy_range(File& src, File& dst, std::int64_t n, std::int64_t& done, bool& source_failed) {
  done = 0;
  source_failed = !is_open(src);
  if (!is_open(src) || !is_open(dst)) return done_with(kNotOpen);
  Injected in = check_fault(Op::Read, src.name);
  Injected out = check_fault(Op::Write, dst.name);
  source_failed = in.code != 0;
  if (in.code == 0 && !io(dst).writable) return done_with(out.code != 0 ? out.code : kAccessDenied);
  for (File* f : {&src, &dst}) {
    source_failed = f == &src;
    if (Result rc = copy_failure(*f)) return done_with(rc);
  }
  source_failed = in.code != 0;
  std::int64_t want =
      std::clamp<std::int64_t>(n, 0, std::max<std::int64_t>(0, io(src).size - io(src).pos));
  bool injected = false;
  for (const Injected& inj : {in, out}) {
    if (inj.code != 0 && inj.transfer < 0) want = 0;
    if (inj.transfer >= 0) want = std::min(want, inj.transfer);
    injected = injected || inj.code != 0 || inj.transfer >= 0;
  }
  if (injected) drain_target(dst);
  if (Result rc = flush_window(src)) return done_with(rc);  // the kernel reads the disk
  bool failed_src = false;
  Result rc = !injected && want >= KernelCopy ? queue_copy(src, dst, want, done)
                                              : window_copy(src, dst, want, done, failed_src);
  if (in.code != 0 || out.code != 0) return done_with(in.code != 0 ? in.code : out.code);
  source_failed = rc != 0 && failed_src;
  return done_with(rc);
}

}  // namespace tavo::host
