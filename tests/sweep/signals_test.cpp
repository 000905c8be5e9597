// The built program on a terminal under the break signals, wherever they find it: at
// the key wait, in the middle of a copy, waiting for the work-directory lock, reading an
// endless parameter file or library. Each ends
// in one report and exit 250, with the terminal restored and no temporary file; a
// SIGKILL in the middle of the copy leaves no temporary file either.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/builder.h"
#include "tests/support/hostrun.h"
#include "tests/support/process.h"
#include "tests/support/wholerun.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

const ZkModule Small = zk(1, "alpha").pages(1, 0, 4);
const ZkModule Huge = zk(2, "huge").rest(std::string(32001 - 44, 'r'));
// 64 MiB of code: a copy long enough to be caught in its middle.
const ZkModule Long = zk(6, "long").pages(2048, 32768, 100);

const std::string kPrecious = "precious: an earlier library";

// Bytes the new library the process is writing in dir holds so far: the largest of its
// open temporaries there, unnamed (O_TMPFILE) or not (a sanitizer's own files elsewhere
// do not count). Its I/O counters would not do: bytes spliced in the kernel are not
// counted there.
long long written(int pid, const std::string& dir) {
  std::error_code ec;
  long long most = 0;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::string to = fs::read_symlink(e.path(), ec).string();
    if (ec || to.rfind(dir + "/", 0) != 0) continue;
    if (to.find(" (deleted)") == std::string::npos && !is_temporary(to)) continue;
    std::uintmax_t size = fs::file_size(e.path(), ec);
    if (!ec) most = std::max(most, static_cast<long long>(size));
  }
  return most;
}

bool poll_until(const std::function<bool()>& ready) {
  for (int i = 0; i < 20000; ++i, ::usleep(500))
    if (ready()) return true;
  return false;
}

// The state letter of a process ('T' once a stop took hold).
char state(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// Stops the process in the copy of Long, where its run still hands transfers of it to
// the copier (the copier is at most five 4 MiB transfers behind the run's thread); a
// signal sent now meets the copy once the process goes on (SIGCONT). False when the copy
// had passed that point before the stop took hold.
bool stopped_in_the_copy(const Terminal& t, const std::string& dir) {
  if (!poll_until([&] { return written(t.pid, dir) > 0; })) return false;
  ::kill(t.pid, SIGSTOP);
  if (!poll_until([&] { return state(t.pid) == 'T'; })) return false;
  return written(t.pid, dir) < (64 << 20) - 5 * (4 << 20);
}

// Catching a run in its copy is a race that the run wins now and then on a loaded
// machine (the copy is the kernel's): such a place is tried again from the start.
constexpr int kCopyAttempts = 5;

std::vector<std::string> temps(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : list_dir(dir))
    if (is_temporary(name)) found.push_back(name);
  return found;
}

// Blanks into a FIFO for as long as a reader takes them, from a thread of its own; `fed`
// counts them. A reader that closes ends the writing.
struct EndlessFeed {
  std::atomic<long long> fed{0};
  std::atomic<bool> stop{false}, done{false};
  std::thread writer;
  std::string path;
  explicit EndlessFeed(std::string fifo) : path(std::move(fifo)) {
    ::mkfifo(path.c_str(), 0600);
    writer = std::thread([this] {
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      int fd = ::open(path.c_str(), O_WRONLY);
      const std::string blanks(1 << 16, ' ');
      while (fd >= 0 && !stop && ::write(fd, blanks.data(), blanks.size()) > 0) fed += 1 << 16;
      if (fd >= 0) ::close(fd);
      done = true;
    });
  }
  // The writer may still wait to open, or sit in a write to a full pipe: a reader of our
  // own lets it through and takes what it writes until it has seen the stop.
  ~EndlessFeed() {
    stop = true;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    char sink[1 << 16];
    while (fd >= 0 && !done) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0 && ::read(fd, sink, sizeof sink) <= 0) ::sched_yield();
    }
    writer.join();
    if (fd >= 0) ::close(fd);
  }
};
std::unique_ptr<EndlessFeed> Feed;

// Well into an endless input: more than a pipe holds has been taken from it.
bool in_the_feed() {
  return poll_until([] { return Feed && Feed->fed > (1 << 20); });
}

struct Place {
  const char* name;
  std::vector<ZkModule> library;
  std::function<bool(Terminal&, const std::string& dir)> reach;  // false: not reached
  const char* at;                                                // the report's place
  std::vector<std::string> args = {"/delete", "=new", "alpha"};
  bool endless = false;  // in.fifo gives blanks without end
  int attempts = 1;      // how often reach may miss before the test fails
};

