// The stop line: a run that ends with exit code 2 or more says once on standard error
// which file (or word) stopped it and why, in the words of the system where it has them;
// a run that ends with 0 or 1 says nothing there. Standard output is the suite's other
// tests' business.
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/driver/librarian.h"

namespace tavo::testing {
namespace {

// Runs the whole program against a small library and compares everything it wrote on standard
// error with the expected text. The stopping runs must give exactly one line, the ordinary ones
// none, and a leftover work file gives a line although the run succeeds. Files and directories
// made at the start of a test supply the causes, so the expected texts depend on their sizes and
// on the case of their names.
const ZkModule A = zk(1, "alpha").pages(1, 0, 4);
const ZkModule Long = zk(1, "long").pages(2, 30000, 10);
#ifdef _WIN32
constexpr const char* kSeparator = "\\";  // as the system spells paths there
#else
constexpr const char* kSeparator = "/";
#endif

class StopLine : public Librarian {
 protected:
  // The runs that give no lib- word take this library as the old one.
  void SetUp() override { library("OLDLIB.P22", {A}); }
};

struct StopCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  // The whole of standard error without its final line end, which the loop adds.
  std::string err;
};

TEST_F(StopLine, NamesTheFileAndTheReason) {
  const std::string first = zk_file({A});
  const std::int64_t second = static_cast<std::int64_t>(first.size()) - 2;  // behind alpha
  write_file("two.obj", first.substr(0, second) + zk_file({Long}).substr(0, 60));
  // A terminal's title sequence and a C1 control (CSI) in a name must not reach it raw.
  const ZkModule esc = zk(1, "\x1b]0;t\x07\xc2\x9b").pages(2, 30000, 10);
  write_file("esc.obj", first.substr(0, second) + zk_file({esc}).substr(0, 60));
  const std::string notes = "These are notes, not object code, for the reader.\n";
  ASSERT_EQ(notes.size(), 50u);  // the head reads 0x5468 = 21608 descriptor bytes
  write_file("notes.txt", notes);
  const std::string cut = zk_file({zk(1, "cut").links(3)}).substr(0, 45);
  write_file("cut.obj", cut);
  write_file("TRUNC.OBJ", cut);  // words are folded to lower case; the file is not
  mkdir("old.P22", 0777);
  mkdir("dir.obj", 0777);
  mkdir("work", 0777);
  mkdir("work/TAVOWRK.DAT", 0777);
  mkdir("Sub", 0777);
  mkdir("Sub/Old.P22", 0777);
  // The directory a file could not be made in is named in full.
#ifdef _WIN32
  const std::string fullwork = host::full_dir("work\\x");
#else
  const std::string fullwork = dir.path + "/work";
#endif
  // The second module of the file, cut 16 bytes into its code.
  const auto pastend = [&](const std::string& file, const std::string& module) {
    return "tavo: " + file + ": module " + module + " at byte " + std::to_string(second) +
           " runs past the end of the file in its code, which begins at byte " +
           std::to_string(second + 44) + "; the file ends at byte " + std::to_string(second + 60) +
           " (code 100)";
  };
  const StopCase cases[] = {
      {"missing old library",
       {"/delete", "lib-gone"},
       2,
       "tavo: gone: No such file or directory (nor gone.P22 or gone.T22) (code 2)"},
      {"old library there but unreadable",
       {"/delete", "lib-old.P22"},
       2,
       "tavo: old.P22: exists but cannot be read: Is a directory (code 2)"},
      {"old library in a directory, both in another case",
       {"/delete", "lib-sub\\old.p22"},
       2,
       "tavo: Sub/Old.P22: exists but cannot be read: Is a directory (code 2)"},
      {"missing old library in a directory",
       {"/delete", "lib-sub\\gone"},
       2,
       "tavo: Sub/gone: No such file or directory (nor Sub/gone.P22 or Sub/gone.T22) (code 2)"},
      {"lengths past the end of an object file",
       {"/insert", "two.obj"},
       100,
       pastend("two.obj", "long")},
      {"old library by its default form, there but unreadable",
       {"/delete", "lib-old"},
       2,
       "tavo: old.P22: exists but cannot be read: Is a directory (code 2)"},
      {"object file ending inside a count word",
       {"/insert", "cut.obj"},
       100,
       "tavo: cut.obj: ends inside a module: 2 bytes wanted at byte 44, the file ends at byte "
       "45 (code 100)"},
      {"object file found in another case",
       {"/insert", "=x", "TRUNC.OBJ"},
       100,
       "tavo: TRUNC.OBJ: ends inside a module: 2 bytes wanted at byte 44, the file ends at byte "
       "45 (code 100)"},
      {"object file that cannot be opened",
       {"/insert", "dir.obj"},
       5,
       "tavo: dir.obj: cannot open: Is a directory (code 5)"},
      {"work file refused, met as not open",
       {"/delete", "=n-work", "alpha"},
       103,
       "tavo: work/TAVOWRK.DAT: could not be created in " + fullwork + ": Is a directory (code 103)"},
      {"work file refused in a work directory given in another case",
       {"/delete", "=n-WORK", "alpha"},
       103,
       "tavo: work/TAVOWRK.DAT: could not be created in " + fullwork + ": Is a directory (code 103)"},
      {"entry number out of range",
       {"/delete", "ENTRY-70000"},
       201,
       "tavo: ENTRY-70000: entry number out of range 0 to 65535 (code 201)"},
      {"missing parameter file",
       {"paramin-p.txt"},
       2,
       "tavo: p.txt: cannot open: No such file or directory (code 2)"},
      {"line end in a name",
       {"/delete", "lib-a\nb"},
       2,
       "tavo: a\\x0ab: No such file or directory (nor a\\x0ab.P22 or a\\x0ab.T22) (code 2)"},
      {"control bytes in a module name",
       {"/insert", "esc.obj"},
       100,
       pastend("esc.obj", "\\x1b]0;t\\x07\\xc2\\x9b")},
      {"a text given as object file",
       {"/insert", "notes.txt"},
       100,
       "tavo: notes.txt: not an object file: the first module's sizes run 21558 bytes past the "
       "end of the file (code 100)"},
      {"a text given as old library",
       {"/delete", "lib-notes.txt", "alpha"},
       100,
       "tavo: notes.txt: not a library: the first module's sizes run 21558 bytes past the end "
       "of the file (code 100)"},
      {"word too long",
       {std::string(80, 'w')},
       2,
       "tavo: " + std::string(79, 'w') + ": longer than 79 characters (code 2)"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run_tavo(c.args);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_EQ(r.err, c.err + "\n");
  }
}

TEST_F(StopLine, WithoutAFileItSaysWhatRanOut) {
  // The heap is held to 4096 bytes, too little for the work-file buffers. No file is at fault, so
  // the line names what ran out instead.
  RunResult r = run_tavo({"/delete"}, {}, "", 4096);
  EXPECT_EQ(r.code, 203);
  EXPECT_EQ(r.err, "tavo: no memory left for the work-file buffers (code 203)\n");
}

TEST_F(StopLine, RunsEndingWithZeroOrOneSayNothing) {
  const std::vector<std::string> runs[] = {
      {}, {"HELP"}, {"alpha"}, {"/extract", "=n", "alpha"}, {"/delete", "=n", "alpha"}};
  for (const auto& args : runs) {
    RunResult r = run_tavo(args);
    EXPECT_LE(r.code, 1) << r.out;
    EXPECT_EQ(r.err, "") << r.out;
  }
  // An entry not found is a note, not a stop line.
  RunResult r = run_tavo({"/extract", "=n", "nothere"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tavo: nothere: no module of that name in OLDLIB.P22\n");
}

// The run has done its work; only the work file stays behind.
TEST_F(StopLine, AWorkFileThatCannotBeRemovedIsNamedAndTheRunStands) {
  host::inject({host::Op::Delete, "TAVOWRK.DAT", 1, host::kAccessDenied});
  RunResult r = run_tavo({"/delete", "=n", "alpha"});
  EXPECT_EQ(r.code, 0);
  // No code is given at the end, because the exit code stays 0.
  EXPECT_EQ(r.err, "tavo: TAVOWRK.DAT: left behind, cannot remove it: File access denied\n");
  // The new library is in place and TAVOWRK.INX is gone, so one failed removal does not keep the
  // other work file from being removed.
  EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", "TAVOWRK.DAT", "n.P22"}));

  mkdir("wd", 0777);
  host::inject({host::Op::Delete, "TAVOWRK.DAT", 1, host::kAccessDenied});
  // The word says WD but the directory is wd, and the report has to use the spelling on disk.
  r = run_tavo({"/delete", "=m-WD", "alpha"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "tavo: wd" + std::string(kSeparator) +
                       "TAVOWRK.DAT: left behind, cannot remove it: File access denied\n");
  EXPECT_EQ(list_dir(dir.path + "/wd"), (std::vector<std::string>{"TAVOWRK.DAT"}));
}

}  // namespace
}  // namespace tavo::testing
