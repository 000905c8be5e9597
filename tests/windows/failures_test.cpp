// Whole runs on Windows that fail in the ways only Windows has, or that Wine shows there:
// a work file another program holds without sharing, a target it holds open, a full
// disk and a break while the copier works. Each gives one report and its exit code, and
// leaves the library it would have replaced as it was and no temporary.
#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

#include "host/testhooks.h"
#include "tests/driver/librarian.h"
#include "tests/support/wholerun.h"

namespace tavo::testing {
namespace {

const ZkModule A = zk(1, "alpha").pages(1, 0, 4);
const ZkModule B = zk(2, "beta").pages(2, 8, 6);
const ZkModule C = zk(3, "gamma").pages(40, 0, 9);

// A file opened by "another program": no sharing at all while the object lives.
struct Held {
  HANDLE h;
  explicit Held(const std::string& path)
      : h(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Held() { ::CloseHandle(h); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

class Failures : public Librarian {
 protected:
  void SetUp() override {
    library("OLDLIB.P22", {A, B, C});
    write_file("new.P22", "precious");
  }
  void TearDown() override {
    host::set_kernel_copy(0);
    Librarian::TearDown();
  }
  // The delete run while another program holds path without sharing.
  RunResult run_holding(const std::string& path) {
    Held held(path);
    EXPECT_NE(held.h, INVALID_HANDLE_VALUE) << path;
    return run_tavo({"/delete", "=new", "beta"});
  }
  void expect_nothing_lost(const RunResult& r, int code) {
    EXPECT_EQ(r.code, code) << r.out;
    EXPECT_EQ(reports(r.out), 1) << r.out;
    EXPECT_EQ(read_file("new.P22"), "precious") << r.out;
    EXPECT_EQ(read_file("OLDLIB.P22"), zk_file({A, B, C}));
    std::vector<std::string> left = files();
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), is_temporary)) << left.size();
  }
};

// As a work file that cannot be made on Linux: it stops the run at its first use.
TEST_F(Failures, AWorkFileHeldWithoutSharingIsRefused) {
  RunResult r = run_holding("TAVOWRK.DAT");
  expect_nothing_lost(r, host::kNotOpen);
  EXPECT_NE(r.out.find("\n** Kavlo I/O Error 103   File not open\nFile TAVOWRK.DAT\n"),
            std::string::npos);
}

TEST_F(Failures, ATargetHeldOpenIsTriedAgainThenRefused) {
  expect_nothing_lost(run_holding("new.P22"), host::kAccessDenied);
}

// A work file planted as a link to another file costs that file nothing: the run
// removes the link and makes its work file anew.
TEST_F(Failures, AWorkFileLinkedToAnotherFileLeavesItAlone) {
  for (bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
    write_file("victim", "precious");
    ASSERT_EQ(hard ? link("victim", "TAVOWRK.DAT") : symlink("victim", "TAVOWRK.DAT"), 0);
    RunResult r = run_tavo({"/delete", "=new", "beta"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(read_file("victim"), "precious");
    EXPECT_EQ(read_file("new.P22"), zk_file({A, C}));
  }
}

// The system finds a variable whatever the case of its name, and so does the run.
TEST_F(Failures, AWorkDirectoryNamedInLowerCaseIsTheWorkDirectory) {
  for (const char* set : {"tavowork=nosuchdir", "TavoWork=nosuchdir", "tavo_work=nosuchdir"}) {
    SCOPED_TRACE(set);
    expect_nothing_lost(run_tavo({"/delete", "=new", "beta"}, {set}), host::kPathNotFound);
  }
}

// The fault rules stand in for a disk without room, which Wine cannot give.
TEST_F(Failures, AFullDiskAndABreakDuringTheCopyLoseNothing) {
  struct Case {
    const char* what;
    host::Fault fault;
    int code;
  };
  const Case cases[] = {
      {"a write of the new library", {host::Op::Write, "new.P22", 2, host::kDiskFull}, 101},
      {"room for 100 bytes", {host::Op::Write, "new.P22", 2, host::kDiskFull, 100}, 101},
      {"a break as a copy starts", {host::Op::Write, "new.P22", 2, 0, -1, false, true}, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("new.P22", "precious");
    host::set_kernel_copy(64);  // every module's run goes to the copier thread
    host::inject(c.fault);
    RunResult r = run_tavo({"/delete", "=new", "beta"});
    host::clear_faults();
    expect_nothing_lost(r, c.code);
  }
}

}  // namespace
}  // namespace tavo::testing
