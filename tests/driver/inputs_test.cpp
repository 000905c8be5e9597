// Inputs that are not files or do not end: a pipe or a FIFO as the library, the object
// file or the parameter file gives the library a file gives; /dev/zero as each stops
// at a bound with one report; a break while one is read is 250 with one report.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/testhooks.h"
#include "objunit/tavounit.h"
#include "tests/support/builder.h"
#include "tests/support/hostrun.h"
#include "tests/support/runner.h"
#include "tests/support/wholerun.h"

namespace tavo::testing {
namespace {

const ZkModule A = zk(1, "alpha").pages(1, 0, 4);
const ZkModule B = zk(2, "beta").pages(2, 8, 6);
const ZkModule NewB = zk(2, "beta").pages(2, 8, 3).release(2);
const ZkModule D = zk(4, "delta").pages(1, 0, 5).external("exit", 1, 0);

enum class Role { Library, Object, Params };
const char* kRole[] = {"library", "object", "params"};

// The run, with `name` in the role's place; a name from the root is given relative to
// the scratch directory (/tmp/tavo-test-*), since a word that begins with "/" is an
// operation.
std::vector<std::string> args_for(Role role, std::string name) {
  if (name[0] == '/') name = "../.." + name;
  switch (role) {
    case Role::Library: return {"/insert", "=n", "x.obj", "lib-" + name};
    case Role::Object: return {"/insert", "=n", name, "lib-old.p22"};
    case Role::Params: return {"paramin-" + name};
  }
  return {};
}

std::string bytes_for(Role role) {
  switch (role) {
    case Role::Library: return zk_file({A, B});
    case Role::Object: return zk_file({NewB, D});
    case Role::Params: return "/insert =n x.obj lib-old.p22\n";
  }
  return {};
}

// Writes bytes into the FIFO at path from a thread of its own and closes it; a reader
// that stops early ends the write, not the test.
std::thread feeder(std::string path, std::string bytes) {
  return std::thread([path, bytes] {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (std::size_t at = 0; at < bytes.size();) {
      ssize_t k = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (k <= 0) break;
      at += static_cast<std::size_t>(k);
    }
    ::close(fd);
  });
}

class Inputs : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    write_file("old.p22", bytes_for(Role::Library));
    write_file("x.obj", bytes_for(Role::Object));
    host::set_spool_bound(1 << 20);
    objunit::set_param_bound(1 << 16);
  }
  void TearDown() override {
    host::clear_faults();
    host::set_spool_bound(0);
    objunit::set_param_bound(0);
  }
  Role role() const { return static_cast<Role>(GetParam()); }
  // The library a regular file in the role gives.
  std::string from_file() {
    write_file("given", bytes_for(role()));
    RunResult r = run_tavo(args_for(role(), "given"));
    EXPECT_EQ(r.code, 0) << r.out;
    std::string lib = read_file("n.P22");
    ::unlink("n.P22");
    ::unlink("given");
    return lib;
  }
  void expect_clean() const {
    for (const std::string& f : list_dir(dir.path)) EXPECT_FALSE(is_temporary(f)) << f;
  }
  TempDir dir;
};

TEST_P(Inputs, APipeOrAFifoGivesTheLibraryAFileGives) {
  const std::string want = from_file();
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string bytes = bytes_for(role());  // far less than a pipe holds
  ASSERT_EQ(::write(p[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(p[1]);
  RunResult r = run_tavo(args_for(role(), "/proc/self/fd/" + std::to_string(p[0])));
  ::close(p[0]);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(read_file("n.P22"), want);
  ::unlink("n.P22");

  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::thread fifo_feed = feeder("fifo", bytes_for(role()));
  r = run_tavo(args_for(role(), "fifo"));
  fifo_feed.join();
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(read_file("n.P22"), want);
  expect_clean();
}

TEST_P(Inputs, AnEndlessInputStopsAtItsBoundWithOneReport) {
  RunResult r = run_tavo(args_for(role(), "/dev/zero"));
  if (role() == Role::Params) {
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "!!  Paramin file ../../dev/zero  too large.\n");
  } else {
    EXPECT_EQ(r.code, 101);
    EXPECT_NE(r.out.find("*** Runtime error ( 101): Disk full"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "tavo: ../../dev/zero: no end after 1048576 bytes (code 101)\n");
  }
  EXPECT_EQ(reports(r.out), 1) << r.out;
  EXPECT_FALSE(file_exists("n.P22"));
  expect_clean();
}

// The input's temporary has no place to go: the directory is missing (3), as for a work
// file.
TEST_P(Inputs, AnInputThatIsNoFileWithTheWorkDirectoryMissingIs3) {
  if (role() == Role::Params) GTEST_SKIP() << "a parameter file is read as it comes";
  std::vector<std::string> args = args_for(role(), "/dev/zero");
  args[1] = "=n-nodir";
  RunResult r = run_tavo(args);
  EXPECT_EQ(r.code, 3) << r.out;
  EXPECT_EQ(reports(r.out), 1) << r.out;
  // The directory is named in full, with the system's reason. An object file is read
  // after the work files are made, so theirs is the first failure.
  EXPECT_EQ(r.err, role() == Role::Library
                       ? "tavo: ../../dev/zero: no temporary for it in " + dir.path +
                             "/nodir: Path not found (code 3)\n"
                       : "tavo: nodir/TAVOWRK.DAT: cannot create in " + dir.path +
                             "/nodir: No such file or directory (code 3)\n");
  expect_clean();
}

TEST_P(Inputs, ABreakWhileAnEndlessInputIsReadIs250) {
  host::inject({host::Op::Read, "zero", 2, 0, -1, false, true});
  RunResult r = run_tavo(args_for(role(), "/dev/zero"));
  EXPECT_EQ(r.code, 250) << r.out;
  EXPECT_NE(r.out.find("*** Runtime error ( 250): Break by operator."), std::string::npos) << r.out;
  EXPECT_EQ(reports(r.out), 1) << r.out;
  EXPECT_FALSE(file_exists("n.P22"));
  expect_clean();
}

INSTANTIATE_TEST_SUITE_P(Roles, Inputs, ::testing::Range(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kRole[info.param]);
                         });

}  // namespace
}  // namespace tavo::testing
