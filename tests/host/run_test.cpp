// The run loop and exit chain: stops unwind to the loop, exit procedures run last
// installed first, and a stop inside one goes on with the rest of the chain.
#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "tests/support/hostrun.h"

namespace tavo::host {
namespace {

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
  auto out = testing::run_hosted([] {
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

TEST(RunLoop, UnreportedRunErrorGetsTheRunTimesOwnLine) {
  constexpr std::uint16_t kSourceId = 0x0A3F;
  auto out = testing::run_hosted([] { TAVO_RUNERROR(100); });
  EXPECT_EQ(out.code, 100);
  EXPECT_EQ(out.out.substr(0, 28), "Runtime error 100 at 0A3F:00");
}

TEST(RunLoop, HeapBudgetBoundsGetmem) {
  testing::HostOptions opt;
  opt.heap_budget = 1000;
  auto out = testing::run_hosted([] {
    void* a = getmem(600);
    con_write(a ? "a" : "-");
    con_write(getmem(600) ? "b" : "-");
    con_write(std::to_string(maxavail()));
    freemem(a);
    con_write(getmem(1000) ? "c" : "-");
  }, opt);
  EXPECT_EQ(out.out, "a-400c");
}

}  // namespace
}  // namespace tavo::host
