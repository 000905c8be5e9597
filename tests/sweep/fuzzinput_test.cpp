// The fuzz target's harness in the normal suite: inputs split into the three files of a
// run, and the seeds run without losing anything. A finding of the fuzzer joins the
// seeds' table here as the input that showed it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/hostrun.h"
#include "tests/support/wholerun.h"

namespace tavo::testing {
namespace {

TEST(FuzzInput, SplitsIntoOldLibraryObjectFileAndParameterFile) {
  const std::string cut(kCut);
  struct Case {
    std::string data;
    SplitInput want;
  };
  const Case cases[] = {
      {"", {"", "", ""}},
      {"lib", {"lib", "", ""}},
      {"lib" + cut + "obj", {"lib", "obj", ""}},
      {"lib" + cut + "obj" + cut + "p" + cut + "more", {"lib", "obj", "p" + cut + "more"}},
  };
  for (const Case& c : cases) {
    SplitInput got = split_input(c.data);
    EXPECT_EQ(got.oldlib, c.want.oldlib);
    EXPECT_EQ(got.object, c.want.object);
    EXPECT_EQ(got.params, c.want.params);
  }
  SplitInput back = split_input(join_input({"a", "b", "c"}));
  EXPECT_EQ(back.oldlib + back.object + back.params, "abc");
}

TEST(FuzzInput, SeedsRunWithoutLosingAnything) {
  TempDir dir;
  std::filesystem::create_directories("a/run");
  const std::string run = dir.path + "/a/run";
  for (const SplitInput& seed : fuzz_seeds()) EXPECT_EQ(run_split(seed, run), "") << seed.params;
}

// Found by the fuzzer: a new library the user names like a temporary is no leftover.
TEST(FuzzInput, ANewLibraryNamedLikeATemporaryIsNotOne) {
  TempDir dir;
  std::filesystem::create_directories("a/run");
  SplitInput named = fuzz_seeds().front();
  named.params = "/delete =n.tmp. alpha";
  EXPECT_EQ(run_split(named, dir.path + "/a/run"), "");
  EXPECT_TRUE(is_temporary("sub/.tavo-0123456789ab.tmp"));
  EXPECT_FALSE(is_temporary("n.tmp."));
}

}  // namespace
}  // namespace tavo::testing
