// Runs that must stop without harm: work files whose creation is refused, closes that
// fail at the end of the pass, and names that only fit when cut. Each stops with its one
// report, and an existing library at the new library's name stays as it was.
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "host/testhooks.h"
#include "tests/driver/librarian.h"

namespace tavo::testing {
namespace {

const ZkModule A = zk(1, "alpha").pages(1, 0, 4);
const ZkModule B = zk(2, "beta").pages(2, 8, 6);
const ZkModule B2 = zk(2, "beta").pages(1, 0, 30).release(0x0102);

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class Refusal : public Librarian {
 protected:
  void SetUp() override {
    library("OLDLIB.P22", {A, B});
    object("b.obj", {B2});
    write_file("new.P22", "precious");
  }
  // The run stopped with one report and nothing at the new library's name changed.
  void nothing_lost(const RunResult& r) const {
    EXPECT_EQ(count(r.out, " Program terminated."), 1u) << r.out;
    EXPECT_EQ(read_file("new.P22"), "precious");
    for (const std::string& f : files()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
  }
  static std::string kavlo103(const std::string& file) {
    return "\n** Kavlo I/O Error 103   File not open\nFile " + file +
           "\n Record 0\n Program terminated.\n";
  }
};

TEST_F(Refusal, AWorkFileThatCouldNotBeMadeStopsAtItsFirstUse) {
  struct Case {
    const char* dir;  // a directory in the way of this work file
    std::vector<std::string> args;
    std::string out;  // after the header lines
  };
  const Case cases[] = {
      // prepare's first addkey; alpha would otherwise be lost and kept.
      {"TAVOWRK.INX", {"/delete", "=new", "alpha"}, kavlo103("TAVOWRK.INX")},
      // prepare's first addrec.
      {"TAVOWRK.DAT", {"/insert", "=new", "b.obj"}, kavlo103("TAVOWRK.DAT")},
      // No record is needed, so only the close at the end finds it; the new library
      // is not in place by then.
      {"TAVOWRK.DAT", {"/delete", "=new", "alpha"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " " + c.args[0]);
    ASSERT_EQ(::mkdir(c.dir, 0777), 0);
    RunResult r = run_tavo(c.args);
    EXPECT_EQ(r.code, 103);
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, front(c.args[0].substr(1), "OLDLIB.P22", "new.P22") + c.out);
    }
    EXPECT_NE(r.out.find(kavlo103(c.dir)), std::string::npos) << r.out;
    nothing_lost(r);
    ASSERT_EQ(::rmdir(c.dir), 0);
    std::remove("TAVOWRK.DAT");
    std::remove("TAVOWRK.INX");
  }
}

// The new library takes its name only after every file has closed.
TEST_F(Refusal, AFailedCloseAtTheEndLeavesTheTargetUntouched) {
  for (const char* file : {"new.P22", "b.obj", "TAVOWRK.DAT", "TAVOWRK.INX"}) {
    SCOPED_TRACE(file);
    host::inject({host::Op::Close, file, 1, 6});
    RunResult r = run_tavo({"/insert", "=new", "b.obj"});
    host::clear_faults();
    EXPECT_EQ(r.code, 6);
    EXPECT_NE(r.out.find("Error 6   Invalid file handle\n"), std::string::npos) << r.out;
    nothing_lost(r);
    EXPECT_FALSE(file_exists("TAVOWRK.DAT"));
    EXPECT_FALSE(file_exists("TAVOWRK.INX"));
  }
  // A failed rename is still reported as the new library's.
  host::inject({host::Op::Rename, ".tmp", 1, 5});
  RunResult r = run_tavo({"/insert", "=new", "b.obj"});
  EXPECT_EQ(r.code, 5);
  EXPECT_NE(r.out.find("**  File I/O Error 5   File access denied\n File new.P22\n"),
            std::string::npos);
  nothing_lost(r);
  host::clear_faults();
  EXPECT_EQ(run_tavo({"/insert", "=new", "b.obj"}).code, 0);
  EXPECT_EQ(read_file("new.P22"), zk_file({A, B2}));
}

// A full disk under the new library and the work files: the first failure is the one
// report; the work files closing after it say nothing more.
TEST_F(Refusal, EveryWriteFailingGivesOneReport) {
  host::Fault full{host::Op::Write, "", 1, 101};
  full.every = true;
  host::inject(full);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/delete", "=new", "alpha"},
        std::vector<std::string>{"/insert", "=new", "b.obj"}}) {
    RunResult r = run_tavo(args);
    EXPECT_EQ(r.code, 101);
    nothing_lost(r);
  }
  host::clear_faults();
  // The new library's disk is full at its close, and the work files will not close.
  host::inject({host::Op::Close, "new.P22", 1, 101});
  host::inject({host::Op::Close, "TAVOWRK", 1, 6});
  RunResult r = run_tavo({"/insert", "=new", "b.obj"});
  EXPECT_EQ(r.code, 101);
  EXPECT_NE(r.out.find("**  File I/O Error 101   Disk full\n File new.P22\n"), std::string::npos)
      << r.out;
  nothing_lost(r);
}

