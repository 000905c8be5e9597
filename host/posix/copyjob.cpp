// The copier's moves on POSIX: a job spliced through a pipe of its own where the kernel
// can, by copy_file_range where the pipe cannot be had, and by pread and pwrite where the
// kernel refuses both; and the copier's thread, which holds every signal off.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "host/posix/posix.h"

namespace tavo::host {

namespace {

constexpr std::int64_t kStep = 8 << 20;     // one call at most
constexpr std::size_t kBounce = 64 * 1024;  // where the kernel refuses
constexpr int kPipeBytes = 128 * 1024;      // asked of the system; it may give less

int fd(Handle h) { return static_cast<int>(h); }

int native_error_of(Result code) { return code == 0 ? 0 : native_error(code); }

// The job fails with errno err, on its source's side or its target's.
void fail(Moved& m, int err, bool source) {
  m.fail(errno_result(err, source ? Op::Read : Op::Write), source);
}

// One buffer of the job by pread and pwrite, so a failure tells whose it is.
void bounce(CopyJob& job, unsigned char* buf, Moved& m) {
  std::int64_t want = std::min<std::int64_t>(job.n, kBounce);
  ssize_t k = -1;
  if (int e = native_error_of(std::exchange(job.read_fault, 0)); e != 0 && e != EINTR) {
    errno = e;
  } else {
    k = ::pread(fd(job.src), buf, static_cast<std::size_t>(want), job.from);
    m.counts.sys_reads++;
  }
  if (k < 0 && errno == EINTR) return;
  if (k <= 0) return fail(m, k < 0 ? errno : 0, true);  // 0: the source ended early
  m.counts.bytes_read += static_cast<std::uint64_t>(k);
  for (ssize_t off = 0; off < k;) {
    ssize_t w = ::pwrite(fd(job.dst), buf + off, static_cast<std::size_t>(k - off), job.to + off);
    m.counts.sys_writes++;
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return fail(m, w < 0 ? errno : ENOSPC, false);
    m.counts.bytes_written += static_cast<std::uint64_t>(w);
    off += w;
  }
  job.from += k;
  job.to += k;
  job.n -= k;
}

// The copier's own pipe, of 128 KiB. Splicing through it moves the bytes with the one
// copy copy_file_range makes, in rounds of the pipe's size, and each round allocates the
// target's page cache in folios of at most that size. Where the machine has handed its
// free memory back to its host, zeroing a new folio costs a fault there: 1 MiB rounds
// then took 2-5x cp of 1 GiB, 128 KiB rounds 0.7-1.0x in both states (bench/copyprobe),
// with the tightest spread of 64, 128 and 256 KiB and copy_file_range.
struct Pipe {
  int rd = -1;
  int wr = -1;
  std::int64_t size = 0;
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() { drop(); }
  bool open() {
    int fds[2];
    if (rd >= 0 || ::pipe2(fds, O_CLOEXEC) != 0) return rd >= 0;
    rd = fds[0];
    wr = fds[1];
    ::fcntl(wr, F_SETPIPE_SZ, kPipeBytes);
    size = ::fcntl(wr, F_GETPIPE_SZ);
    if (size <= 0) drop();
    return rd >= 0;
  }
  // What a failed round left in it is lost with it.
  void drop() {
    if (rd >= 0) ::close(rd);
    if (wr >= 0) ::close(wr);
    rd = wr = -1;
  }
};

// Advances the job past k bytes that reached the target.
void advance(CopyJob& job, Moved& m, std::int64_t k) {
  m.counts.bytes_copied += static_cast<std::uint64_t>(k);
  job.from += k;
  job.to += k;
  job.n -= k;
}

// One round of splice into the pipe and out to the target. -1 with errno when the kernel
// refuses before a byte reached the target (the pipe is emptied), else what arrived.
std::int64_t splice_round(CopyJob& job, Pipe& p, Moved& m) {
  loff_t from = job.from;
  ssize_t in;
  do {
    in = ::splice(fd(job.src), &from, p.wr, nullptr,
                  static_cast<std::size_t>(std::min(job.n, p.size)), 0);
    m.counts.sys_copies++;
  } while (in < 0 && errno == EINTR);
  if (in <= 0) return in;
  std::int64_t out = 0;
  while (out < in) {
    loff_t to = job.to + out;
    ssize_t w = ::splice(p.rd, nullptr, fd(job.dst), &to, static_cast<std::size_t>(in - out), 0);
    m.counts.sys_copies++;
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      int err = w < 0 ? errno : ENOSPC;
      p.drop();
      if (out > 0) advance(job, m, out);
      errno = err;
      return out > 0 && !disk_full(err) ? out : -1;
    }
    out += w;
  }
  advance(job, m, out);
  return out;
}

// One step of a job in the kernel; false once it refuses (not for a full disk).
bool kernel_step(CopyJob& job, Moved& m, Pipe& p) {
  ssize_t k = -1;
  if (int e = native_error_of(std::exchange(job.copy_fault, 0)); e != 0) {
    errno = e;
  } else if ((job.channel_fault == 0 || job.channel_fault == kInterrupted) && p.open()) {
    k = splice_round(job, p, m);
    if (k > 0) return true;
  } else {
    loff_t from = job.from, to = job.to;
    k = ::copy_file_range(fd(job.src), &from, fd(job.dst), &to,
                          static_cast<std::size_t>(std::min(job.n, kStep)), 0);
    m.counts.sys_copies++;
    if (k > 0) advance(job, m, k);
    if (k > 0) return true;
  }
  if (k < 0 && errno == EINTR) return true;
  if (k < 0 && disk_full(errno)) fail(m, errno, false);
  if (k < 0) return m.failed;
  fail(m, 0, true);  // the source ended early
  return true;
}

}  // namespace

// What a job needs besides itself, made once per thread.
struct CopyTools {
  std::unique_ptr<unsigned char[]> buf;
  Pipe pipe;
};

CopyTools* copy_tools_make() { return new CopyTools; }
void copy_tools_free(CopyTools* tools) { delete tools; }

Moved copy_job(CopyJob job, CopyTools& tools) {
  Moved m;
  bool kernel = true;
  while (job.n > 0 && !m.failed && !copier_cancelled()) {
    if (kernel) kernel = kernel_step(job, m, tools.pipe);
    if (kernel) continue;
    if (!tools.buf && job.buffer_fault) throw std::bad_alloc();
    if (!tools.buf) tools.buf = std::make_unique<unsigned char[]>(kBounce);
    bounce(job, tools.buf.get(), m);
  }
  m.stopped_at = job.to;
  if (job.sync_to > job.sync_from && !m.failed) {
    // Only a head start for the sync before the rename, which reports what fails.
    if (job.sync_fault == 0 || job.sync_fault == kInterrupted)
      ::sync_file_range(fd(job.dst), job.sync_from, job.sync_to - job.sync_from,
                        SYNC_FILE_RANGE_WRITE);
    m.counts.sys_syncs++;
  }
  return m;
}

// The thread holds every signal off: a break is the main thread's to see.
bool start_copier_thread(std::thread& thread, void (*body)()) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    thread = std::thread(body);
  } catch (const std::system_error&) {
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);  // no memory for it: breaks reach the run
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return thread.joinable();
}

}  // namespace tavo::host
