// The copier's moves on Windows: a plain read and write through a buffer of the thread's
// own, since the system has no copy between two open files at offsets. A fault rule on
// the system's copy stands for a refusal of the first step, as on POSIX: a full disk
// fails the job, anything else leaves it to the reads and writes.
#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "host/win32/win32.h"

namespace tavo::host {

namespace {

constexpr std::size_t kBuffer = 1 << 20;

// One buffer of the job, so a failure tells whose it is.
void step(CopyJob& job, unsigned char* buf, Moved& m) {
  std::int64_t want = std::min<std::int64_t>(job.n, kBuffer);
  DWORD err = 0;
  std::int64_t k = -1;
  if (Result e = std::exchange(job.read_fault, 0); e != 0 && e != kInterrupted) {
    err = e;
  } else {
    k = win_pread(win_handle(job.src), buf, want, job.from, err);
    m.counts.sys_reads++;
  }
  if (k <= 0) return m.fail(k < 0 ? win_result(err, Op::Read) : kReadPastEnd, true);
  m.counts.bytes_read += static_cast<std::uint64_t>(k);
  for (std::int64_t off = 0; off < k;) {
    std::int64_t w = win_pwrite(win_handle(job.dst), buf + off, k - off, job.to + off, err);
    m.counts.sys_writes++;
    if (w <= 0) return m.fail(w < 0 ? win_result(err, Op::Write) : kDiskFull, false);
    m.counts.bytes_written += static_cast<std::uint64_t>(w);
    off += w;
  }
  job.from += k;
  job.to += k;
  job.n -= k;
}

}  // namespace

struct CopyTools {
  std::unique_ptr<unsigned char[]> buf;
};

CopyTools* copy_tools_make() { return new CopyTools; }
void copy_tools_free(CopyTools* tools) { delete tools; }

Moved copy_job(CopyJob job, CopyTools& tools) {
  Moved m;
  if (Result e = std::exchange(job.copy_fault, 0); win_disk_full(e)) m.fail(kDiskFull, false);
  // Every job here moves through the buffer, so its fault is met whether or not the
  // thread kept one from a job before, as a copy made at once would meet it.
  if (job.buffer_fault) throw std::bad_alloc();
  if (!tools.buf) tools.buf = std::make_unique<unsigned char[]>(kBuffer);
  while (job.n > 0 && !m.failed && !copier_cancelled()) step(job, tools.buf.get(), m);
  m.stopped_at = job.to;
  return m;
}

// Breaks reach their own handler thread on Windows, so the copier's needs no mask.
bool start_copier_thread(std::thread& thread, void (*body)()) {
  try {
    thread = std::thread(body);
  } catch (const std::system_error&) {
  }
  return thread.joinable();
}

}  // namespace tavo::host