const Place kPlaces[] = {
    {"KeyWait",
     {Small, Huge},
     [](Terminal& t, const std::string&) { return t.wait_for("press any to continue "); },
     "0102:"},
    {"Copy",
     {Small, Long},
     [](Terminal& t, const std::string& dir) { return stopped_in_the_copy(t, dir); },
     "0404:",
     {"/delete", "=new", "alpha"},
     false,
     kCopyAttempts},
    {"LockWait",
     {Small},
     [](Terminal& t, const std::string&) {
       return t.wait_for("tavo: waiting for another run in the work directory");
     },
     "0108:"},
    // A parameter file of endless blanks, and a library from an endless pipe.
    {"EndlessBlanks",
     {Small},
     [](Terminal&, const std::string&) { return in_the_feed(); },
     "0204:",
     {"paramin-in.fifo"},
     true},
    {"EndlessPipe",
     {Small},
     [](Terminal&, const std::string&) { return in_the_feed(); },
     "010C:",
     {"/delete", "=new", "alpha", "lib-in.fifo"},
     true},
};

struct Signal {
  const char* name;
  int number;
};
const Signal kSignals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

class Signals : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  TempDir dir;
};

TEST_P(Signals, EndInOneReportWithTheTerminalRestored) {
  const Place& place = kPlaces[std::get<0>(GetParam())];
  const Signal& sig = kSignals[std::get<1>(GetParam())];
  write_file("OLDLIB.P22", zk_file(place.library));
  write_file("new.P22", kPrecious);
  // Another run holds the lock on the work directory for the whole test.
  int lock = -1;
  if (std::string(place.name) == "LockWait") {
    lock = ::open((dir.path + "/TAVOWRK.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  }
  if (place.endless) Feed = std::make_unique<EndlessFeed>("in.fifo");
  bool reached = false;
  tcflag_t after = 0;
  ProcessResult r;
  for (int attempt = 0; attempt < place.attempts && !reached; ++attempt) {
    write_file("new.P22", kPrecious);  // a missed run may have replaced it
    r = run_on_terminal(TAVO_BINARY, place.args, [&](Terminal& t) {
      reached = place.reach(t, dir.path);
      if (!reached && attempt + 1 < place.attempts) {
        ::kill(t.pid, SIGKILL);
        return;
      }
      // Only a run that was stopped to reach its place is continued: a SIGCONT that comes
      // after the run has ended would undo the stop by which the leak checker scans it at
      // its exit, and hang it there.
      const bool stopped = state(t.pid) == 'T';
      ::kill(t.pid, sig.number);
      if (stopped) ::kill(t.pid, SIGCONT);
      t.wait_for(" Program terminated.");
      termios tio{};
      ::tcgetattr(t.master, &tio);
      after = tio.c_lflag;
    });
  }
  ::close(lock);
  Feed.reset();
  ASSERT_TRUE(reached) << r.out;
  EXPECT_EQ(r.code, 250) << r.out;
  const std::string report = "*** Runtime error ( 250): Break by operator.,  called from ";
  std::size_t at = r.out.find(report);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at + report.size(), 5), place.at);
  EXPECT_EQ(reports(r.out), 1) << r.out;
  EXPECT_TRUE(after & ECHO);
  EXPECT_TRUE(after & ICANON);
  EXPECT_EQ(temps(dir.path), std::vector<std::string>{});
  EXPECT_EQ(read_file("new.P22"), kPrecious);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  return std::string(kPlaces[std::get<0>(info.param)].name) + "_" +
         kSignals[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Sweep, Signals,
                         ::testing::Combine(::testing::Range(0,
                                                             static_cast<int>(std::size(kPlaces))),
                                            ::testing::Range(0, 3)),
                         case_name);

// Nothing can run after SIGKILL: the new library must have had no name while it grew.
TEST(Kill, InTheMiddleOfTheCopyLeavesNoTemporaryFile) {
  TempDir dir;
  write_file("OLDLIB.P22", zk_file({Small, Long}));
  write_file("new.P22", kPrecious);
  bool reached = false;
  ProcessResult r;
  for (int attempt = 0; attempt < kCopyAttempts && !reached; ++attempt) {
    write_file("new.P22", kPrecious);  // a missed run may have replaced it
    r = run_on_terminal(TAVO_BINARY, {"/delete", "=new", "alpha"}, [&](Terminal& t) {
      reached = stopped_in_the_copy(t, dir.path);
      ::kill(t.pid, SIGKILL);
    });
  }
  ASSERT_TRUE(reached);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(temps(dir.path), std::vector<std::string>{});
  EXPECT_EQ(read_file("new.P22"), kPrecious);
}

}  // namespace
}  // namespace tavo::testing
