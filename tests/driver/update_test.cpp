// Whole runs of /INSERT, /DELETE and /EXTRACT: the new library's exact bytes against
// libraries built by the test builder, and the exact listing around them.
#include <string>
#include <vector>

#include "tests/driver/librarian.h"
#include "tests/support/process.h"

namespace tavo::testing {
namespace {

// One listing line, in the columns of the header.
std::string row(int nr, const std::string& kind, const std::string& name, const std::string& status,
                const std::string& stampver = "1900.00.00:00.00   0.0  ") {
  std::string n = std::to_string(nr);
  return std::string(8 - n.size(), ' ') + n + "  " + kind + name + "  " + stampver + "    " +
         status + "\n";
}

const ZkModule A = zk(1, "alpha").pages(1, 0, 40).external("PUTS", 2, 1).links(2);
const ZkModule B = zk(2, "beta").pages(3, 16, 5).rest("DESC");
const ZkModule C = zk(3, "gamma").stamp(0x1949, 0x0385).release(0x0305).pages(1, 0, 8);
const ZkModule D = zk(6, "delta").pages(1, 0, 3).links(1);
const std::string kGamma = "1912.10.09:14.05   3.5  ";

class Update : public Librarian {
 protected:
  void SetUp() override { library("OLDLIB.P22", {A, B, zk_sum(), C, D}); }
};

TEST_F(Update, DeleteByNameAndByEntryNumberCountingSumModules) {
  RunResult r = run_tavo({"/DELETE", "=new", "beta", "ENTRY-4"});
  EXPECT_EQ(r.out, normal("delete", "DELETE  ", "OLDLIB.P22", "new.P22",
                          row(2, "PROCEDURE ", "beta", "deleted") +
                              row(4, "FUNCTION  ", "gamma", "deleted", kGamma)));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read_file("new.P22"), zk_file({A, D}));
  EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", "new.P22"}));
}

TEST_F(Update, ExtractStopsAfterTheLastWantedModuleAndCountsBothKeysOfOne) {
  // The old library is cut short behind GAMMA: the walk must not read that far.
  std::string bytes = zk_file({A, B, zk_sum(), C}, false) + "\x01";
  write_file("OLDLIB.P22", bytes);
  stamp("OLDLIB.P22");
  RunResult r = run_tavo({"/EXTRACT", "=new", "alpha", "gamma", "entry-4"});
  EXPECT_EQ(r.out, normal("extract", "EXTRACT ", "OLDLIB.P22", "new.P22",
                          row(1, "PROGRAM   ", "alpha", "extracted") +
                              row(4, "FUNCTION  ", "gamma", "extracted", kGamma)));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read_file("new.P22"), zk_file({A, C}));
}

