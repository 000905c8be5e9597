// Directory locks: held on the lock file TAVOWRK.LCK until the run ends and removed
// then, a second holder waits its turn (saying once on stderr whom it waits for), a break
// during the wait stops the run with 250 and TAVOLOCKWAIT bounds it; a lock file that is
// another's and held is refused with 103, never waited for.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host.h"
#include "tests/support/hostrun.h"

namespace tavo::host {
namespace {

using testing::list_dir;
using testing::run_hosted;
using testing::TempDir;

// Another holder of the lock: its own open of the lock file in dir, as a run makes it,
// with `pid` written into it as its holder's.
struct OtherHolder {
  explicit OtherHolder(const std::string& dir, const std::string& pid = "")
      : fd(::open((dir + "/TAVOWRK.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (!pid.empty()) (void)!::write(fd, pid.data(), pid.size());
  }
  ~OtherHolder() { ::close(fd); }
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;
  bool try_lock() const { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }
  void unlock() const { ::flock(fd, LOCK_UN); }
  int fd;
};

std::string me() { return ::getpwuid(::geteuid())->pw_name; }

TEST(DirLock, HeldUntilTheEndOfTheRunAndItsFileRemovedThen) {
  TempDir dir;
  std::filesystem::create_directory("Work");
  std::vector<std::string> during;
  bool other_locked = true;
  auto out = run_hosted([&] {
    EXPECT_EQ(lockdir("work\\"), 0);
    EXPECT_EQ(lockdir("Work"), 0);  // again in the same run: no wait on itself
    during = list_dir("Work");
    struct stat st {};
    EXPECT_EQ(::stat("Work/TAVOWRK.LCK", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);  // nobody else may open it to hold it
    OtherHolder other("Work");
    other_locked = other.try_lock();
    EXPECT_EQ(lockdir("nodir"), 3);
  });
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(during, std::vector<std::string>{"TAVOWRK.LCK"});
  EXPECT_FALSE(other_locked);
  EXPECT_TRUE(list_dir("Work").empty());
  EXPECT_EQ(out.err, "");  // no wait, nothing said
}

TEST(DirLock, ASecondHolderWaitsForTheFirstAndSaysWhom) {
  TempDir dir;
  OtherHolder first(".", "4242\n");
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
  EXPECT_EQ(out.err,
            "tavo: waiting for another run in the work directory . (process 4242 of user " + me() +
                ")\n");
  EXPECT_TRUE(list_dir(".").empty());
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

TEST(DirLock, TheWaitEndsAtItsBoundWith103) {
  TempDir dir;
  OtherHolder holder(".", "4242\n");
  ASSERT_TRUE(holder.try_lock());
  testing::HostOptions bounded;
  bounded.env = {"TAVOLOCKWAIT=0"};
  auto out = run_hosted([] { lockdir("."); }, bounded);
  EXPECT_EQ(out.code, 103);
  EXPECT_NE(out.err.find("tavo: TAVOWRK.LCK: held by another run (process 4242 of user " + me() +
                         ") for more than 0 s (TAVOLOCKWAIT) (code 103)\n"),
            std::string::npos)
      << out.err;
  EXPECT_EQ(list_dir("."), std::vector<std::string>{"TAVOWRK.LCK"});  // the holder's
}

// Another user's lock file, held: root's run does not wait for it (nobody could stall
// it so), nor does it take the file away; the same file nobody holds is a stale one.
TEST(DirLock, AnotherUsersHeldLockFileIsRefusedAndAStaleOneRemoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: no file of another user can be made";
  TempDir dir;
  {
    OtherHolder other(".");
    ASSERT_EQ(::fchown(other.fd, 65534, 65534), 0);
    ASSERT_TRUE(other.try_lock());
    auto out = run_hosted([] { lockdir("."); });
    EXPECT_EQ(out.code, 103);
    EXPECT_NE(out.err.find("tavo: TAVOWRK.LCK: held by a run of user "), std::string::npos)
        << out.err;
    EXPECT_EQ(list_dir("."), std::vector<std::string>{"TAVOWRK.LCK"});
  }
  auto out = run_hosted([] { EXPECT_EQ(lockdir("."), 0); });
  EXPECT_EQ(out.code, 0) << out.err;
  EXPECT_TRUE(list_dir(".").empty());
}

}  // namespace
}  // namespace tavo::host
