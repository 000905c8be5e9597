// The host contract as every system keeps it: each group of host.h's promises shown
// once, and run on Linux and under Wine alike. Where Wine cannot show a case as Windows
// would, the decision is shown through the fault rules with the system's answer given,
// and the test says why the real case is not run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/internal.h"
#include "tests/support/hostrun.h"

namespace tavo::host {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::run_hosted;
using testing::TempDir;
using testing::write_file;

void put(File& f, const std::string& bytes) {
  std::size_t done = 0;
  ASSERT_EQ(write(f, bytes.data(), bytes.size(), done), 0);
}

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// ---------------------------------------------------------------- fresh work files

// A stale file or any link at the name is removed and the file made anew: what a link
// led to keeps its bytes, and a second name of a file (a hard link) loses only itself.
TEST(Contract, AWorkFileIsMadeFreshNeverThroughALink) {
  TempDir dir;
  write_file("victim", "precious");
  ASSERT_EQ(link("victim", "HARD.DAT"), 0);
  ASSERT_EQ(symlink("victim", "SOFT.DAT"), 0);
  ASSERT_EQ(symlink("nowhere", "DANGLING.DAT"), 0);
  write_file("STALE.DAT", "old and longer than the work");
  const std::vector<std::string> names = {"HARD.DAT", "SOFT.DAT", "DANGLING.DAT", "STALE.DAT",
                                          "NEW.DAT"};
  auto out = run_hosted([&] {
    for (const std::string& name : names) {
      File f;
      ASSERT_EQ(create(f, name), 0) << name;
      put(f, "work");
      EXPECT_EQ(close(f), 0) << name;
    }
  });
  EXPECT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(read_file("victim"), "precious");
  EXPECT_FALSE(file_exists("nowhere"));
  for (const std::string& name : names) {
    EXPECT_EQ(read_file(name), "work") << name;
    EXPECT_FALSE(std::filesystem::is_symlink(name)) << name;
  }
}

// What a stale work file cannot be stays, and the creation is refused with the
// system's reason, which a later use (103) reports.
TEST(Contract, AnythingElseAtAWorkFileNameIsRefused) {
  TempDir dir;
  std::filesystem::create_directory("DIR.DAT");
  std::vector<std::string> names = {"DIR.DAT"};
  if (kWindows) {
    names.insert(names.end(), {"NUL", "con", "CON.DAT", "aux .txt", "COM1", "lpt9.inx",
                               "sub\\PRN", "\\\\.\\NUL", "\\\\.\\pipe\\tavo-none"});
    std::filesystem::create_directory("sub");
  } else {
    names.insert(names.end(), {"/dev/null", "/dev/zero"});
  }
  auto out = run_hosted([&] {
    for (const std::string& name : names) {
      File f;
      EXPECT_EQ(create(f, name), kAccessDenied) << name;
      EXPECT_FALSE(is_open(f)) << name;
      EXPECT_NE(failure_text(f, kNotOpen).find("could not be created: "), std::string::npos)
          << name << ": " << failure_text(f, kNotOpen);
    }
  });
  EXPECT_EQ(out.code, 0) << out.err;
  EXPECT_TRUE(std::filesystem::is_directory("DIR.DAT"));
}

// The names Windows keeps for devices, decided from the name alone.
TEST(Contract, DeviceNamesAreKnownByTheirLastPart) {
  for (const char* name : {"NUL", "nul.dat", "C:\\work\\Con", "a/AUX.", "COM9", "lpt1.txt",
                           "CONIN$", "x\\conout$.log", "PRN  .a", "\\\\.\\COM1", "//./pipe/p"})
    EXPECT_TRUE(device_name(name)) << name;
  for (const char* name : {"NULL", "CONS.DAT", "COM0", "COM10", "LPT", "TAVOWRK.DAT", "nul\\x",
                           "\\\\?\\C:\\w\\a", "", "AUXI"})
    EXPECT_FALSE(device_name(name)) << name;
}

// The lock file of a work directory never leads elsewhere: a link planted at its name
// costs its target nothing, and the run still locks the directory.
TEST(Contract, ALinkAtTheLockFileNameCostsItsTargetNothing) {
  TempDir dir;
  write_file("victim", "precious");
  for (const char* how : {"symbolic", "hard"}) {
    SCOPED_TRACE(how);
    std::filesystem::remove("TAVOWRK.LCK");
    ASSERT_EQ(how[0] == 's' ? symlink("victim", "TAVOWRK.LCK") : link("victim", "TAVOWRK.LCK"), 0);
    auto out = run_hosted([] { EXPECT_EQ(lockdir("."), 0); });
    EXPECT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(read_file("victim"), "precious");
  }
}

}  // namespace
}  // namespace tavo::host
