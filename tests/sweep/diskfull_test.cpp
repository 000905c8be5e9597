// A real full disk: a small tmpfs mounted in a mount namespace of this test process
// alone. Whether the new library or the work files meet it, the run ends in one report,
// leaves nothing partial and keeps an existing file at the new library's name.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/testhooks.h"
#include "tests/support/builder.h"
#include "tests/support/hostrun.h"
#include "tests/support/runner.h"
#include "tests/support/wholerun.h"

namespace tavo::testing {
namespace {

constexpr const char* kSmallSize = "size=256k";
const std::string kPrecious = "precious: an earlier library";
constexpr std::int64_t kCopierFrom = 4096;

bool write_proc(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

// A private mount namespace, as root or else inside a user namespace of our own.
// Empty on success, else why it was refused.
std::string private_mounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    std::string as_root = std::strerror(errno);
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return "unshare: " + as_root + ", with a user namespace: " + std::strerror(errno);
    write_proc("/proc/self/setgroups", "deny");
    if (!write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return "cannot map the user namespace's ids";
  }
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("making / private: ") + std::strerror(errno);
  return {};
}

class DiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir("small", 0777), 0);
    std::string refused = private_mounts();
    if (refused.empty() && ::mount("tavo", "small", "tmpfs", 0, kSmallSize) != 0)
      refused = std::string("mount tmpfs: ") + std::strerror(errno);
    if (!refused.empty())
      GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << refused << ")";
    mounted = true;
    host::set_kernel_copy(kCopierFrom);  // the modules' runs go to the copier thread
    // 1 MiB of modules: four times what the small disk holds.
    std::vector<ZkModule> modules;
    for (int i = 0; i < 32; ++i)
      modules.push_back(zk(6, "m" + std::to_string(i)).pages(2, 16384, 1));
    write_file("OLDLIB.P22", zk_file(modules));
    write_file("small/new.P22", kPrecious);
  }
  void TearDown() override {
    host::set_kernel_copy(0);
    if (mounted) ::umount2((dir.path + "/small").c_str(), MNT_DETACH);
  }
  // Only what was there before and closed work files may be left.
  void expect_nothing_partial(const RunResult& r, const std::vector<std::string>& before) {
    EXPECT_EQ(r.code, 101) << r.out;
    EXPECT_EQ(reports(r.out), 1) << r.out;
    EXPECT_NE(r.out.find("Error 101   Disk full\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file("small/new.P22"), kPrecious);
    for (const std::string& name : list_dir("small")) {
      bool kept = std::find(before.begin(), before.end(), name) != before.end();
      EXPECT_TRUE(kept || name.rfind("TAVOWRK.", 0) == 0) << name;
    }
    for (const std::string& name : list_dir(".")) EXPECT_FALSE(is_temporary(name)) << name;
  }
  TempDir dir;
  bool mounted = false;
};

TEST_F(DiskFull, TheNewLibraryDoesNotFit) {
  RunResult r = run_tavo({"/delete", "=small/new", "m3"});
  expect_nothing_partial(r, {"new.P22"});
  EXPECT_NE(r.out.find(" File small/new.P22\n"), std::string::npos) << r.out;
}

// Where the system gives no thread, each run is copied at once: the same one report.
TEST_F(DiskFull, TheNewLibraryDoesNotFitWhenNoThreadCanBeHad) {
  host::copier_refuse_thread(true);
  RunResult r = run_tavo({"/delete", "=small/new", "m3"});
  host::copier_refuse_thread(false);
  expect_nothing_partial(r, {"new.P22"});
}

TEST_F(DiskFull, TheWorkFilesDoNotFit) {
  // Fill the disk to its last block, then put the work files on it.
  std::string block(4096, 'f');
  {
    std::ofstream fill("small/fill", std::ios::binary);
    while (fill.write(block.data(), block.size()) && fill.flush()) {
    }
  }
  RunResult r = run_tavo({"/delete", "=small/new-small", "m3", "m4", "m5"});
  expect_nothing_partial(r, {"fill", "new.P22"});
  EXPECT_NE(r.out.find("** Kavlo I/O Error 101"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tavo::testing
