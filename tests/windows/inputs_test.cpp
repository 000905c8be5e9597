// Inputs that are not files on Windows: a named pipe as the old library or as an object
// file gives the library the file gives, as a pipe or a FIFO does on Linux.
#include <string>
#include <thread>

#include "tests/support/windows.h"

#include "tests/driver/librarian.h"

namespace tavo::testing {
namespace {

const ZkModule A = zk(1, "alpha").pages(1, 0, 4);
const ZkModule B = zk(2, "beta").pages(2, 8, 6);
const ZkModule D = zk(4, "delta").pages(1, 0, 5).external("exit", 1, 0);

// A pipe that gives its bytes to the first that opens it, then ends.
struct NamedPipe {
  NamedPipe(const std::string& leaf, const std::string& bytes)
      : name("\\\\.\\pipe\\tavo-" + std::to_string(::GetCurrentProcessId()) + "-" + leaf) {
    HANDLE h = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                  1 << 16, 1 << 16, 0, nullptr);
    feeder = std::thread([h, bytes] {
      if (::ConnectNamedPipe(h, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED) {
        DWORD n = 0;
        ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        ::FlushFileBuffers(h);
      }
      ::CloseHandle(h);
    });
  }
  ~NamedPipe() { feeder.join(); }
  std::string name;
  std::thread feeder;
};

using Inputs = Librarian;

TEST_F(Inputs, ANamedPipeGivesTheLibraryTheFileGives) {
  write_file("old.P22", zk_file({A, B}));
  write_file("d.obj", zk_file({D}));
  ASSERT_EQ(run_tavo({"/insert", "=fromfile", "d.obj", "lib-old.P22"}).code, 0);
  const std::string want = read_file("fromfile.P22");
  {
    NamedPipe lib("lib.P22", zk_file({A, B}));
    RunResult r = run_tavo({"/insert", "=frompipe", "d.obj", "lib-" + lib.name});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(read_file("frompipe.P22"), want);
  }
  {
    NamedPipe obj("d.obj", zk_file({D}));
    RunResult r = run_tavo({"/insert", "=objpipe", obj.name, "lib-old.P22"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(read_file("objpipe.P22"), want);
  }
}

}  // namespace
}  // namespace tavo::testing
