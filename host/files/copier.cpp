// The copier: one thread that moves the long runs copy_range hands it, so the walk over
// the module heads goes on while the system copies. It sees only handles and offsets;
// what fails is kept for the run's thread, which meets it only at points of its own
// sequence (a wait that saw the job done), so a run says the same with the thread as
// without it. Everything the fault rules decide was decided when the job was queued. A
// job is numbered only once it is queued, so every wait is for a job that will end.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "host/system.h"
#include "host/testhooks.h"

namespace tavo::host {

namespace {

constexpr std::uint64_t kAhead = 4;  // jobs under way besides the ones the run has seen done
constexpr auto kBreakPoll = std::chrono::milliseconds(5);  // a finished job wakes it sooner

// The first failure of the jobs that wrote to one handle.
struct Broken {
  Handle dst = kNoHandle;
  Handle src = kNoHandle;
  Result code = 0;
  bool source = false;
  bool heap = false;         // the thread could not go on: no memory for the job
  std::uint64_t job = 0;     // the job that failed
  std::int64_t at = 0;       // where in dst its bytes stopped
};

// A job the run has handed over and not yet seen done: where its bytes go.
struct Unseen {
  std::uint64_t job = 0;
  Handle dst = kNoHandle;
  std::int64_t to = 0;
};

struct CopierState {
  std::mutex m;
  std::condition_variable work;  // a job queued, the hold lifted or a stop asked
  std::condition_variable done;  // a job finished
  std::list<CopyJob> queue;  // a list, as a deque allocates when it is made (static init)
  std::uint64_t finished = 0;  // jobs done, in the order queued
  // finished, for a look that takes no lock: the bytes of every job up to it have moved.
  std::atomic<std::uint64_t> moved{0};
  bool stop = false;
  bool hold = false;
  // A break met by a wait that must see the jobs done: what is left fails at once.
  std::atomic<bool> cancel{false};
  bool refuse_thread = false;  // a test's stand-in for a system that gives no thread
  std::vector<Broken> broken;
  std::atomic<bool> any_broken{false};  // so the operations of a sound run take no lock
  Stats counts;                         // the copier's calls and bytes, not yet in stats()
  std::thread thread;
  // The run's thread's own: jobs handed over, how many of them it has seen done, and
  // those it has not.
  std::uint64_t submitted = 0;
  std::uint64_t seen = 0;
  std::list<Unseen> unseen;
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

bool is_broken(Handle dst) {
  return std::any_of(Copier.broken.begin(), Copier.broken.end(),
                     [&](const Broken& b) { return b.dst == dst; });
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
void settle_job(const CopyJob& job, Moved m, bool heap) {
  add_counts(Copier.counts, m.counts);
  if (!m.failed && !heap && m.stopped_at < job.to + job.n) m.fail(kBreak, false);  // cancelled
  if ((m.failed || heap) && !is_broken(job.dst)) {
    Result code = heap ? kHeapOverflow : m.code;
    Copier.broken.push_back({job.dst, job.src, code, m.source, heap, job.number, m.stopped_at});
    Copier.any_broken.store(true, std::memory_order_release);
  }
  Copier.finished = job.number;
  Copier.moved.store(job.number, std::memory_order_release);
}

// A copier thread's tools, made within its first job (so that memory refused for them
// is that job's failure) and freed when the thread ends.
struct ToolsGuard {
  CopyTools* tools = nullptr;
  ToolsGuard() = default;
  ToolsGuard(const ToolsGuard&) = delete;
  ToolsGuard& operator=(const ToolsGuard&) = delete;
  ~ToolsGuard() {
    if (tools) copy_tools_free(tools);
  }
};

// Runs one job; anything it throws (memory for its tools or buffer) is handed to the
// run's thread as the job's failure rather than ending the process.
void run_one(const CopyJob& job, ToolsGuard& tools, bool skip, std::unique_lock<std::mutex>& lock) {
  Moved m;
  m.stopped_at = job.to;
  bool heap = false;
  lock.unlock();
  try {
    if (!skip && !tools.tools) tools.tools = copy_tools_make();
    if (!skip) m = copy_job(job, *tools.tools);
  } catch (...) {
    heap = true;
  }
  lock.lock();
  settle_job(job, m, heap);
}

void copier_main() {
  ToolsGuard tools;
  std::unique_lock<std::mutex> lock(Copier.m);
  for (;;) {
    Copier.work.wait(lock, [] {
      return Copier.stop || ((!Copier.hold || copier_cancelled()) && !Copier.queue.empty());
    });
    if (Copier.stop) return;
    CopyJob job = Copier.queue.front();
    Copier.queue.pop_front();
    // A broken target is lost already, and a cancelled job fails unmade.
    run_one(job, tools, is_broken(job.dst) || copier_cancelled(), lock);
    Copier.done.notify_all();
  }
}

void merge_counts() {
  add_counts(stats(), Copier.counts);
  Copier.counts = Stats{};
}

// Waits until job n is done; with breaks, a pending break ends the wait (false). Without,
// a break has the copier fail what is left of its jobs, each at its next step, so the
// wait ends soon all the same and no job outlives it; the break stays pending.
bool wait_finished(std::uint64_t n, bool breaks) {
  std::unique_lock<std::mutex> lock(Copier.m);
  while (Copier.finished < n) {
    if (break_pending() && breaks) return false;
    if (break_pending() && !Copier.cancel.exchange(true)) Copier.work.notify_all();
    Copier.done.wait_for(lock, kBreakPoll);
  }
  return true;
}

// The run has seen every job up to n done: their failures are now its to meet.
void see(std::uint64_t n) {
  Copier.seen = std::max(Copier.seen, n);
  while (!Copier.unseen.empty() && Copier.unseen.front().job <= Copier.seen)
    Copier.unseen.pop_front();
}

// A failure the run has seen, of a job that belongs to h (its source or its target);
// with filled, also a failure to read the source of a job that wrote to h. A job the
// thread had no memory for belongs to every file.
const Broken* seen_failure(Handle h, bool filled) {
  for (const Broken& b : Copier.broken) {
    if (b.job > Copier.seen) continue;
    if (b.heap) return &b;
    if (b.source ? b.src == h || (filled && b.dst == h) : b.dst == h) return &b;
  }
  return nullptr;
}

// Queues job, or makes it at once in the caller's thread where no thread is to be had;
// false, with nothing queued or kept, when memory for that is refused.
bool hand_over(const CopyJob& job, bool thread) {
  try {
    Copier.unseen.push_back({job.number, job.dst, job.to});
  } catch (const std::bad_alloc&) {
    return false;
  }
  try {
    if (job.handover_fault) throw std::bad_alloc();
    if (!Copier.thread.joinable() &&
        (!thread || Copier.refuse_thread || !start_copier_thread(Copier.thread, copier_main))) {
      ToolsGuard tools;
      std::unique_lock<std::mutex> lock(Copier.m);
      Copier.broken.reserve(Copier.broken.size() + 1);  // as the thread does
      run_one(job, tools, is_broken(job.dst), lock);
    } else {
      std::lock_guard<std::mutex> lock(Copier.m);
      // Room for the failure of every job not yet settled is made here, so that the
      // thread's booking of one cannot fail.
      Copier.broken.reserve(Copier.broken.size() + (job.number - Copier.finished));
      Copier.queue.push_back(job);
      Copier.work.notify_one();
    }
  } catch (const std::bad_alloc&) {
    Copier.unseen.pop_back();
    return false;
  }
  return true;
}

}  // namespace

bool copier_cancelled() { return Copier.cancel.load(std::memory_order_relaxed); }

// Jobs are seen in a fixed rhythm, the same with the thread as without: each submission
// sees the job kAhead before it, each drain all of them. A break ends the rhythm's wait
// (the job is queued all the same) and the caller's next break point stops the run.
std::uint64_t copier_submit(const CopyJob& queued, bool thread) {
  CopyJob job = queued;
  job.number = Copier.submitted + 1;
  if (!hand_over(job, thread)) return 0;
  Copier.submitted = job.number;
  if (job.number > kAhead && !break_pending() && wait_finished(job.number - kAhead, true))
    see(job.number - kAhead);
  return job.number;
}

bool copier_pending(std::uint64_t job) { return job > Copier.seen; }

bool copier_at_work(std::uint64_t job) {
  return copier_pending(job) && job > Copier.moved.load(std::memory_order_acquire);
}

// With breaks, a break point before the wait and one while it lasts; the jobs go on
// either way, and the end of the run waits for them.
void copier_wait_all(bool breaks) {
  if (Copier.seen == Copier.submitted) return;
  if (breaks) breakpoint(Site::CopierWaitStart);
  while (!wait_finished(Copier.submitted, breaks)) breakpoint(Site::CopierWait);
  std::lock_guard<std::mutex> lock(Copier.m);
  merge_counts();
  see(Copier.submitted);
}

void drain_all() { copier_wait_all(!run_stopping()); }

bool copier_failed() { return Copier.any_broken.load(std::memory_order_acquire); }

Result copier_failure(Handle h, bool filled, bool& heap) {
  heap = false;
  if (!copier_failed()) return 0;
  std::lock_guard<std::mutex> lock(Copier.m);
  const Broken* b = seen_failure(h, filled);
  heap = b != nullptr && b->heap;
  return b != nullptr ? b->code : 0;
}

std::int64_t copier_written(Handle dst, std::int64_t upto) {
  for (const Unseen& u : Copier.unseen)
    if (u.dst == dst) upto = std::min(upto, u.to);
  if (!Copier.any_broken.load(std::memory_order_acquire)) return upto;
  std::lock_guard<std::mutex> lock(Copier.m);
  for (const Broken& b : Copier.broken)
    if (b.dst == dst && b.job <= Copier.seen) upto = std::min(upto, b.at);
  return upto;
}

void copier_forget(Handle fd) {
  std::lock_guard<std::mutex> lock(Copier.m);
  auto& b = Copier.broken;
  b.erase(std::remove_if(b.begin(), b.end(), [&](const Broken& x) { return x.dst == fd; }),
          b.end());
  for (Broken& x : b)
    if (x.src == fd) x.src = kNoHandle;  // the handle may name another file next
  Copier.any_broken.store(!b.empty(), std::memory_order_release);
}

// Every job queued is finished first: the copier never cancels one.
void copier_end() {
  {
    std::lock_guard<std::mutex> lock(Copier.m);
    Copier.hold = false;
    Copier.work.notify_all();
  }
  wait_finished(Copier.submitted, false);
  {
    std::lock_guard<std::mutex> lock(Copier.m);
    Copier.stop = true;
    Copier.work.notify_all();
  }
  if (Copier.thread.joinable()) Copier.thread.join();
  std::lock_guard<std::mutex> lock(Copier.m);
  Copier.stop = false;
  Copier.cancel.store(false);
  merge_counts();
  see(Copier.submitted);
}

void copier_forget_all() {
  std::lock_guard<std::mutex> lock(Copier.m);
  Copier.broken.clear();
  Copier.any_broken.store(false, std::memory_order_release);
}

void copier_refuse_thread(bool refuse) {
  copier_end();
  Copier.refuse_thread = refuse;
}

void copier_drain() { drain_all(); }
void copier_stop() { copier_end(); }

void copier_hold(bool hold) {
  std::lock_guard<std::mutex> lock(Copier.m);
  Copier.hold = hold;
  Copier.work.notify_all();
}

}  // namespace tavo::host
