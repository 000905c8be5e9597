// Whole-file operations: a new library written as a temporary beside its target (unnamed
// while it is written) and renamed onto it, the temporaries a stopped run must not leave
// behind, and the identity test of two names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "host/testhooks.h"
#include "tests/support/hostfile.h"
#include "tests/support/hostrun.h"

namespace tavo::host {
namespace {

using testing::list_dir;
using testing::put;
using testing::read_file;
using testing::run_hosted;
using testing::TempDir;
using testing::write_file;

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(Temporary, MadeBesideTheTargetAndReplacesItKeepingItsMode) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "unnamed refused" : "unnamed");
    TempDir dir;
    std::filesystem::create_directory("sub");
    write_file("sub/LIB.P22", "old");
    ::chmod("sub/LIB.P22", 0640);
    mode_t saved_mask = ::umask(022);
    if (refused) inject_sys({Sys::Unnamed, "", 1, kInvalidFunction, true});
    auto out = run_hosted([] {
      File a, b;
      ASSERT_EQ(create_unique(a, "SUB\\lib.p22"), 0);
      ASSERT_EQ(create_unique(b, "sub/fresh.p22"), 0);
      EXPECT_EQ(a.name.rfind("sub/", 0), 0u) << a.name;  // the directory as found on disk
      EXPECT_NE(a.name, b.name);
      put(a, "new");
      put(b, "fresh");
      ASSERT_EQ(close(a), 0);
      ASSERT_EQ(close(b), 0);
      EXPECT_EQ(replace(a.name, "SUB\\lib.p22"), 0);
      EXPECT_EQ(replace(b.name, "sub/fresh.p22"), 0);
    });
    ::umask(saved_mask);
    clear_faults();
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(list_dir("sub"), (std::vector<std::string>{"LIB.P22", "fresh.p22"}));
    EXPECT_EQ(read_file("sub/LIB.P22"), "new");
    EXPECT_EQ(mode_of("sub/LIB.P22"), 0640u);
    EXPECT_EQ(mode_of("sub/fresh.p22"), 0644u);  // a new target: 0666 less the umask
  }
}

TEST(Temporary, AStoppedRunLeavesNoTemporaryAndTheTargetUntouched) {
  TempDir dir;
  write_file("lib.p22", "old");
  auto out = run_hosted([] {
    File open_one, closed_one;
    ASSERT_EQ(create_unique(open_one, "lib.p22"), 0);
    ASSERT_EQ(create_unique(closed_one, "lib.p22"), 0);
    put(open_one, "partial");
    ASSERT_EQ(close(closed_one), 0);
    halt(101);
  });
  EXPECT_EQ(out.code, 101);
  EXPECT_EQ(list_dir("."), std::vector<std::string>{"lib.p22"});
  EXPECT_EQ(read_file("lib.p22"), "old");
}

TEST(Temporary, AFailedReplaceKeepsTheTargetAndAMissingDirectoryIs3) {
  TempDir dir;
  write_file("lib.p22", "old");
  inject({Op::Rename, ".tavo-", 1, 5});
  auto out = run_hosted([] {
    File f;
    ASSERT_EQ(create_unique(f, "lib.p22"), 0);
    put(f, "new");
    ASSERT_EQ(close(f), 0);
    EXPECT_EQ(replace(f.name, "lib.p22"), 5);
    File g;
    EXPECT_EQ(create_unique(g, "nodir/lib.p22"), 3);
  });
  clear_faults();
  EXPECT_EQ(list_dir("."), std::vector<std::string>{"lib.p22"});
  EXPECT_EQ(read_file("lib.p22"), "old");
}

// A temporary has no name until its rename, so a run killed before leaves nothing and
// nobody else can open it. Where the file system refuses unnamed files it has its name
// at once, with a mode that lets nobody else in. Replacing an existing file syncs the
// file and then the directory; a new name neither.
TEST(Temporary, UnnamedOrPrivateUntilItsRenameAndSyncedOnlyOverAnExistingFile) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "unnamed refused" : "unnamed");
    TempDir dir;
    write_file("lib.p22", "old");
    if (refused) inject_sys({Sys::Unnamed, "", 1, kInvalidFunction, true});
    std::vector<std::string> writing, closed;
    std::uint64_t syncs_new = 9, syncs_old = 9;
    auto out = run_hosted([&] {
      File f, g;
      ASSERT_EQ(create_unique(f, "lib.p22"), 0);
      ASSERT_EQ(create_unique(g, "fresh.p22"), 0);
      put(f, "new");
      put(g, "fresh");
      writing = list_dir(".");
      ASSERT_EQ(close(f), 0);
      ASSERT_EQ(close(g), 0);
      closed = list_dir(".");
      for (const std::string& name : closed)
        if (name != "lib.p22") {
          EXPECT_EQ(mode_of(name), 0600u) << name;
        }
      reset_stats();
      ASSERT_EQ(replace(g.name, "fresh.p22"), 0);
      syncs_new = stats().sys_syncs;
      ASSERT_EQ(replace(f.name, "lib.p22"), 0);
      syncs_old = stats().sys_syncs;
    });
    clear_faults();
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(writing.size(), refused ? 3u : 1u);
    EXPECT_EQ(closed.size(), refused ? 3u : 1u);
    EXPECT_EQ(list_dir("."), (std::vector<std::string>{"fresh.p22", "lib.p22"}));
    EXPECT_EQ(read_file("lib.p22"), "new");
    EXPECT_EQ(read_file("fresh.p22"), "fresh");
    EXPECT_EQ(syncs_new, 0u);
    EXPECT_EQ(syncs_old, 2u);
  }
}

// A temporary that could be made but not used is removed again, and one given up is
// gone whether or not it has been named.
TEST(Temporary, NoneIsLeftWhenItCannotBeUsedOrIsDiscarded) {
  TempDir dir;
  inject_sys({Sys::Unnamed, "", 1, kInvalidFunction, true});
  inject_sys({Sys::Inspect, ".tavo-", 1, kGeneralFailure, true});
  auto out = run_hosted([] {
    File f;
    EXPECT_EQ(create_unique(f, "lib.p22"), 5);
    EXPECT_EQ(list_dir("."), std::vector<std::string>{});
    clear_faults();
    for (bool refused : {false, true}) {
      if (refused) inject_sys({Sys::Unnamed, "", 1, kInvalidFunction, true});
      ASSERT_EQ(create_unique(f, "lib.p22"), 0);
      put(f, "partial");
      discard(f);
      EXPECT_FALSE(is_open(f));
      EXPECT_EQ(list_dir("."), std::vector<std::string>{});
    }
  });
  clear_faults();
  EXPECT_EQ(out.code, 0);
}

TEST(SameFile, NamesOfOneFileWhateverTheirSpelling) {
  TempDir dir;
  std::filesystem::create_directory("Work");
  write_file("Work/LIB.P22", "x");
  write_file("other.p22", "x");
  std::filesystem::create_hard_link("Work/LIB.P22", "hard.p22");
  EXPECT_TRUE(same_file("work\\lib.p22", "./Work/LIB.P22"));
  EXPECT_TRUE(same_file("hard.p22", "WORK/lib.P22"));
  EXPECT_FALSE(same_file("other.p22", "work/lib.p22"));
  EXPECT_FALSE(same_file("missing.p22", "missing.p22"));
}

}  // namespace
}  // namespace tavo::host
