// The command front end through whole runs: which files the names resolve to, the
// entry keys, the warnings, and every early stop with its text and exit code.
#include <string>
#include <vector>

#include "host/testhooks.h"
#include "keyed/keyed.h"
#include "objunit/tavounit.h"
#include "tests/driver/librarian.h"

namespace tavo::testing {
namespace {

// A and B differ in number and name, so the bytes of a new library show which file was read and
// which entries were taken.
const ZkModule A = zk(1, "alpha").pages(1, 0, 4);
const ZkModule B = zk(2, "beta").pages(1, 0, 6);

// Adds nothing to Librarian; it only gives these tests a suite name of their own.
class Front : public Librarian {};

TEST_F(Front, OldLibraryPrefersP22ThenT22ThenTheNameAsTyped) {
  library("OLDLIB", {A});
  library("oldlib.t22", {B});
  library("OldLib.P22", {A, B});
  // No lib- word is given, so the default name OLDLIB is searched for. The three files hold
  // different modules and are spelled in different cases; removing the preferred one before each
  // further run uncovers the next choice.
  RunResult r = run_tavo({"/delete", "=n"});
  EXPECT_EQ(r.out.substr(0, front("delete", "OLDLIB.P22", "n.P22").size()),
            front("delete", "OLDLIB.P22", "n.P22"));
  std::remove("OldLib.P22");
  r = run_tavo({"/delete", "=n"});
  EXPECT_EQ(read_file("n.P22"), zk_file({B}));
  std::remove("oldlib.t22");
  // Of several lib- words the last one counts: no file is called first or y, so code 0 shows that
  // neither was used. The header line gives the typed OLDLIB in lower case.
  r = run_tavo({"/delete", "=n", "lib-first", "xlib-y", "lib-OLDLIB"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find(" oldlib file: oldlib\n"), std::string::npos);
  EXPECT_EQ(read_file("n.P22"), zk_file({A}));
}

TEST_F(Front, MissingOldLibraryInItsThreeForms) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"/delete"}, "OLDLIB"},
      {{"/delete", "lib-gone"}, "gone"},
      {{"/delete", "lib-gone.lib"}, "gone.lib"},
      {{"/delete", "lib-sub/averylongname"}, "sub/averylongname"},
  };
  for (const auto& [args, name] : cases) {
    RunResult r = run_tavo(args);
    // The message gives the name as typed, without the extensions tried and without the cut:
    // averylongname stays whole, not averylon. It follows the banner directly, so this stop comes
    // before the header lines.
    EXPECT_EQ(r.out, kBanner + "*** File does not exists: " + name + "\n");
    EXPECT_EQ(r.code, 2);
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(Front, NewLibraryNameGetsTheDefaultExtensionAndTheEightCharacterCut) {
  library("OLDLIB.P22", {A});
  // The cut and the default extension go together: verylongname becomes verylong plus .P22, while
  // out.lib has an extension and is kept as it is. A directory before the name stays in front of
  // it.
  const std::pair<std::string, std::string> cases[] = {{"", "LIB.P22"},
                                                       {"=verylongname", "verylong.P22"},
                                                       {"=out.lib", "out.lib"},
                                                       {"=d/x", "d/x.P22"}};
  mkdir("d", 0777);
  for (const auto& [word, made] : cases) {
    std::vector<std::string> args = {"/extract", "alpha"};
    // The first case leaves the word out altogether, which is what brings in the default name LIB;
    // an empty parameter would be a different test.
    if (!word.empty()) args.push_back(word);
    RunResult r = run_tavo(args);
    EXPECT_EQ(r.code, 0) << word;
    EXPECT_EQ(read_file(made), zk_file({A})) << word;
  }
}

// The cut stays (scripts rely on it), but a name changed behind the user's back is told,
// once per word, and a name not found says where its uncut form is.
TEST_F(Front, ACutNameIsToldAndTheUncutOneHinted) {
  const std::string why = " (a name keeps 8 characters before the default extension)\n";
  library("compilerlib.p22", {A});
  // Without an extension, compilerlib is cut to its first 8 characters, compiler, and no such
  // library exists yet. The file with the full name is only hinted at, not opened in its place.
  RunResult r = run_tavo({"/extract", "=compilerlib2", "lib-compilerlib", "alpha"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(": compilerlib: "), std::string::npos) << r.err;
  // Named as found on disk: where names match without regard to case, as given.
  EXPECT_NE(upper(r.err).find(upper(" (nor compiler.P22 or compiler.T22) (compilerlib.p22 is "
                                    "there: type lib-compilerlib.p22) (code 2)\n")),
            std::string::npos)
      << r.err;
  EXPECT_EQ(files(), std::vector<std::string>{"compilerlib.p22"});

  // Typing the extension keeps the old library's name whole. The new library's name has none, so
  // compilerlib2 is cut and the result lands in compiler.P22, which the next run depends on.
  r = run_tavo({"/extract", "=compilerlib2", "lib-compilerlib.p22", "alpha"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.err, "tavo: compilerlib2: written as compiler.P22" + why);
  EXPECT_EQ(read_file("compiler.P22"), zk_file({A}));

  // Now the cut form is another library, read for the word; said once, though the
  // object file is named twice.
  object("compilerobj.p22", {B});
  // compilerobj is cut to compiler and so finds the library made by the run above. The object file
  // with the full name holds beta, so a wrong choice would show in the result.
  r = run_tavo({"/insert", "=n", "compilerobj", "compilerobj", "lib-compilerlib.p22"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.err, "tavo: compilerobj: read as compiler.P22" + why);
  EXPECT_EQ(read_file("n.P22"), zk_file({A, A}));  // its alpha, twice: not compilerobj's beta

  // A UTF-8 name is cut between characters, not inside one.
  const std::string word = "\xe5\x9b\xbe\xe4\xb9\xa6\xe9\xa6\x86";  // three characters
  // The name has 9 characters of 3 bytes each, 27 bytes in all. Keeping 8 characters leaves 24
  // bytes: the word twice and 6 bytes of the third. A cut at 8 bytes would split the third
  // character.
  r = run_tavo({"/extract", "=" + word + word + word, "lib-compilerlib.p22", "alpha"});
  EXPECT_EQ(r.code, 0) << r.out;
  const std::string made = word + word + word.substr(0, 6) + ".P22";
  EXPECT_EQ(r.err, "tavo: " + word + word + word + ": written as " + made + why);
  // Read back through tavo, which hands the name to the system as it does any.
  EXPECT_EQ(run_tavo({"/extract", "=back", "lib-" + made, "alpha"}).code, 0);
  EXPECT_EQ(read_file("back.P22"), zk_file({A}));
}

TEST_F(Front, NoOperationStopsAfterTheHeaderLines) {
  library("OLDLIB.P22", {A});
  // An unknown operation is still shown in the header lines, and the new name is already resolved
  // to n.P22, but the run stops before it makes that file or leaves a work file.
  RunResult r = run_tavo({"=n", "/copy"});
  EXPECT_EQ(r.out, front("copy", "OLDLIB.P22", "n.P22") +
                       "*** Parameter /INSERT or /DELETE or /EXTRACT must be specified.\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(files(), std::vector<std::string>{"OLDLIB.P22"});
}

TEST_F(Front, EntryNamesAreCutDuplicatesWarnedAndBadNumbersMatchNothing) {
  library("OLDLIB.P22", {zk(1, "abcdefghijkl").pages(1, 0, 1), A, B});
  // The 16-letter name is cut to 12 and so finds abcdefghijkl. beta and BETA are one key, since
  // case does not matter, and the warning pads the name to 12 characters.
  RunResult r =
      run_tavo({"/extract", "=n", "abcdefghijklmnop", "ENTRY-ABC", "beta", "BETA", "entry-2"});
  // Five keys wanted, the second beta a duplicate; entry 0 matches nothing.
  EXPECT_NE(r.out.find("\n*   Duplicate entry name: beta        \n"), std::string::npos);
  EXPECT_NE(r.out.find("--   end of job.    ( 2 items not found)\n"), std::string::npos);
  // Items not found give code 1, although the new library is made.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(read_file("n.P22"), zk_file({zk(1, "abcdefghijkl").pages(1, 0, 1), A, B}));
}

TEST_F(Front, EntryWithoutANumberIsEntryZero) {
  library("OLDLIB.P22", {A});
  // ENTRY-ABC and entry-0 both become entry 0, hence the warning; the blank in "entry- 1" is
  // skipped, and that word finds alpha. Three words less one module found leaves 2: the duplicate
  // still counts as wanted.
  RunResult r = run_tavo({"/extract", "=n", "ENTRY-ABC", "entry-0", "entry- 1"});
  EXPECT_NE(r.out.find("\n*   Duplicate entry name: #   0,      \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--   end of job.    ( 2 items not found)\n"), std::string::npos);
  EXPECT_EQ(read_file("n.P22"), zk_file({A}));
}

TEST_F(Front, LibWordsAnywhereInAWordAreNeitherEntriesNorObjectFiles) {
  library("OLDLIB.P22", {A, B});
  // The word does not name the old library either: there is no file y, and OLDLIB.P22 is read.
  // Taken as an object file in the insert run, it would stop that run as not found.
  expect_made(run_tavo({"/extract", "=n", "alpha", "xlib-y"}), "n.P22", {A});
  expect_made(run_tavo({"/insert", "=i", "xlib-y"}), "i.P22", {A, B});
}

TEST_F(Front, ObjectFilesNotFound) {
  library("OLDLIB.P22", {A});
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"help", "/insert", "=n"}, "help"},  // lower-case help is an object file for insert
      {{"/insert", "=n", "missing"}, "missing"},
  };
  for (const auto& [args, name] : cases) {
    RunResult r = run_tavo(args);
    // The header lines come first, so the old library has been found by the time the object file
    // is missed. The report names the object file as typed.
    EXPECT_EQ(r.out, front("insert", "OLDLIB.P22", "n.P22") +
                         "\n**  File I/O Error 2   File not found\n File " + name +
                         "\n Program terminated.\n");
    EXPECT_EQ(r.code, 2);
  }
}

TEST_F(Front, AsManyParametersAsTheCountHoldsAndNoMore) {
  library("OLDLIB.P22", {A, B});
  std::string words = "alpha";
  // alpha and 65534 times x make 65535 words, the largest 16-bit count. Only alpha is found, so
  // 65534 are not. The /extract, =n and paramin- words do not use up any of the count.
  for (int i = 1; i < 65535; ++i) words += " x";
  write_file("many.txt", words);
  RunResult r = run_tavo({"/extract", "=n", "paramin-many.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("--   end of job.    ( 65534 items not found)\n"), std::string::npos);
  EXPECT_EQ(read_file("n.P22"), zk_file({A}));
  // One word more makes 65536, which no longer fits. The run ends with a range error instead of
  // wrapping to 0, and its output starts with the report, without the banner.
  write_file("many.txt", words + " x");
  r = run_tavo({"/extract", "=n", "paramin-many.txt"});
  EXPECT_EQ(r.code, 201);
  EXPECT_EQ(r.out.substr(0, r.out.find(",  called from ")),
            "!  error  in tavounit. \n*** Runtime error ( 201): Out of range");
}

TEST_F(Front, AnAbsoluteObjectFileIsANameNotAnOperation) {
  library("OLDLIB.P22", {A});
  mkdir("Sub", 0777);
  object("Sub/M1.obj", {B});
  // The path starts with a slash, as an operation does. Its mixed case must also survive, or a
  // file system that tells case apart would not find Sub/M1.obj.
  expect_made(run_tavo({"/insert", "=n", dir.path + "/Sub/M1.obj"}), "n.P22", {A, B});
}

TEST_F(Front, InsertCountsEveryParameterAsWanted) {
  // An extract-only count would stop the walk; insert reads the whole library.
  library("OLDLIB.P22", {A, B});
  object("empty.obj", {});
  // The object file adds no module, so the result must equal the old library, which is found here
  // although its name is typed in lower case.
  expect_made(run_tavo({"/insert", "=n", "empty.obj", "lib-oldlib.p22"}), "n.P22", {A, B});
}

TEST_F(Front, ObjectFileFailures) {
  library("OLDLIB.P22", {A});
  // A word that looks like an option stays a name (a module may be called -o).
  const auto hinted = [](const std::string& err, const std::string& word) {
    const std::string hint = " (tavo takes " + word + " as a file name; tavo --help lists the " +
                             "command line) (code 2)\n";
    // Only the start and the end of the message are checked. The size test has to come before
    // compare: for a shorter message the subtraction would wrap, and compare would throw.
    return err.rfind("tavo: " + word + ": ", 0) == 0 && err.size() > hint.size() &&
           err.compare(err.size() - hint.size(), hint.size(), hint) == 0;
  };
  RunResult r = run_tavo({"/insert", "=n", "-o", "x.p22"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(hinted(r.err, "-o")) << r.err;
  // What follows the first dash is the name, so lib--x asks for a library called -x.
  r = run_tavo({"/delete", "=n", "lib--x", "a"});
  EXPECT_TRUE(hinted(r.err, "-x")) << r.err;
  // Both shortened files end with code 100, but this one adds nothing after the header lines,
  // while the one cut at 45 bytes brings a runtime error report.
  write_file("long.obj", zk_file({zk(1, "long").pages(2, 30000, 10)}).substr(0, 60));
  r = run_tavo({"/insert", "=n", "long.obj"});
  EXPECT_EQ(r.out, front("insert", "OLDLIB.P22", "n.P22"));
  EXPECT_EQ(r.code, 100);
  write_file("cut.obj", zk_file({zk(1, "cut").links(3)}).substr(0, 45));
  r = run_tavo({"/insert", "=n", "cut.obj"});
  EXPECT_EQ(r.code, 100);
  EXPECT_NE(r.out.find("**  Called from TAVO:   \n*** Runtime error ( 100): Read past end of file"),
            std::string::npos);
}

// The scan stops at once and says nothing; the update pass reports a read past the end.
TEST_F(Front, NegativeLengthsStopTheScanSilentlyAndTheCopyWithError100) {
  const ZkModule bad[] = {zk(1, "short").descword(40), zk(1, "back").pages(0, 5, 1)};
  for (const ZkModule& m : bad) {
    // Written anew for each module, because the second half of the loop replaces it with the bad
    // one.
    library("OLDLIB.P22", {A});
    object("bad.obj", {m});
    RunResult r = run_tavo({"/insert", "=n", "bad.obj"});
    EXPECT_EQ(r.out, front("insert", "OLDLIB.P22", "n.P22")) << m.name;
    EXPECT_EQ(r.code, 100) << m.name;
    // As the old library, the same module is met by the update pass, which does report. Only the
    // start of the address is compared.
    library("OLDLIB.P22", {m});
    r = run_tavo({"/delete", "=n", "alpha"});
    EXPECT_EQ(r.code, 100) << m.name;
    EXPECT_NE(r.out.find("*** Runtime error ( 100): Read past end of file,  called from 0404:"),
              std::string::npos)
        << m.name;
  }
}

TEST_F(Front, ManyExternalsAndLinksWarnAndGoOn) {
  library("OLDLIB.P22", {A});
  // One module goes over both counts, so the two warnings must come together and in this order.
  // They change nothing else: the code is 0 and the module is copied whole.
  ZkModule big = zk(1, "big").links(12001);
  for (int i = 0; i < 12001; ++i) big.external("E", 0, 0);
  object("big.obj", {big});
  RunResult r = run_tavo({"/insert", "=n", "big.obj"});
  EXPECT_NE(r.out.find("\n*** too many externals  : 12001\n*** too many links : 12001\n"),
            std::string::npos);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read_file("n.P22"), zk_file({A, big}));
}

TEST_F(Front, WorkFileFailuresEndInTheKeyedReportOnce) {
  library("OLDLIB.P22", {A});
  // The part after the dash is the work directory. It does not exist, so the first work file
  // cannot be made; the report writes its path with a backslash.
  RunResult r = run_tavo({"/delete", "=n-nodir", "alpha"});
  EXPECT_EQ(r.out,
            front("delete", "OLDLIB.P22", "n.P22") +
                "\n** Kavlo I/O Error 3   Path not found\nFile nodir\\TAVOWRK.DAT\n Record 0\n"
                " Program terminated.\n");
  EXPECT_EQ(r.code, 3);
  // The injected 101 must come back both in the report and as the exit code.
  host::inject({host::Op::Write, "TAVOWRK.INX", 1, 101});
  r = run_tavo({"/delete", "=n", "alpha"});
  // Cleared before the checks, so that the fault cannot reach a later run in this process.
  host::clear_faults();
  EXPECT_EQ(r.out, front("delete", "OLDLIB.P22", "n.P22") +
                       "\n** Kavlo I/O Error 101   Disk full\nFile TAVOWRK.INX\n Record 0\n"
                       " Program terminated.\n");
  EXPECT_EQ(r.code, 101);
  // Neither failed run leaves a new library or a work file behind.
  EXPECT_EQ(files(), std::vector<std::string>{"OLDLIB.P22"});
}

}  // namespace
}  // namespace tavo::testing
