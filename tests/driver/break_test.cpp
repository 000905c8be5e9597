// The built program on a terminal: the descriptor warning waits for a key, and Ctrl-C
// there ends the run as run-time error 250 with one report, the terminal restored and
// no temporary file left.
#include <csignal>
#include <string>

#include <termios.h>

#include "host/host.h"
#include "tests/driver/librarian.h"
#include "tests/support/process.h"

namespace tavo::testing {
namespace {

class Break : public Librarian {
 protected:
  void SetUp() override {
    library("OLDLIB.P22", {zk(1, "alpha").pages(1, 0, 4), zk(2, "huge").rest(std::string(32001 - 44, 'r'))});
  }
};

TEST_F(Break, CtrlCAtTheKeyWaitEndsTheRunWithOneReport) {
  bool prompted = false;
  tcflag_t after = 0;
  ProcessResult r = run_on_terminal(TAVO_BINARY, {"/delete", "=n", "alpha"}, [&](Terminal& t) {
    prompted = t.wait_for("press any to continue ");
    ::kill(t.pid, SIGINT);
    t.wait_for(" Program terminated.");
    termios tio {};
    ::tcgetattr(t.master, &tio);
    after = tio.c_lflag;
  });
  EXPECT_TRUE(prompted) << r.out;
  EXPECT_EQ(r.code, 250);
  EXPECT_NE(r.out.find("!  descriptor length : 32001   huge\r\npress any to continue ^C\r\n"
                       "**  Called from TAVO:   \r\n*** Runtime error ( 250): Break by operator.,  called from "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Runtime error", r.out.find("Runtime error") + 1), std::string::npos);
  EXPECT_TRUE(after & ECHO);
  EXPECT_TRUE(after & ICANON);
  EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", "TAVOWRK.DAT", "TAVOWRK.INX"}));
}

TEST_F(Break, AKeyLetsTheRunGoOn) {
  ProcessResult r = run_on_terminal(TAVO_BINARY, {"/delete", "=n", "alpha"}, [&](Terminal& t) {
    t.wait_for("press any to continue ");
    ::write(t.master, "q", 1);
    t.wait_for("end of job.");
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.find("q"), std::string::npos);   // no echo
  EXPECT_EQ(read_file("n.P22"), zk_file({zk(2, "huge").rest(std::string(32001 - 44, 'r'))}));
}

// A break that arrives while the run works (here: as a chosen file operation starts)
// stops it at the next module or copy block, with the same single report.
TEST_F(Break, BreakDuringTheRunStopsAtTheNextBreakPoint) {
  object("a.obj", {zk(1, "alpha").pages(1, 0, 9), zk(6, "new").pages(3, 20000, 5)});
  struct Case {
    const char* where;
    host::Op op;
    const char* file;
    unsigned nth;
  };
  const Case cases[] = {
      {"the object-file scan", host::Op::Open, "a.obj", 1},
      {"the walk", host::Op::Open, "OLDLIB", 3},
      {"the append pass", host::Op::Open, "a.obj", 2},
      {"a copy block", host::Op::Write, "n.P22", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    host::Fault f;
    f.op = c.op;
    f.match = c.file;
    f.nth = c.nth;
    f.brk = true;
    host::inject(f);
    RunResult r = run_tavo({"/insert", "=n", "a.obj"});
    host::clear_faults();
    EXPECT_EQ(r.code, 250);
    std::size_t at = r.out.find("**  Called from TAVO:   \n*** Runtime error ( 250): Break by operator.,  called from ");
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Runtime error", at + 40), std::string::npos);
    EXPECT_FALSE(file_exists("n.P22"));
    for (const std::string& name : files()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tavo::testing
