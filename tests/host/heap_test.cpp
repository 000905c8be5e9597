// The budget allocator behind every heap block of the program: the budget bounds what
// getmem supplies, blocks come zero-filled, and whatever a run keeps is freed at its end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/testhooks.h"
#include "tests/support/hostrun.h"

namespace tavo::host {
namespace {

using testing::HostOptions;
using testing::run_hosted;

TEST(Heap, BudgetBoundsGetmem) {
  HostOptions opt;
  opt.heap_budget = 1000;
  auto out = run_hosted(
      [] {
        void* a = getmem(600);
        con_write(a ? "a" : "-");
        con_write(getmem(600) ? "b" : "-");
        con_write(std::to_string(maxavail()));
        freemem(a);
        con_write(getmem(1000) ? "c" : "-");
      },
      opt);
  EXPECT_EQ(out.out, "a-400c");
}

TEST(Heap, BlocksComeZeroFilledAndARunEndsWithEverythingFree) {
  HostOptions opt;
  opt.heap_budget = 1000;
  auto out = run_hosted(
      [] {
        auto* a = static_cast<unsigned char*>(getmem(100));
        std::memset(a, 0xFF, 100);
        freemem(a);
        auto* b = static_cast<unsigned char*>(getmem(100));
        bool zero = true;
        for (int i = 0; i < 100; ++i) zero = zero && b[i] == 0;
        con_write(zero ? "zero " : "dirty ");
        freemem(nullptr);  // not a block: ignored
        getmem(900);       // kept to the end of the run
        con_write(std::to_string(maxavail()) + " ");
        set_heap_budget(500);
        con_write(std::to_string(maxavail()));
      },
      opt);
  EXPECT_EQ(out.out, "zero 0 0");
  out = run_hosted([] { con_write(std::to_string(maxavail())); }, opt);
  EXPECT_EQ(out.out, "1000");
}

}  // namespace
}  // namespace tavo::host
