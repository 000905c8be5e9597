// The built program under address-space limits, from the least one at which the loader
// can map it to one at which the run goes through: each run ends with its own code, or
// with 203 and one report, never with an abort in a static initialiser or an exception
// that finds no memory to be thrown in.
#include <gtest/gtest.h>

#include <string>

#include "tests/driver/librarian.h"
#include "tests/support/process.h"
#include "tests/support/wholerun.h"

namespace tavo::testing {
namespace {

constexpr long kStep = 4096;

class Startup : public Librarian {
 protected:
  void SetUp() override {
    library("OLDLIB.P22", {zk(1, "alpha").pages(1, 0, 4), zk(2, "beta").pages(1, 0, 6)});
  }
  static ProcessResult run(long limit) {
    ProcessOptions o;
    o.address_space = limit;
    o.stderr_too = true;
    return run_program(TAVO_BINARY, {"/delete", "=n", "alpha"}, {}, o);
  }
};

TEST_F(Startup, UnderAnyAddressSpaceLimitARunEndsWithItsCodeOr203) {
  if (kShadowMemory)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limits give";
  // Below lo the loader cannot map the program and its libraries (exit 127, before any
  // of its code runs); at hi it can.
  long lo = 1L << 20, hi = 1L << 30;
  ASSERT_NE(run(hi).code, 127);
  while (hi - lo > kStep) {
    const long mid = (lo + hi) / 2;
    (run(mid).code == 127 ? lo : hi) = mid;
  }
  int refused = 0;
  bool through = false;
  for (long limit = hi; limit < hi + (64L << 20) && !through; limit += kStep) {
    SCOPED_TRACE(limit);
    ProcessResult r = run(limit);
    if (r.code == 127) continue;
    ASSERT_TRUE(r.code == 0 || r.code == 203) << r.code << "\n" << r.out;
    EXPECT_EQ(stop_line_fault(r.code, r.out), "") << r.out;
    EXPECT_LE(reports(r.out), 1) << r.out;
    refused += r.code == 203;
    through = r.code == 0;
    write_file("n.P22", "");  // the next run replaces it again
  }
  EXPECT_TRUE(through);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tavo::testing
