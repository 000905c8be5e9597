// What keeps a run from losing data: empty entry lists, the new library never being
// the old one, the temporary new library, refused and truncated modules, long work
// directories, files at the work files' names, the work-directory lock and the copy
// buffer's heap.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/entry.h"
#include "host/testhooks.h"
#include "keyed/keyed.h"
#include "objunit/tavounit.h"
#include "tests/driver/librarian.h"
#include "tests/support/process.h"

namespace tavo::testing {
namespace {

const ZkModule A = zk(1, "alpha").pages(1, 0, 4);
const ZkModule B = zk(2, "beta").pages(2, 8, 6);
const ZkModule C = zk(3, "gamma").pages(1, 0, 9);
const ZkModule D = zk(4, "delta").pages(1, 0, 5);

class Safety : public Librarian {
 protected:
  void SetUp() override { library("OLDLIB.P22", {A, B, C}); }
  bool no_temp() const {
    for (const std::string& f : files())
      if (f.find(".tmp") != std::string::npos) return false;
    return true;
  }
};

TEST_F(Safety, EmptyListsKeepTheWholeLibraryOrExtractNothing) {
  EXPECT_EQ(run_tavo({"/delete", "=d"}).code, 0);
  EXPECT_EQ(read_file("d.P22"), zk_file({A, B, C}));
  EXPECT_EQ(run_tavo({"/insert", "=i"}).code, 0);
  EXPECT_EQ(read_file("i.P22"), zk_file({A, B, C}));
  // Nothing wanted: not even the first head is read.
  write_file("bad.lib", "\x01");
  EXPECT_EQ(run_tavo({"/extract", "=e", "lib-bad.lib"}).code, 0);
  EXPECT_EQ(read_file("e.P22"), zk_file({}));
}

TEST_F(Safety, NewLibraryThatIsTheOldOneIsRefused) {
  std::string before = read_file("OLDLIB.P22");
  RunResult r = run_tavo({"/delete", "=oldlib", "alpha"});
  EXPECT_EQ(r.out, front("delete", "OLDLIB.P22", "oldlib.P22") +
                       "*** New library is the old library: oldlib.P22\n");
  EXPECT_EQ(r.code, 1);
  ASSERT_EQ(::link("OLDLIB.P22", "other.lib"), 0);
  r = run_tavo({"/delete", "=other.lib", "alpha"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(read_file("OLDLIB.P22"), before);
  EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", "other.lib"}));
}

TEST_F(Safety, AFailedRunLeavesAnExistingLibraryAsItWasAndNoTemporaryFile) {
  write_file("new.P22", "precious");
  ::chmod("new.P22", 0640);
  host::inject({host::Op::Write, "new.P22", 1, 101});
  RunResult r = run_tavo({"/delete", "=new", "beta"});
  host::clear_faults();
  EXPECT_EQ(r.code, 101);
  EXPECT_NE(r.out.find("\n**  File I/O Error 101   Disk full\n File new.P22\n"), std::string::npos);
  EXPECT_EQ(read_file("new.P22"), "precious");
  EXPECT_TRUE(no_temp());
  EXPECT_EQ(run_tavo({"/delete", "=new", "beta"}).code, 0);
  EXPECT_EQ(read_file("new.P22"), zk_file({A, C}));
  struct stat st {};
  ::stat("new.P22", &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(no_temp());
}

// As the kernel drops them when another user writes a file.
TEST_F(Safety, TheNewLibraryKeepsThePermissionsButNeverTheSetIdBits) {
  write_file("new.P22", "an earlier library");
  ASSERT_EQ(::chmod("new.P22", 06751), 0);
  EXPECT_EQ(run_tavo({"/delete", "=new", "beta"}).code, 0);
  struct stat st {};
  ::stat("new.P22", &st);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
}

TEST_F(Safety, AFailedRenameIsReportedAndRemovesTheTemporaryFile) {
  host::inject({host::Op::Rename, ".tmp", 1, 5});
  RunResult r = run_tavo({"/delete", "=new", "beta"});
  host::clear_faults();
  EXPECT_EQ(r.code, 5);
  EXPECT_NE(
      r.out.find(
          "\n**  File I/O Error 5   File access denied\n File new.P22\n Program terminated.\n"),
      std::string::npos);
  EXPECT_TRUE(no_temp());
  EXPECT_FALSE(file_exists("new.P22"));
}

TEST_F(Safety, ModulesWithImpossibleLengthsAreRefused) {
  // In an object file: exit 100 with no message.
  object("short.obj", {zk(1, "short").descword(40)});
  RunResult r = run_tavo({"/insert", "=n", "short.obj"});
  EXPECT_EQ(r.out, front("insert", "OLDLIB.P22", "n.P22"));
  EXPECT_EQ(r.code, 100);
  object("back.obj", {zk(1, "back").pages(0, 9, 1)});
  r = run_tavo({"/insert", "=n", "back.obj"});
  EXPECT_EQ(r.out, front("insert", "OLDLIB.P22", "n.P22"));
  EXPECT_EQ(r.code, 100);
  // In the old library: a run-time error and its one report.
  for (const ZkModule& bad : {zk(2, "neg").pages(0, 9, 1), zk(2, "short").descword(40)}) {
    library("bad.lib", {A, bad, B});
    r = run_tavo({"/delete", "=n", "lib-bad.lib"});
    EXPECT_EQ(r.code, 100) << bad.name;
    EXPECT_NE(
        r.out.find("**  Called from TAVO:   \n*** Runtime error ( 100): Read past end of file"),
        std::string::npos);
    EXPECT_EQ(r.out.find("Runtime error", r.out.find("Runtime error") + 1), std::string::npos);
    EXPECT_TRUE(no_temp());
  }
}

TEST_F(Safety, ALibraryEndingInsideARunIsNotCopiedWithStaleBytes) {
  std::string whole = zk_file({A, zk(6, "long").pages(1, 0, 3000)}, false);
  write_file("cut.lib", whole.substr(0, whole.size() - 100));
  stamp("cut.lib");
  RunResult r = run_tavo({"/delete", "=n", "lib-cut.lib"});
  EXPECT_EQ(r.code, 100);
  EXPECT_EQ(r.out, front("delete", "cut.lib", "n.P22") + header("DELETE  ", "cut.lib", "n.P22") +
                       r.out.substr(r.out.find("**  Called from TAVO:   ")));
  EXPECT_FALSE(file_exists("n.P22"));
  EXPECT_TRUE(no_temp());
  // The work files of a run that stopped go as at a normal end.
  EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", "cut.lib"}));
}

// Whatever stops a run, the work files it made go with it, in the work directory given
// too; a file of another at a work file's name stays.
TEST_F(Safety, ARunThatStopsLeavesNoWorkFiles) {
  write_file("notes.txt", "These are notes, not object code.\n");
  ASSERT_EQ(::mkdir("wd", 0777), 0);
  const struct {
    std::vector<std::string> args;
    int code;
  } runs[] = {
      {{"/insert", "=n", "missing.obj"}, 2},
      {{"/insert", "=n-wd", "notes.txt"}, 100},
      {{"/delete", "=nodir/n", "alpha"}, 3},
      {{"/extract", "=n-wd", "ENTRY-70000"}, 201},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.args[2]);
    RunResult r = run_tavo(run.args);
    EXPECT_EQ(r.code, run.code) << r.out;
    EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", "notes.txt", "wd"}));
    EXPECT_TRUE(list_dir(dir.path + "/wd").empty());
  }
}

// A work file that cannot be removed after an error is named, closed with its pages.
TEST_F(Safety, WorkFilesLeftByAnErrorHoldTheirPages) {
  write_file("cut.lib", zk_file({A, B}).substr(0, 20));  // ends inside the first head
  host::inject({host::Op::Delete, "TAVOWRK.INX", 1, host::kAccessDenied});
  RunResult r = run_tavo({"/delete", "=n", "lib-cut.lib", "gamma", "beta"});
  host::clear_faults();
  EXPECT_EQ(r.code, 100);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "tavo: TAVOWRK.INX: left behind, cannot remove it: File access denied\n");
  EXPECT_FALSE(file_exists("TAVOWRK.DAT"));
  // Header (root page 1), then page 1: two items, no left child, keys in order,
  // each with the place of its word in the parameter list.
  std::string inx = read_file("TAVOWRK.INX");
  ASSERT_EQ(inx.size(), 2u * 445);
  EXPECT_EQ(inx.substr(0, 8), std::string("\xFF\xFF\0\0\x01\0\0\0", 8));
  EXPECT_EQ(inx.substr(445, 37), std::string("\x02\0\0"
                                             "\x03\0\0\0\x0C"
                                             "beta        "
                                             "\x02\0\0\0\x0C"
                                             "gamma       ",
                                             37));
}

TEST_F(Safety, AWorkFileThatWillNotCloseAfterAnErrorAddsNoSecondReport) {
  std::string whole = zk_file({A, B});
  write_file("cut.lib", whole.substr(0, whole.size() - 3));
  host::inject({host::Op::Close, "TAVOWRK.INX", 1, 6});
  RunResult r = run_tavo({"/delete", "=n", "lib-cut.lib", "alpha"});
  host::clear_faults();
  EXPECT_NE(r.out.find("**  Called from TAVO:   \n*** Runtime error ( 100): "), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Kavlo"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 100);
  EXPECT_TRUE(no_temp());
}

TEST_F(Safety, LongWorkDirectoryKeepsTheWorkFilesApart) {
  std::string deep = std::string(74, 'w');  // with the names, past 79 characters
  ASSERT_EQ(::mkdir(deep.c_str(), 0777), 0);
  RunResult r = run_tavo({"/delete", "=n-" + deep, "alpha", "gamma"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read_file("n.P22"), zk_file({B}));
  EXPECT_TRUE(list_dir(deep).empty());
}

// A library at a work file's name in the work directory, there already or to be made,
// would be removed with the work files; one elsewhere is made as any other.
TEST_F(Safety, ALibraryOrObjectFileAtAWorkFileNameIsRefusedUntouched) {
  struct Case {
    std::string name;  // what is there before the run, if anything
    std::vector<std::string> args;
    std::string front;
    std::string refusal;
  };
  const Case cases[] = {
      {"", {"/delete", "=tavowrk.dat", "beta"}, front("delete", "OLDLIB.P22", "tavowrk.dat"),
       "*** New library is a work file: tavowrk.dat"},
      {"", {"/delete", "=w/tavowrk.dat-w", "beta"}, front("delete", "OLDLIB.P22", "w/tavowrk.dat"),
       "*** New library is a work file: w/tavowrk.dat"},
      {"TAVOWRK.INX", {"/delete", "=tavowrk.inx", "beta"},
       front("delete", "OLDLIB.P22", "tavowrk.inx"), "*** New library is a work file: tavowrk.inx"},
      {"TAVOWRK.DAT", {"/delete", "lib-tavowrk.dat", "=n", "beta"},
       front("delete", "tavowrk.dat", "n.P22"), "*** Old library is a work file: tavowrk.dat"},
      {"TAVOWRK.DAT", {"/insert", "=n", "tavowrk.dat"}, front("insert", "OLDLIB.P22", "n.P22"),
       "*** Object file is a work file: tavowrk.dat"},
  };
  ASSERT_EQ(::mkdir("w", 0777), 0);
  const std::string theirs = zk_file({D});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    if (!c.name.empty()) write_file(c.name, theirs);
    RunResult r = run_tavo(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, c.front + c.refusal + "\n");
    EXPECT_TRUE(list_dir("w").empty());
    if (c.name.empty()) {
      EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", "w"}));
      continue;
    }
    EXPECT_EQ(read_file(c.name), theirs);
    EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", c.name, "w"}));
    std::remove(c.name.c_str());
  }
  RunResult r = run_tavo({"/delete", "=tavowrk.dat-w", "beta"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read_file("tavowrk.dat"), zk_file({A, C}));
  EXPECT_TRUE(list_dir("w").empty());
}

// The object file is a FIFO, opened once the work files are made: its writer puts files
// of its own at their names before it gives the module.
TEST_F(Safety, AFilePutAtAWorkFileNameDuringTheRunIsLeftAlone) {
  write_file("theirs.dat", "data");
  write_file("theirs.inx", "index");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::thread writer([] {
    int fd = ::open("fifo", O_WRONLY);
    if (fd < 0) return;
    ::rename("theirs.dat", "TAVOWRK.DAT");
    ::rename("theirs.inx", "TAVOWRK.INX");
    const std::string bytes = zk_file({D});
    (void)!::write(fd, bytes.data(), bytes.size());
    ::close(fd);
  });
  RunResult r = run_tavo({"/insert", "=n", "fifo"});
  writer.join();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(read_file("n.P22"), zk_file({A, B, C, D}));
  EXPECT_EQ(read_file("TAVOWRK.DAT"), "data");
  EXPECT_EQ(read_file("TAVOWRK.INX"), "index");
}

TEST_F(Safety, CopyBufferAndConfigOutOfHeap) {
  // Just enough for the keyed unit's buffers and the parameters, not for 2048 more.
  std::size_t keyed = sizeof(keyed::PageSlot) * 28 + 920 + sizeof(objunit::ParamNode);
  RunResult r = run_tavo({"/delete", "=n", "alpha"}, {}, "", keyed + 2047);
  EXPECT_EQ(r.code, 203);
  EXPECT_NE(r.out.find("**  Called from TAVO:   \n*** Runtime error ( 203): Heap overflow"),
            std::string::npos);
  EXPECT_TRUE(no_temp());
  r = run_tavo({"/delete", "=n", "alpha"}, {}, "", keyed + 2048);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read_file("n.P22"), zk_file({B, C}));
}

TEST_F(Safety, AClosedOutputOrAFileSizeLimitDoesNotKillTheRun) {
  std::vector<ZkModule> many;
  std::vector<std::string> args = {"/delete", "=new", "lib-many.lib"};
  for (int i = 0; i < 1200; ++i) {
    many.push_back(zk(6, "m" + std::to_string(i)).pages(1, 0, 200));
    if (i % 2 == 0) args.push_back("m" + std::to_string(i));
  }
  library("many.lib", many);
  std::vector<ZkModule> kept;
  for (int i = 1; i < 1200; i += 2) kept.push_back(many[i]);
  // Nobody reads the listing (tavo ... | head): the library is still made in full.
  ProcessOptions closed;
  closed.stdout_closed = true;
  ProcessResult r = run_program(TAVO_BINARY, args, {}, closed);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read_file("new.P22"), zk_file(kept));
  // The file-size limit is a full disk: reported, and no temporary file is left.
  std::remove("new.P22");
  ProcessOptions limited;
  limited.file_size_limit = 50 * 1024;
  r = run_program(TAVO_BINARY, args, {}, limited);
  EXPECT_EQ(r.code, 101);
  EXPECT_NE(r.out.find("\n**  File I/O Error 101   Disk full\n File new.P22\n"), std::string::npos)
      << r.out;
  EXPECT_FALSE(file_exists("new.P22"));
  EXPECT_TRUE(no_temp());
}

TEST_F(Safety, RunsSharingAWorkDirectoryWaitForEachOther) {
  std::vector<ZkModule> many;
  for (int i = 0; i < 400; ++i) many.push_back(zk(6, "m" + std::to_string(i)).pages(1, 0, 50));
  library("big.lib", many);
  ASSERT_EQ(::mkdir("work", 0777), 0);
  std::vector<ProcessResult> results(8);
  std::vector<std::thread> runs;
  for (int k = 0; k < 8; ++k)
    runs.emplace_back([&, k] {
      results[k] = run_program(TAVO_BINARY, {"/delete", "=out" + std::to_string(k) + "-work",
                                             "lib-big.lib", "m" + std::to_string(k)});
    });
  for (auto& t : runs) t.join();
  for (int k = 0; k < 8; ++k) {
    std::vector<ZkModule> want = many;
    want.erase(want.begin() + k);
    EXPECT_EQ(results[k].code, 0) << results[k].out;
    EXPECT_EQ(read_file("out" + std::to_string(k) + ".P22"), zk_file(want)) << k;
  }
  EXPECT_TRUE(list_dir("work").empty());
}

TEST_F(Safety, AWaitingRunSaysSoOnStderrAndPrintsItsUsualReport) {
  ASSERT_EQ(::mkdir("work", 0777), 0);
  const std::vector<std::string> args = {"/delete", "=d-work", "beta"};
  RunResult unwaited = run_tavo(args);
  int holder = ::open("work/TAVOWRK.LCK", O_RDWR | O_CREAT | O_CLOEXEC, 0600);  // as a run's
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  // The lock is let go once the run has said it waits (or after 10 s, and the test fails).
  const int in = memfd_with(""), out = memfd_with(""), err = memfd_with("");
  std::thread releaser([holder, err] {
    struct stat st{};
    for (int i = 0; i < 10000 && ::fstat(err, &st) == 0 && st.st_size == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::close(holder);
  });
  RunResult waited;
  waited.code = tavo::driver::tavo_run(args, {}, in, out, SIZE_MAX, err);
  releaser.join();
  waited.out = drain(out);
  waited.err = drain(err);
  for (int fd : {in, out, err}) close_memfd(fd);
  EXPECT_EQ(waited.code, 0);
  EXPECT_EQ(waited.out, unwaited.out);
  EXPECT_EQ(waited.err, "tavo: waiting for another run in the work directory work/\n");
}

}  // namespace
}  // namespace tavo::testing
