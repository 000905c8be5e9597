// Inputs that are not files on Windows: a named pipe as the old library or as an object
// file gives the library the file gives, as a pipe or a FIFO does on Linux.
#include <string>

#include "tests/driver/librarian.h"
#include "tests/support/pipeinput.h"

namespace tavo::testing {
namespace {

const ZkModule A = zk(1, "alpha").pages(1, 0, 4);
const ZkModule B = zk(2, "beta").pages(2, 8, 6);
const ZkModule D = zk(4, "delta").pages(1, 0, 5).external("exit", 1, 0);

using Inputs = Librarian;

TEST_F(Inputs, ANamedPipeGivesTheLibraryTheFileGives) {
  write_file("old.P22", zk_file({A, B}));
  write_file("d.obj", zk_file({D}));
  ASSERT_EQ(run_tavo({"/insert", "=fromfile", "d.obj", "lib-old.P22"}).code, 0);
  const std::string want = read_file("fromfile.P22");
  {
    PipeInput lib(zk_file({A, B}), ".P22");
    RunResult r = run_tavo({"/insert", "=frompipe", "d.obj", "lib-" + lib.name});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(read_file("frompipe.P22"), want);
  }
  {
    PipeInput obj(zk_file({D}), ".obj");
    RunResult r = run_tavo({"/insert", "=objpipe", obj.name, "lib-old.P22"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(read_file("objpipe.P22"), want);
  }
}

}  // namespace
}  // namespace tavo::testing
