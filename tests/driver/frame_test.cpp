// The program frame seen from outside: the banner, the help text and its exit code,
// for the in-process entry and for the built program run as a new user would.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/hostrun.h"
#include "tests/support/process.h"
#include "tests/support/runner.h"

namespace tavo::testing {
namespace {

// Compared byte for byte, so the runs of spaces and the empty line at the end belong to the
// expected text. The --version, unknown-option and zero-heap cases expect output that does not
// begin with it.
const std::string kBanner = "       TAVO   rel. 1.18,   1992.10.09\n\n";

// The last line has to stay last: the test of the flags cuts it off by its length to get the text
// for --help.
const std::string kHelp =
    "Help information for TAVO :\n"
    "The program updates a ZK9100 object library.\n"
    "\n"
    "Call syntax:\n"
    "TAVO /INSERT =<newlib>-<workdirectory> <objectlist> LIB-<oldlib>\n"
    "TAVO /DELETE =<newlib>-<workdirectory> <entrylist> LIB-<oldlib>\n"
    "TAVO /EXTRACT =<newlib>-<workdirectory> <entrylist> LIB-<oldlib>\n"
    "         -<workdirectory>    is only needed if not current directory\n"
    "         <newlib>,<oldlib>:     name of library files\n"
    "         <objectlist>           list of names of files with objectcode\n"
    "         PARAMIN-<filepath>     name of file with parameters\n"
    "         SOURCEPATH-<dirpath>   directory path for parameter reading\n"
    "                 Default extension is  \".P22\"  \n"
    "         <entrylist>:           list of <entry>\n"
    "         <entry>:               ENTRY-<entrynumber> or <name of module>\n"
    "  \n"
    "\n"
    "! Specify parameters\n";

TEST(Frame, NoWordsOrHelpPrintBannerAndHelpAndExitOne) {
  TempDir dir;
  // The second case sets an operation beside HELP, so HELP must win over /insert whichever of the
  // two would otherwise act.
  for (const auto& args :
       {std::vector<std::string>{}, std::vector<std::string>{"HELP", "/insert"}}) {
    RunResult r = run_tavo(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, kBanner + kHelp);
  }
  EXPECT_TRUE(list_dir(dir.path).empty());
}

// Only as the one word: beside others each is a plain word, as before.
TEST(Frame, HelpAndVersionFlagsAloneEndWithZero) {
  TempDir dir;
  // Asking with --help is no mistake, so the closing demand for parameters is absent. The
  // std::string gives the length as 21; sizeof on the literal would count the terminating null too
  // and cut one character too many.
  const std::string help =
      kHelp.substr(0, kHelp.size() - std::string("! Specify parameters\n").size());
  // The last three rows put a flag before or after /delete. The run then goes on to look for the
  // default old library, OLDLIB, and ends with code 2 because there is none.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string out;
  } cases[] = {
      {{"--help"}, 0, kBanner + help},
      {{"-h"}, 0, kBanner + help},
      {{"--version"}, 0, "tavo 1.18\n"},
      {{"-V"}, 0, "tavo 1.18\n"},
      {{"--help", "/delete"}, 2, kBanner + "*** File does not exists: OLDLIB\n"},
      {{"/delete", "--version"}, 2, kBanner + "*** File does not exists: OLDLIB\n"},
      {{"-V", "/delete"}, 2, kBanner + "*** File does not exists: OLDLIB\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run_tavo(c.args);
    // The first word labels a failing row, so each row needs at least one word.
    EXPECT_EQ(r.code, c.code) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
  EXPECT_TRUE(list_dir(dir.path).empty());
}

// Refused before any word is read: the parameter file named first is not looked for.
TEST(Frame, AWordOfTwoDashesThatIsNoOptionIsRefusedFirst) {
  TempDir dir;
  // One misspelling and two changes of case: the long options match only in lower case. The list
  // holds plain literals, and the copy into a std::string is what lets the messages below be
  // joined with +.
  for (const std::string word : {"--verison", "--HELP", "--Help"}) {
    RunResult r = run_tavo({"paramin-missing", "/delete", word});
    EXPECT_EQ(r.code, 1) << word;
    // Not even the banner goes to the output; the refusal is on the error stream alone.
    EXPECT_EQ(r.out, "") << word;
    EXPECT_EQ(r.err, "tavo: unknown option " + word + " (tavo --help lists the command line)\n");
  }
  EXPECT_TRUE(list_dir(dir.path).empty());
}

// A lower-case help stays a name (a file may be called help); the stop line says what to type.
TEST(Frame, LowerCaseHelpIsAPlainWord) {
  TempDir dir;
  RunResult r = run_tavo({"help"});
  EXPECT_EQ(r.out, kBanner + "*** File does not exists: OLDLIB\n");
  EXPECT_EQ(r.code, 2);
  // Only this tail is searched for, which leaves the wording before it free.
  const std::string hint =
      "(nor OLDLIB.P22 or OLDLIB.T22) (help is a name unless typed HELP; HELP or --help shows "
      "the help text) (code 2)\n";
  EXPECT_NE(r.err.find(hint), std::string::npos) << r.err;
}

TEST(Frame, HeapTooSmallForTheKeyedUnit) {
  TempDir dir;
  // With 4096 the run still gets as far as the banner; with 0, in the next test, it fails before
  // printing it.
  RunResult r = run_tavo({"/delete"}, {}, "", 4096);
  EXPECT_EQ(r.out, kBanner + "!  Problems with heapsize in kavlo config\n");
  EXPECT_EQ(r.code, 203);
}

TEST(Frame, HeapExhaustedWhileParsingIsReportedUnderTheUnitsTitle) {
  TempDir dir;
  RunResult r = run_tavo({"a.obj"}, {}, "", 0);
  EXPECT_EQ(r.code, 203);
  EXPECT_EQ(r.out.substr(0, r.out.find(",  called from ")),
            "!  error  in tavounit. \n*** Runtime error ( 203): Heap overflow");
  // The text between "called from" and the end of its line is left out of both comparisons. The
  // line end is searched for from that point, because the report has earlier ones.
  EXPECT_EQ(r.out.substr(r.out.find('\n', r.out.find("called from"))), "\n Program terminated.\n");
}

TEST(Frame, BuiltProgramShowsHelpToANewUser) {
  TempDir dir;
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"HELP"}}) {
    ProcessResult r = run_program(TAVO_BINARY, args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, kBanner + kHelp);
  }
  EXPECT_TRUE(list_dir(dir.path).empty());
  // The built program must agree with the in-process entry here too: lower-case help reaches the
  // search for the old library.
  ProcessResult lower = run_program(TAVO_BINARY, {"help"});
  EXPECT_EQ(lower.out, kBanner + "*** File does not exists: OLDLIB\n");
  EXPECT_EQ(lower.code, 2);
}

}  // namespace
}  // namespace tavo::testing
