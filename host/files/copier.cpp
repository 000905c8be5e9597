// The copier: one thread that moves the long runs copy_range hands it, so the walk over
// the module heads goes on while the kernel copies. It sees only descriptors and offsets;
// what fails is kept for the main thread, which reports it at the target's next operation.
// Everything the fault rules decide was decided when the job was queued.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "host/host.h"
#include "host/internal.h"

namespace tavo::host {

namespace {

constexpr std::size_t kQueueDepth = 3;      // jobs waiting besides the one in flight
constexpr std::int64_t kStep = 8 << 20;     // one call at most; a stop waits for no more
constexpr std::size_t kBounce = 64 * 1024;  // where the kernel refuses
constexpr int kPipeBytes = 1 << 20;         // asked of the system; it may give less
constexpr auto kBreakPoll = std::chrono::milliseconds(5);  // a finished job wakes it sooner

// The first failure of the jobs that wrote to one descriptor.
struct Broken {
  int dst = -1;
  int src = -1;
  int err = 0;
  bool source = false;
};

struct CopierState {
  std::mutex m;
  std::condition_variable work;  // a job queued, the hold lifted or a stop asked
  std::condition_variable done;  // a job finished
  std::deque<CopyJob> queue;
  bool busy = false;  // a job is in flight
  bool stop = false;
  bool hold = false;
  bool refuse_thread = false;  // a test's stand-in for a system that gives no thread
  std::vector<Broken> broken;
  std::atomic<bool> any_broken{false};  // so the operations of a sound run take no lock
  Stats counts;                         // the copier's calls and bytes, not yet in stats()
  std::thread thread;
  // The main thread's own: jobs handed over, and how many of them a drain has seen done.
  std::uint64_t submitted = 0;
  std::uint64_t drained = 0;
  // A process that never ended its run (a test) still ends the thread before exit.
  ~CopierState() {
    {
      std::lock_guard<std::mutex> lock(m);
      stop = true;
      work.notify_all();
    }
    if (thread.joinable()) thread.join();
  }
};
CopierState Copier;

bool is_broken(int dst) {
  return std::any_of(Copier.broken.begin(), Copier.broken.end(),
                     [&](const Broken& b) { return b.dst == dst; });
}

void keep_failure(const CopyJob& job, int err, bool source) {
  if (!is_broken(job.dst)) Copier.broken.push_back({job.dst, job.src, err, source});
  Copier.any_broken.store(true, std::memory_order_release);
}

// What a job moves and costs; err is its failure (0: none), source whose it is.
struct Moved {
  Stats counts;
  int err = 0;
  bool source = false;
  bool failed = false;
  void fail(int e, bool src) {
    failed = true;
    err = e;
    source = src;
  }
};

// One buffer of the job by pread and pwrite, so a failure tells whose it is.
void bounce(CopyJob& job, unsigned char* buf, Moved& m) {
  std::int64_t want = std::min<std::int64_t>(job.n, kBounce);
  ssize_t k = -1;
  if (int e = std::exchange(job.read_fault, 0); e != 0 && e != EINTR) {
    errno = e;
  } else {
    k = ::pread(job.src, buf, static_cast<std::size_t>(want), job.from);
    m.counts.sys_reads++;
  }
  if (k < 0 && errno == EINTR) return;
  if (k <= 0) return m.fail(k < 0 ? errno : 0, true);  // 0: the source ended early
  m.counts.bytes_read += static_cast<std::uint64_t>(k);
  for (ssize_t off = 0; off < k;) {
    ssize_t w = ::pwrite(job.dst, buf + off, static_cast<std::size_t>(k - off), job.to + off);
    m.counts.sys_writes++;
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return m.fail(w < 0 ? errno : ENOSPC, false);
    m.counts.bytes_written += static_cast<std::uint64_t>(w);
    off += w;
  }
  job.from += k;
  job.to += k;
  job.n -= k;
}

// The copier's own pipe, as large as the system lets it be. Splicing through it moves the
// bytes with the one copy copy_file_range makes, but in rounds of the pipe's size rather
// than the kernel's 64 KiB: where a deleted module leaves the source and the target at
// different offsets within a page, that measured 15-20 % faster on the whole copy.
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

// What a job needs besides itself, made once per thread at its first use.
struct Tools {
  std::unique_ptr<unsigned char[]> buf;
  Pipe pipe;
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
    in = ::splice(job.src, &from, p.wr, nullptr, static_cast<std::size_t>(std::min(job.n, p.size)),
                  0);
    m.counts.sys_copies++;
  } while (in < 0 && errno == EINTR);
  if (in <= 0) return in;
  std::int64_t out = 0;
  while (out < in) {
    loff_t to = job.to + out;
    ssize_t w = ::splice(p.rd, nullptr, job.dst, &to, static_cast<std::size_t>(in - out), 0);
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
  if (int e = std::exchange(job.copy_fault, 0); e != 0) {
    errno = e;
  } else if ((job.pipe_fault == 0 || job.pipe_fault == EINTR) && p.open()) {
    k = splice_round(job, p, m);
    if (k > 0) return true;
  } else {
    loff_t from = job.from, to = job.to;
    k = ::copy_file_range(job.src, &from, job.dst, &to,
                          static_cast<std::size_t>(std::min(job.n, kStep)), 0);
    m.counts.sys_copies++;
    if (k > 0) advance(job, m, k);
    if (k > 0) return true;
  }
  if (k < 0 && errno == EINTR) return true;
  if (k < 0 && disk_full(errno)) m.fail(errno, false);
  if (k < 0) return m.failed;
  m.fail(0, true);  // the source ended early
  return true;
}

bool cancelled() {
  std::lock_guard<std::mutex> lock(Copier.m);
  return Copier.stop;
}

Moved run_job(CopyJob job, Tools& tools) {
  Moved m;
  bool kernel = true;
  while (job.n > 0 && !m.failed && !cancelled()) {
    if (kernel) kernel = kernel_step(job, m, tools.pipe);
    if (kernel) continue;
    if (!tools.buf) tools.buf = std::make_unique<unsigned char[]>(kBounce);
    bounce(job, tools.buf.get(), m);
  }
  if (job.n > 0 && !m.failed) m.fail(ECANCELED, false);  // stopped halfway: the target is lost
  if (job.sync_to > job.sync_from && !m.failed) {
    // Only a head start for the sync before the rename, which reports what fails.
    if (job.sync_fault == 0 || job.sync_fault == EINTR)
      ::sync_file_range(job.dst, job.sync_from, job.sync_to - job.sync_from, SYNC_FILE_RANGE_WRITE);
    m.counts.sys_syncs++;
  }
  return m;
}

void add_counts(Stats& into, const Stats& s) {
  into.sys_reads += s.sys_reads;
  into.sys_writes += s.sys_writes;
  into.sys_copies += s.sys_copies;
  into.sys_syncs += s.sys_syncs;
  into.bytes_read += s.bytes_read;
  into.bytes_written += s.bytes_written;
  into.bytes_copied += s.bytes_copied;
}

// Books what a finished job moved and how it failed; the lock is held.
void settle_job(const CopyJob& job, const Moved& m) {
  add_counts(Copier.counts, m.counts);
  if (m.failed) keep_failure(job, m.err, m.source);
}

void copier_main() {
  Tools tools;
  std::unique_lock<std::mutex> lock(Copier.m);
  for (;;) {
    Copier.work.wait(lock, [] { return Copier.stop || (!Copier.hold && !Copier.queue.empty()); });
    if (Copier.stop) return;
    CopyJob job = Copier.queue.front();
    Copier.queue.pop_front();
    Copier.busy = true;
    bool skip = is_broken(job.dst);  // its file is lost already
    lock.unlock();
    Moved m = skip ? Moved{} : run_job(job, tools);
    lock.lock();
    settle_job(job, m);
    Copier.busy = false;
    Copier.done.notify_all();
  }
}

// The thread holds every signal off: a break is the main thread's to see. False when
// the system gives no thread.
bool start_thread() {
  if (Copier.refuse_thread) return false;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    Copier.thread = std::thread(copier_main);
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return Copier.thread.joinable();
}

// Without a thread the job is done at once, its failure kept as the copier keeps it.
std::uint64_t copy_now(const CopyJob& job) {
  Tools tools;
  Moved m = run_job(job, tools);
  std::lock_guard<std::mutex> lock(Copier.m);
  settle_job(job, m);
  return ++Copier.submitted;
}

void merge_counts() {
  add_counts(stats(), Copier.counts);
  Copier.counts = Stats{};
}

}  // namespace

std::uint64_t copier_submit(const CopyJob& job) {
  if (!Copier.thread.joinable() && !start_thread()) return copy_now(job);
  std::unique_lock<std::mutex> lock(Copier.m);
  // A break ends the wait: the job is queued all the same, and the caller's next break
  // point stops the run, whose end cancels what is still queued.
  while (Copier.queue.size() >= kQueueDepth && !break_pending())
    Copier.done.wait_for(lock, kBreakPoll);
  Copier.queue.push_back(job);
  Copier.work.notify_one();
  return ++Copier.submitted;
}

bool copier_pending(std::uint64_t job) { return job > Copier.drained; }

void copier_drain() {
  if (Copier.drained == Copier.submitted) return;
  std::unique_lock<std::mutex> lock(Copier.m);
  Copier.done.wait(lock, [] { return Copier.queue.empty() && !Copier.busy; });
  merge_counts();
  Copier.drained = Copier.submitted;
}

Result copier_failure(int dst, int src, bool& source) {
  if (!Copier.any_broken.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> lock(Copier.m);
  for (const Broken& b : Copier.broken) {
    if (b.dst != dst && !(b.source && b.src == src)) continue;
    source = b.source && b.src == src;
    if (b.source) return errno_result(b.err, Op::Read);
    return disk_full(b.err) ? kDiskFull : errno_result(b.err, Op::Write);
  }
  return 0;
}

void copier_forget(int fd) {
  std::lock_guard<std::mutex> lock(Copier.m);
  auto& b = Copier.broken;
  b.erase(std::remove_if(b.begin(), b.end(), [&](const Broken& x) { return x.dst == fd; }),
          b.end());
  for (Broken& x : b)
    if (x.src == fd) x.src = -1;  // the descriptor may name another file next
  Copier.any_broken.store(!b.empty(), std::memory_order_release);
}

void copier_stop() {
  {
    std::lock_guard<std::mutex> lock(Copier.m);
    for (const CopyJob& job : Copier.queue) keep_failure(job, ECANCELED, false);
    Copier.queue.clear();
    Copier.stop = true;
    Copier.hold = false;
    Copier.work.notify_all();
  }
  if (Copier.thread.joinable()) Copier.thread.join();
  std::lock_guard<std::mutex> lock(Copier.m);
  Copier.stop = false;
  merge_counts();
  Copier.drained = Copier.submitted;
}

void copier_forget_all() {
  std::lock_guard<std::mutex> lock(Copier.m);
  Copier.broken.clear();
  Copier.any_broken.store(false, std::memory_order_release);
}

void copier_refuse_thread(bool refuse) {
  copier_stop();
  Copier.refuse_thread = refuse;
}

void copier_hold(bool hold) {
  std::lock_guard<std::mutex> lock(Copier.m);
  Copier.hold = hold;
  Copier.work.notify_all();
}

}  // namespace tavo::host