TEST_F(Update, ExtractOfAMissingNameSaysHowManyAndStillWritesWhatWasFound) {
  RunResult r = run_tavo({"/EXTRACT", "=new", "nosuch", "beta"});
  EXPECT_EQ(r.out, front("extract", "OLDLIB.P22", "new.P22") +
                       header("EXTRACT ", "OLDLIB.P22", "new.P22") +
                       row(2, "PROCEDURE ", "beta", "extracted") +
                       "--   end of job.    ( 1 items not found)\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(read_file("new.P22"), zk_file({B}));
  EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", "new.P22"}));
}

// A typo in an entry list must not pass unseen; standard output and the exit code are
// those of the run without the entries that matched nothing.
TEST_F(Update, EntriesThatMatchedNothingAreToldOnStandardError) {
  const std::string lib = "OLDLIB.P22 has 5 modules";
  RunResult r = run_tavo({"/DELETE", "=new", "strlne", "ENTRY-99", "beta", "ENTRY-abc",
                          "entry-3", "averyverylongname"});
  EXPECT_EQ(r.out, normal("delete", "DELETE  ", "OLDLIB.P22", "new.P22",
                          row(2, "PROCEDURE ", "beta", "deleted")));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err,
            "tavo: strlne: no module of that name in OLDLIB.P22\n"
            "tavo: ENTRY-99: " + lib + "\n"
            "tavo: ENTRY-abc: abc is no entry number; " + lib + "\n"
            "tavo: ENTRY-3: module 3 of OLDLIB.P22 is a sum module, which is never carried\n"
            "tavo: averyverylongname: no module of that name in OLDLIB.P22 (names are compared "
            "by their first 12 characters: averyverylon)\n");
  EXPECT_EQ(read_file("new.P22"), zk_file({A, C, D}));

  r = run_tavo({"/EXTRACT", "=new", "ENTRY-0", "gamma"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tavo: ENTRY-0: " + lib + ", counted from 1\n");
  EXPECT_EQ(read_file("new.P22"), zk_file({C}));

  r = run_tavo({"/DELETE", "=new", "beta", "entry-1"});  // all found: nothing said
  EXPECT_EQ(r.err, "");
}

TEST_F(Update, InsertReplacesSameKindAppendsTheRestAndContinuesTheNumbers) {
  ZkModule beta2 = zk(2, "beta").pages(1, 0, 99).release(0x0102);
  ZkModule eps = zk(1, "epsilon").pages(1, 0, 7);
  ZkModule gamma6 = zk(6, "gamma").pages(1, 0, 5);  // another kind: both stay
  ZkModule alpha2 = zk(1, "alpha").stamp(0x1949, 0x0385).pages(2, 10, 1);
  ZkModule eps2 = zk(1, "epsilon").pages(1, 0, 2).release(0x0900);
  ZkModule sum = zk(0, "").pages(1, 0, 6).external("X", 1, 1).links(1);  // skipped whole
  object("one.obj", {sum, beta2, eps, gamma6});
  object("TWO.OBJ", {alpha2, eps2});
  RunResult r = run_tavo({"/INSERT", "=new", "one.obj", "two.obj"});
  EXPECT_EQ(
      r.out,
      front("insert", "OLDLIB.P22", "new.P22") + "!   Duplicate entry name: epsilon     \n" +
          header("INSERT  ", "OLDLIB.P22", "new.P22") +
          row(1, "PROGRAM   ", "alpha", "inserted", "1912.10.09:14.05   0.0  ") +
          row(2, "PROCEDURE ", "beta", "inserted", "1900.00.00:00.00   1.2  ") +
          row(6, "PROGRAM   ", "epsilon", "appended") + row(7, "DATA      ", "gamma", "appended") +
          row(8, "PROGRAM   ", "epsilon", "appended", "1900.00.00:00.00   9.0  ") + kEndOfJob);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read_file("new.P22"), zk_file({alpha2, beta2, C, D, eps, gamma6, eps2}));
  EXPECT_EQ(files(), (std::vector<std::string>{"OLDLIB.P22", "TWO.OBJ", "new.P22", "one.obj"}));
}

// The records are gathered into one write and read back through a window, yet a disk
// that refuses one (here a file-size limit between records 11 and 12) is reported for
// that record, not for another, and before the update pass starts.
TEST_F(Update, ARefusedWorkRecordWriteIsReportedForItsOwnRecord) {
  std::vector<ZkModule> mods;
  for (int i = 0; i < 14; ++i) mods.push_back(zk(6, "m" + std::to_string(i)).pages(1, 0, 3));
  object("one.obj", mods);
  ProcessOptions limited;
  limited.file_size_limit = 1024;  // the index's two pages fit, records from 11 on do not
  ProcessResult r = run_program(TAVO_BINARY, {"/INSERT", "=new", "one.obj"}, {}, limited);
  EXPECT_EQ(r.code, 101);
  EXPECT_NE(r.out.find("** Kavlo I/O Error 101   Disk full\nFile TAVOWRK.DAT\n Record 11\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("--   TAVO INSERT"), std::string::npos) << r.out;
}

// A disk that fills up (here a file-size limit) while appended modules are written, as
// one stretch through the window or through the copier: the listing holds the lines of
// the modules that reached the new library, and then the one report.
TEST_F(Update, ADiskThatFillsUpListsOnlyTheModulesWritten) {
  for (std::uint16_t size : {9000, 30000}) {
    SCOPED_TRACE(size);
    library("OLDLIB.P22", {A});
    std::vector<ZkModule> mods;
    std::string listing;
    const long limit = 6 * size + 4000;
    std::size_t end = zk_file({A}, false).size();
    for (int i = 0; i < 12; ++i) {
      std::string name = "m" + std::to_string(i);
      mods.push_back(zk(6, name).pages(1, 0, size));
      end += zk_file({mods.back()}, false).size();
      if (static_cast<long>(end) <= limit) listing += row(2 + i, "DATA      ", name, "appended");
    }
    object("big.obj", mods);
    ProcessOptions limited;
    limited.file_size_limit = limit;
    ProcessResult r = run_program(TAVO_BINARY, {"/INSERT", "=new", "big.obj"}, {}, limited);
    EXPECT_EQ(r.code, 101);
    const std::string before = header("INSERT  ", "OLDLIB.P22", "new.P22");
    std::size_t at = r.out.find(before);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at + before.size()),
              listing + "\n**  File I/O Error 101   Disk full\n File new.P22\n Program terminated.\n");
  }
}

TEST_F(Update, OnlyTheFirstOfTwoNamesakesIsReachedByName) {
  ZkModule alpha2 = zk(1, "alpha").pages(1, 0, 3).release(0x0200);
  library("twice.lib", {A, alpha2, B});
  RunResult del = run_tavo({"/DELETE", "=d", "lib-twice.lib", "alpha"});
  EXPECT_EQ(read_file("d.P22"), zk_file({alpha2, B}));
  RunResult ext = run_tavo({"/EXTRACT", "=e", "lib-twice.lib", "alpha", "entry-2"});
  EXPECT_EQ(read_file("e.P22"), zk_file({A, alpha2}));
  EXPECT_EQ(ext.code, 0);
  object("a.obj", {zk(1, "alpha").pages(1, 0, 1)});
  run_tavo({"/INSERT", "=i", "lib-twice.lib", "a.obj"});
  EXPECT_EQ(read_file("i.P22"), zk_file({zk(1, "alpha").pages(1, 0, 1), alpha2, B}));
}

TEST_F(Update, EndMarkOnlyLibraryGetsJustTheAppendedModules) {
  library("empty.lib", {});
  object("a.obj", {B, A});
  RunResult r = run_tavo({"/INSERT", "=n", "lib-empty.lib", "a.obj"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read_file("n.P22"), zk_file({B, A}));
  RunResult d = run_tavo({"/DELETE", "=m", "lib-empty.lib", "x"});
  EXPECT_EQ(d.out, normal("delete", "DELETE  ", "empty.lib", "m.P22", ""));
  EXPECT_EQ(read_file("m.P22"), zk_file({}));
}

// A long descriptor warns wherever its head is taken: in the object-file scan, and again
// in the update pass for the module that replaces and the one that is appended.
TEST_F(Update, ALongDescriptorWarnsInTheScanAndAgainInThePass) {
  const std::string rest(32001 - 44, 'r');
  library("old.p22", {zk(1, "alpha"), zk(2, "beta")});
  ZkModule alpha = zk(1, "alpha").stamp(0x1949, 0x0385).release(0x0100).rest(rest);
  ZkModule gamma = zk(3, "gamma").stamp(0x1949, 0x0385).release(0x0100).rest(rest);
  object("warn.obj", {alpha, gamma});
  auto warning = [](const std::string& name) {
    return "!  descriptor length : 32001   " + name + "\npress any to continue \n";
  };
  const std::string stamp = "1912.10.09:14.05   1.0  ";
  RunResult r = run_tavo({"/INSERT", "=new", "warn.obj", "lib-old"});
  EXPECT_EQ(r.out, front("insert", "old.P22", "new.P22") + warning("alpha") + warning("gamma") +
                       header("INSERT  ", "old.p22", "new.P22") + warning("alpha") +
                       row(1, "PROGRAM   ", "alpha", "inserted", stamp) + warning("gamma") +
                       row(3, "FUNCTION  ", "gamma", "appended", stamp) + kEndOfJob);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read_file("new.P22"), zk_file({alpha, zk(2, "beta"), gamma}));
}

TEST_F(Update, TheSixtiethListingLineGetsTheHeaderAgain) {
  std::vector<ZkModule> many;
  std::vector<std::string> args = {"/DELETE", "=few", "lib-many.lib"};
  std::string listing;
  for (int i = 1; i <= 125; ++i) {
    std::string name = "m" + std::to_string(i);
    many.push_back(zk(6, name).pages(1, 0, static_cast<std::uint16_t>(i)));
    if (i <= 121) {
      args.push_back(name);
      if (i == 60 || i == 120) listing += "\n" + kColumns + "\n";
      listing += row(i, "DATA      ", name, "deleted");
    }
  }
  library("many.lib", many);
  RunResult r = run_tavo(args);
  EXPECT_EQ(r.out, normal("delete", "DELETE  ", "many.lib", "few.P22", listing));
  EXPECT_EQ(read_file("few.P22"), zk_file({many.begin() + 121, many.end()}));
}

}  // namespace
}  // namespace tavo::testing
