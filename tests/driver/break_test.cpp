// The built program on a terminal: the descriptor warning waits for a key (and only
// there), and Ctrl-C there ends the run as run-time error 250 with one report, the
// terminal restored and no temporary file left.
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <termios.h>
#include <unistd.h>

#include "driver/entry.h"
#include "host/testhooks.h"
#include "tests/driver/librarian.h"
#include "tests/support/process.h"

namespace tavo::testing {
namespace {

class Break : public Librarian {
 protected:
  void SetUp() override {
    library("OLDLIB.P22",
            {zk(1, "alpha").pages(1, 0, 4), zk(2, "huge").rest(std::string(32001 - 44, 'r'))});
  }
};

TEST_F(Break, CtrlCAtTheKeyWaitEndsTheRunWithOneReport) {
  bool prompted = false;
  tcflag_t after = 0;
  ProcessResult r = run_on_terminal(TAVO_BINARY, {"/delete", "=n", "alpha"}, [&](Terminal& t) {
    prompted = t.wait_for("press any to continue ");
    ::kill(t.pid, SIGINT);
    t.wait_for(" Program terminated.");
    termios tio{};
    ::tcgetattr(t.master, &tio);
    after = tio.c_lflag;
  });
  EXPECT_TRUE(prompted) << r.out;
  EXPECT_EQ(r.code, 250);
  EXPECT_NE(r.out.find("!  descriptor length : 32001   huge\r\npress any to continue ^C\r\n"
                       "**  Called from TAVO:   \r\n*** Runtime error ( 250): Break by operator.,  "
                       "called from "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Runtime error", r.out.find("Runtime error") + 1), std::string::npos);
  EXPECT_TRUE(after & ECHO);
  EXPECT_TRUE(after & ICANON);
  EXPECT_EQ(files(), std::vector<std::string>{"OLDLIB.P22"});
}

// Killed outright while the new library is half written: nothing is left beside it.
TEST_F(Break, AKilledRunLeavesNoTemporaryFile) {
  write_file("n.P22", "precious");
  bool prompted = false;
  ProcessResult r = run_on_terminal(TAVO_BINARY, {"/delete", "=n", "alpha"}, [&](Terminal& t) {
    prompted = t.wait_for("press any to continue ");
    ::kill(t.pid, SIGKILL);
  });
  EXPECT_TRUE(prompted) << r.out;
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(read_file("n.P22"), "precious");
  EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", "TAVOWRK.DAT", "TAVOWRK.INX",
                                               "TAVOWRK.LCK", "n.P22"}));
}

TEST_F(Break, AKeyLetsTheRunGoOn) {
  ProcessResult r = run_on_terminal(TAVO_BINARY, {"/delete", "=n", "alpha"}, [&](Terminal& t) {
    t.wait_for("press any to continue ");
    // The prompt comes just before the terminal leaves echo mode; a key typed in
    // between would be echoed by the terminal itself.
    termios tio{};
    for (int i = 0; i < 5000 && ::tcgetattr(t.master, &tio) == 0 && (tio.c_lflag & ECHO); ++i)
      ::usleep(1000);
    ::write(t.master, "q", 1);
    t.wait_for("end of job.");
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.find("q"), std::string::npos);  // no echo
  EXPECT_EQ(read_file("n.P22"), zk_file({zk(2, "huge").rest(std::string(32001 - 44, 'r'))}));
}

// A batch job's input is an open pipe that nobody writes to: the prompt and its line
// end stand alone and the run goes on. Should the run wait after all, a byte typed
// after a while ends the wait, and the test sees that it was needed.
TEST_F(Break, WithoutATerminalTheWarningDoesNotWait) {
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  int out = memfd_with("");
  std::mutex m;
  std::condition_variable cv;
  bool done = false, typed = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; })) {
      typed = ::write(in[1], "x", 1) == 1;
    }
  });
  int code = driver::tavo_run({"/delete", "=n", "alpha"}, {}, in[0], out);
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
  std::string printed = drain(out);
  ::close(out);
  ::close(in[0]);
  ::close(in[1]);
  EXPECT_FALSE(typed);
  EXPECT_EQ(code, 0);
  EXPECT_NE(printed.find("!  descriptor length : 32001   huge\npress any to continue \n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(read_file("n.P22"), zk_file({zk(2, "huge").rest(std::string(32001 - 44, 'r'))}));
}

// A break that arrives while the run works (here: as a chosen file operation starts)
// stops it at the very next break point, named by the place in its one report: the
// object-file scan (0402), the walk and the append pass (0403), a copy block (0404).
TEST_F(Break, BreakDuringTheRunStopsAtTheNextBreakPoint) {
  library("plain.lib", {zk(1, "alpha").pages(1, 0, 4)});
  // "zero" moves no bytes, so after its open only the append pass's own break point
  // stands before the copy of "two".
  object("a.obj", {zk(6, "zero"), zk(6, "two").pages(1, 0, 9)});
  struct Case {
    const char* where;
    host::Op op;
    const char* file;
    unsigned nth;
    const char* place;
  };
  const Case cases[] = {
      {"the object-file scan", host::Op::Open, "a.obj", 1, "0402:"},
      {"the walk", host::Op::Open, "plain.lib", 2, "0403:"},
      {"the append pass", host::Op::Open, "a.obj", 2, "0403:"},
      {"a copy block", host::Op::Write, "n.P22", 1, "0404:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    host::Fault f;
    f.op = c.op;
    f.match = c.file;
    f.nth = c.nth;
    f.brk = true;
    host::inject(f);
    RunResult r = run_tavo({"/insert", "=n", "lib-plain.lib", "a.obj"});
    host::clear_faults();
    EXPECT_EQ(r.code, 250);
    const std::string report =
        "**  Called from TAVO:   \n*** Runtime error ( 250): Break by operator.,  called from ";
    std::size_t at = r.out.find(report);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at + report.size(), 5), c.place);
    EXPECT_EQ(r.out.find("Runtime error", at + 40), std::string::npos);
    EXPECT_FALSE(file_exists("n.P22"));
    for (const std::string& name : files()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tavo::testing
