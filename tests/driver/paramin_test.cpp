// Parameter files seen from the whole program: a missing file and a chain that names
// itself stop before the banner with code 2; a chain of sixteen files is read through.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/hostrun.h"
#include "tests/support/runner.h"

namespace tavo::testing {
namespace {

constexpr const char* kBanner = "       TAVO   rel. 1.18,   1992.10.09\n\n";

class Paramin : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(Paramin, MissingFileStopsBeforeTheBanner) {
  RunResult r = run_tavo({"HELP", "PARAMIN-Missing.Txt"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "!!  Paramin file missing.txt  not found.\n");
}

TEST_F(Paramin, FileThatNamesItselfStopsBeforeTheBanner) {
  write_file("loop.txt", "/delete paramin-loop.txt");
  RunResult r = run_tavo({"HELP", "paramin-loop.txt"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "!!  Paramin file loop.txt  nested too deeply.\n");
}

TEST_F(Paramin, ChainOfSixteenFilesIsReadBeforeTheProgramRuns) {
  for (int i = 1; i < 16; ++i)
    write_file("p" + std::to_string(i), "w" + std::to_string(i) + "\r\nparamin-p" + std::to_string(i + 1));
  write_file("p16", "w16");
  RunResult r = run_tavo({"HELP", "paramin-p1"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(r.out.substr(0, std::string(kBanner).size()), kBanner);
  EXPECT_NE(r.out.find("Help information for TAVO :\n"), std::string::npos);
}

}  // namespace
}  // namespace tavo::testing
