// The run loop: stops unwind to the loop, exit procedures run last installed first, a
// stop inside one goes on with the rest of the chain, breaks stop at the next break
// point, and an error nobody reported gets the run time's own line.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#include "host/testhooks.h"
#include "tests/support/hostrun.h"

namespace tavo::host {
namespace {

using testing::run_hosted;

std::string trace;
ExitProcType saved_a = nullptr, saved_b = nullptr;

void exit_a() {
  trace += "a";
  Run.ExitProc = saved_a;
}
void exit_b() {
  trace += "b";
  Run.ExitProc = saved_b;
  halt(7);
}

TEST(RunLoop, ExitChainRunsLastInstalledFirstAndSurvivesAStopInside) {
  trace.clear();
  auto out = run_hosted([] {
    saved_a = host::Run.ExitProc;
    host::Run.ExitProc = exit_a;
    saved_b = host::Run.ExitProc;
    host::Run.ExitProc = exit_b;
    con_write("body");
    halt(3);
  });
  EXPECT_EQ(trace, "ba");
  EXPECT_EQ(out.code, 7);
  EXPECT_EQ(out.out, "body");
}

std::string error_line(unsigned code, Site site) {
  const SitePlace at = place_of(site);
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %u at %04X:%04X.\n", code, at.seg, at.ofs);
  return line;
}

TEST(RunLoop, UnreportedRunErrorGetsTheRunTimesOwnLine) {
  auto out = run_hosted([] { runerror(Site::ReadShort, 100); });
  EXPECT_EQ(out.code, 100);
  EXPECT_EQ(out.out, error_line(100, Site::ReadShort));
}

TEST(RunLoop, BreakSignalsStopTheRunAtTheNextBreakPoint) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    static int signal_to_raise;
    signal_to_raise = sig;
    auto out = run_hosted([] {
      std::raise(signal_to_raise);
      con_write("recorded ");
      breakpoint(Site::CopyRound);
      con_write("not reached");
    });
    EXPECT_EQ(out.code, 250) << sig;
    EXPECT_EQ(out.out, "recorded " + error_line(250, Site::CopyRound));
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "handler put back after signal " << sig;
  }
  run_hosted([] { raise_break(); });  // a break no break point saw ends with its run
  auto out = run_hosted([] { breakpoint(Site::CopyRound); });
  EXPECT_EQ(out.code, 0);
}

TEST(RunLoop, ASignalIgnoredByTheParentStaysIgnored) {
  std::signal(SIGHUP, SIG_IGN);
  auto out = run_hosted([] {
    std::raise(SIGHUP);
    breakpoint(Site::CopyRound);
    con_write("went on");
  });
  struct sigaction now {};
  ::sigaction(SIGHUP, nullptr, &now);
  std::signal(SIGHUP, SIG_DFL);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.out, "went on");
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

TEST(RunLoop, MemoryRunningOutOutsideTheBudgetIsError203) {
  auto out = run_hosted([] { throw std::bad_alloc(); });
  EXPECT_EQ(out.code, 203);
  EXPECT_EQ(out.out.rfind("Runtime error 203 at 0101:", 0), 0u) << out.out;
}

TEST(RunLoop, ANormalEndThatCannotWriteBackAFileIsNoSuccess) {
  testing::TempDir dir;
  testing::FileSizeLimit no_room(0);
  auto out = run_hosted([] {
    static File left_open;
    std::size_t done = 0;
    ASSERT_EQ(create(left_open, "full"), 0);
    ASSERT_EQ(write(left_open, "abc", 3, done), 0);
  });
  EXPECT_EQ(out.code, 101);
  EXPECT_EQ(stats().left_writable, 1u);  // sweeps check that a program closes its own
}

}  // namespace
}  // namespace tavo::host
