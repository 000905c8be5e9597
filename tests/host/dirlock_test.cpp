// Directory locks: held on the directory itself until the run ends, a second holder
// waits its turn (saying so once on stderr), and a break during the wait stops the run
// with 250.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include "host/host.h"
#include "tests/support/hostrun.h"

namespace tavo::host {
namespace {

using testing::list_dir;
using testing::run_hosted;
using testing::TempDir;

// Another holder of the lock: its own open file description of the directory.
struct OtherHolder {
  explicit OtherHolder(const char* dir) : fd(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~OtherHolder() { ::close(fd); }
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;
  bool try_lock() const { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }
  void unlock() const { ::flock(fd, LOCK_UN); }
  int fd;
};

TEST(DirLock, HeldUntilTheEndOfTheRunWithoutAnyFile) {
  TempDir dir;
  std::filesystem::create_directory("Work");
  OtherHolder other("Work");
  auto out = run_hosted([&] {
    EXPECT_EQ(lockdir("work\\"), 0);
    EXPECT_EQ(lockdir("Work"), 0);  // again in the same run: no wait on itself
    EXPECT_FALSE(other.try_lock());
    EXPECT_EQ(lockdir("nodir"), 3);
  });
  EXPECT_EQ(out.code, 0);
  EXPECT_TRUE(other.try_lock());
  EXPECT_TRUE(list_dir("Work").empty());
  EXPECT_EQ(out.err, "");  // no wait, nothing said
}

TEST(DirLock, ASecondHolderWaitsForTheFirst) {
  TempDir dir;
  OtherHolder first(".");
  ASSERT_TRUE(first.try_lock());
  std::atomic<bool> released{false};
  bool was_released = false;
  const int runner = testing::thread_id();
  std::thread releaser([&] {
    while (!testing::thread_asleep(runner)) std::this_thread::yield();  // the wait has begun
    released = true;
    first.unlock();
  });
  auto out = run_hosted([&] {
    EXPECT_EQ(lockdir(""), 0);
    was_released = released;
  });
  releaser.join();
  EXPECT_TRUE(was_released);
  EXPECT_EQ(out.out, "");
  // Once for the whole wait, though the wait polled many times.
  EXPECT_EQ(out.err, "tavo: waiting for another run in the work directory .\n");
}

TEST(DirLock, ABreakDuringTheWaitStopsTheRunWith250) {
  TempDir dir;
  OtherHolder holder(".");
  ASSERT_TRUE(holder.try_lock());
  pthread_t runner = ::pthread_self();
  const int tid = testing::thread_id();
  std::thread breaker([&] {
    while (!testing::thread_asleep(tid)) std::this_thread::yield();
    ::pthread_kill(runner, SIGINT);
  });
  auto out = run_hosted([&] {
    lockdir(".");
    con_write("not reached");
  });
  breaker.join();
  EXPECT_EQ(out.code, 250);
  EXPECT_EQ(out.out.rfind("Runtime error 250 at 0108:", 0), 0u) << out.out;
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // the run put the handler back
}

}  // namespace
}  // namespace tavo::host