// A parameter that does not fit is refused where it would be stored, before the banner.
TEST_F(Refusal, AParameterLongerThan79IsRefusedNeverCut) {
  const std::string w80 = "Ab" + std::string(78, 'c');  // 80 characters
  write_file("p.txt", "/delete\n" + w80 + "\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string shown;  // the first 79 characters as typed
  };
  const std::string dir60 = std::string(60, 'd');
  const std::string dir79 = std::string(79, 'w');
  const Case cases[] = {
      {"command line", {"/delete", w80}, {}, w80.substr(0, 79)},
      {"new library", {"/delete", "=" + w80.substr(1)}, {}, "=" + w80.substr(1, 78)},
      {"parameter file", {"paramin-p.txt"}, {}, w80.substr(0, 79)},
      {"with the source path",
       {"/insert", "sourcepath-" + dir60, "x-OBJ" + std::string(16, 'j')},
       {},
       ("x-" + dir60 + "\\OBJ" + std::string(16, 'j')).substr(0, 79)},
      {"work directory from TAVOWORK",
       {"/delete", "alpha"},
       {"TAVOWORK=" + w80},
       w80.substr(0, 79)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run_tavo(c.args, c.env);
    EXPECT_EQ(r.out, "!!  Parameter too long: " + c.shown + "\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", "b.obj", "new.P22", "p.txt"}));
  }
  // 79 characters are taken as they are; a work directory of 79 gets its backslash and
  // the work files' names beyond that.
  EXPECT_EQ(run_tavo({"/delete", "=new", w80.substr(0, 79)}).code, 0);
  ASSERT_EQ(::mkdir((dir.path + "/" + dir79).c_str(), 0777), 0);
  RunResult r = run_tavo({"/delete", "=new", "alpha"}, {"TAVOWORK=" + dir79});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(read_file("new.P22"), zk_file({B}));
  EXPECT_TRUE(list_dir(dir.path + "/" + dir79).empty());
}

// A name that passes 79 characters only with its default extension is refused where it
// is formed: the new library's before the header lines, an object file's in the scan.
TEST_F(Refusal, ANameThatFitsOnlyWithoutItsExtensionIsRefused) {
  const std::string newlib = std::string(73, 'a') + "/bbbb";  // 78, and 82 with .P22
  RunResult r = run_tavo({"/delete", "=" + newlib, "alpha"});
  EXPECT_EQ(r.out, kBanner + "*** Name too long: " + (newlib + ".P22").substr(0, 79) + "\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", "b.obj", "new.P22"}));

  const std::string obj = std::string(72, 'o') + "/objx";  // 77, and 81 with .P22
  r = run_tavo({"/insert", "=new", "b.obj", obj});
  EXPECT_EQ(r.out, front("insert", "OLDLIB.P22", "new.P22") +
                       "*** Name too long: " + (obj + ".P22").substr(0, 79) + "\n");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(read_file("new.P22"), "precious");
  EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", "b.obj", "new.P22"}));
}

}  // namespace
}  // namespace tavo::testing
