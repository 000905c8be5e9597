// The built program on a terminal: the descriptor warning waits for a key, and Ctrl-C
// there ends the run as run-time error 250 with one report, the terminal restored and
// no temporary file left.
#include <csignal>
#include <string>

#include <termios.h>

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

}  // namespace
}  // namespace tavo::testing
