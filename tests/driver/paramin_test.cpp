// Parameter files seen from the whole program: a missing file and a chain that names
// itself stop before the banner with code 2; a chain of sixteen files is read through.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "tests/support/builder.h"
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
    write_file("p" + std::to_string(i),
               "w" + std::to_string(i) + "\r\nparamin-p" + std::to_string(i + 1));
  write_file("p16", "w16");
  RunResult r = run_tavo({"HELP", "paramin-p1"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(r.out.substr(0, std::string(kBanner).size()), kBanner);
  EXPECT_NE(r.out.find("Help information for TAVO :\n"), std::string::npos);
}

// Words of parameter files take their place among the command-line words: a nested
// file ends the outer one, Ctrl-Z ends a file, and a sourcepath- read from a file
// reaches the command-line words after it.
TEST_F(Paramin, FileWordsTakeTheirPlaceInTheRun) {
  ::mkdir("src", 0777);
  const ZkModule a = zk(1, "alpha"), b = zk(2, "beta"), c = zk(3, "gamma");
  write_file("src/old.p22", zk_file({a, b, c}));
  write_file("list.txt", "/DELETE =new\r\n  alpha\tPARAMIN-more.txt =wrong\r\n");
  write_file("more.txt", "beta sourcepath-src\x1a =wrong2");
  RunResult r = run_tavo({"paramin-list.txt", "lib-old.p22"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(
      r.out.find(
          "\n--   TAVO  program delete: \n oldlib file: src\\old.p22\n newlib file: new.P22\n"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(read_file("new.P22"), zk_file({c}));
}

}  // namespace
}  // namespace tavo::testing
