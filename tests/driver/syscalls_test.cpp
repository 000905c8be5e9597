// Whole runs over system calls that fail underneath the file operations: each failure
// is one report on the file it concerns and costs nothing, an interrupted call is made
// again, and a parameter file that is a pipe is read to its real end.
#include <cerrno>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "driver/entry.h"
#include "host/testhooks.h"
#include "tests/driver/librarian.h"

namespace tavo::testing {
namespace {

const ZkModule A = zk(1, "alpha").pages(1, 0, 4);
const ZkModule B = zk(2, "beta").pages(2, 8, 6);

class Syscalls : public Librarian {
 protected:
  void SetUp() override {
    library("OLDLIB.P22", {A, B});
    ASSERT_EQ(::mkdir("out", 0777), 0);
    write_file("out/tgt.p22", "precious");
  }
  RunResult run(const host::SysFault& fault) {
    host::inject_sys(fault);
    RunResult r = run_tavo({"/delete", "=out/tgt", "alpha"});
    host::clear_faults();
    return r;
  }
};

TEST_F(Syscalls, AFailingCallIsOneReportOnItsFileAndCostsNothing) {
  struct Case {
    host::SysFault fault;
    int code;
    std::string report;
  };
  const std::string lib = "File out/tgt.P22\n";
  const Case cases[] = {
      // The old library's time stamp and the full paths of the header.
      {{host::Sys::Stamp, "OLDLIB", 1, host::kGeneralFailure},
       6,
       "Invalid file handle\n File OLDLIB.P22\n"},
      {{host::Sys::CurrentDir, "", 1, host::kAccessDenied},
       5,
       "File access denied\n File OLDLIB.P22\n"},
      {{host::Sys::CurrentDir, "", 2, host::kAccessDenied}, 5, "File access denied\n " + lib},
      // Without its listing, out/tgt.P22 would be made beside out/tgt.p22.
      {{host::Sys::List, "out", 1, host::kTooManyOpen, true}, 4, "Too many open files\n " + lib},
      // Nor when reading its entries fails: that is no end of the directory.
      {{host::Sys::ListRead, "out", 1, host::kGeneralFailure, true},
       5,
       "File access denied\n " + lib},
      {{host::Sys::Name, ".tavo-", 1, host::kGeneralFailure}, 6, "Invalid file handle\n " + lib},
      {{host::Sys::Rename, ".tavo-", 1, host::kGeneralFailure}, 6, "Invalid file handle\n " + lib},
      {{host::Sys::Rename, ".tavo-", 1, host::kAccessDenied}, 5, "File access denied\n " + lib},
      {{host::Sys::Rename, ".tavo-", 1, host::kPathNotFound}, 3, "Path not found\n " + lib},
      {{host::Sys::Window, "OLDLIB", 1, host::kNoMemory}, 203, "Heap overflow,  called from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault.call));
    RunResult r = run(c.fault);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
    std::size_t once = r.out.find(" Program terminated.");
    EXPECT_EQ(r.out.find(" Program terminated.", once + 1), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("1980-0-0"), std::string::npos);
    EXPECT_EQ(list_dir("out"), std::vector<std::string>{"tgt.p22"});
    EXPECT_EQ(read_file("out/tgt.p22"), "precious");
    for (const std::string& f : files()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
  }
}

TEST_F(Syscalls, AnInterruptedCallIsMadeAgain) {
  for (host::Sys call :
       {host::Sys::Inspect, host::Sys::Stamp, host::Sys::List, host::Sys::ListRead,
        host::Sys::CurrentDir, host::Sys::Unnamed, host::Sys::Name, host::Sys::SyncOpen,
        host::Sys::Sync, host::Sys::Rename, host::Sys::Remove}) {
    SCOPED_TRACE(static_cast<int>(call));
    write_file("out/tgt.p22", "precious");
    RunResult r = run({call, "", 1, host::kInterrupted});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(read_file("out/tgt.p22"), zk_file({B}));
    EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", "out"}));
    EXPECT_EQ(list_dir("out"), std::vector<std::string>{"tgt.p22"});
  }
}

// Its size says 0; its words are there all the same.
TEST_F(Syscalls, AParameterFileThatIsAPipeIsReadToItsEnd) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string words = "/DELETE =out/tgt\nalpha\n";
  ASSERT_EQ(::write(p[1], words.data(), words.size()), static_cast<ssize_t>(words.size()));
  ::close(p[1]);
  int out = memfd_with("");
  int code = driver::tavo_run({"paramin-/proc/self/fd/" + std::to_string(p[0])}, {}, -1, out);
  ::close(p[0]);
  std::string printed = drain(out);
  ::close(out);
  EXPECT_EQ(code, 0) << printed;
  EXPECT_EQ(read_file("out/tgt.p22"), zk_file({B}));
}

}  // namespace
}  // namespace tavo::testing
