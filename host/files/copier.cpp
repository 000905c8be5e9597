// The copier: one thread that moves the long runs copy_range hands it, so the walk over
// the module heads goes on while the system copies. It sees only handles and offsets;
// what fails is kept for the main thread, which reports it at the target's next operation.
// Everything the fault rules decide was decided when the job was queued.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "host/system.h"

namespace tavo::host {

namespace {

constexpr std::size_t kQueueDepth = 3;                     // jobs waiting besides the one in flight
constexpr auto kBreakPoll = std::chrono::milliseconds(5);  // a finished job wakes it sooner

// The first failure of the jobs that wrote to one descriptor.
struct Broken {
  Handle dst = kNoHandle;
  Handle src = kNoHandle;
  Result code = 0;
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

bool is_broken(Handle dst) {
  return std::any_of(Copier.broken.begin(), Copier.broken.end(),
                     [&](const Broken& b) { return b.dst == dst; });
}

void keep_failure(const CopyJob& job, Result code, bool source) {
  if (!is_broken(job.dst)) Copier.broken.push_back({job.dst, job.src, code, source});
  Copier.any_broken.store(true, std::memory_order_release);
}

}  // namespace

bool copier_cancelled() {
  std::lock_guard<std::mutex> lock(Copier.m);
  return Copier.stop;
}

namespace {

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
  if (m.failed) keep_failure(job, m.code, m.source);
}

// A copier thread's tools, made at its first job and freed when it ends.
struct ToolsGuard {
  CopyTools* tools = copy_tools_make();
  ToolsGuard() = default;
  ToolsGuard(const ToolsGuard&) = delete;
  ToolsGuard& operator=(const ToolsGuard&) = delete;
  ~ToolsGuard() { copy_tools_free(tools); }
};

void copier_main() {
  ToolsGuard tools;
  std::unique_lock<std::mutex> lock(Copier.m);
  for (;;) {
    Copier.work.wait(lock, [] { return Copier.stop || (!Copier.hold && !Copier.queue.empty()); });
    if (Copier.stop) return;
    CopyJob job = Copier.queue.front();
    Copier.queue.pop_front();
    Copier.busy = true;
    bool skip = is_broken(job.dst);  // its file is lost already
    lock.unlock();
    Moved m = skip ? Moved{} : copy_job(job, *tools.tools);
    lock.lock();
    settle_job(job, m);
    Copier.busy = false;
    Copier.done.notify_all();
  }
}

// Without a thread the job is done at once, its failure kept as the copier keeps it.
std::uint64_t copy_now(const CopyJob& job) {
  ToolsGuard tools;
  Moved m = copy_job(job, *tools.tools);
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
  if (!Copier.thread.joinable() &&
      (Copier.refuse_thread || !start_copier_thread(Copier.thread, copier_main)))
    return copy_now(job);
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

Result copier_failure(Handle dst, Handle src, bool& source) {
  if (!Copier.any_broken.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> lock(Copier.m);
  for (const Broken& b : Copier.broken) {
    if (b.dst != dst && !(b.source && b.src == src)) continue;
    source = b.source && b.src == src;
    return b.code;
  }
  return 0;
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

void copier_stop() {
  {
    std::lock_guard<std::mutex> lock(Copier.m);
    for (const CopyJob& job : Copier.queue) keep_failure(job, kCancelled, false);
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
