// Parameter files as tavounit's start-up reads them: what counts as a word, where a
// file ends, how its words mix with the command line, nested paramin- files and the
// stops for a missing file or a chain too deep.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/testhooks.h"
#include "objunit/tavounit.h"
#include "tests/support/hostrun.h"

namespace tavo::objunit {
namespace {

struct Parsed {
  int code = 0;
  std::string out;
  std::vector<std::string> list;
  std::string sourcepath;
  bool closed_at_exit = false;  // ParamFile was closed when the exit chain was through
};

Parsed Seen;

// Installed first, so it runs last: after tavounit's exit procedure.
void probe_exit() { Seen.closed_at_exit = !host::is_open(Tavo.ParamFile) && !Tavo.ParamFileOpen; }

// Writes the files, then parses words as the unit's start-up does.
Parsed parse(const std::vector<std::string>& words,
             const std::vector<std::pair<std::string, std::string>>& files,
             std::size_t heap_budget = SIZE_MAX) {
  for (const auto& [name, bytes] : files) testing::write_file(name, bytes);
  Seen = Parsed{};
  testing::HostOptions opt;
  opt.args = words;
  opt.heap_budget = heap_budget;
  auto r = testing::run_hosted(
      [] {
        host::Run.ExitProc = probe_exit;
        keyunit_init();
        tavounit_init();
        Seen.sourcepath = Tavo.SourcePath;
        for (std::uint16_t n = 1; n <= Tavo.List.count; ++n) Seen.list.push_back(getparam(n));
      },
      opt);
  Seen.code = r.code;
  Seen.out = r.out;
  return Seen;
}

using List = std::vector<std::string>;

class ParamFile : public ::testing::Test {
 protected:
  void TearDown() override { host::clear_faults(); }
  testing::TempDir dir;
};

TEST_F(ParamFile, WordsAreRunsOfBytesAboveTheBlank) {
  struct Case {
    const char* what;
    std::string bytes;
    List list;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"only separators", "  \r\n\t \n\r\n   ", {}},
      {"no line end after the last word", "One two", {"one", "two"}},
      {"CR LF line ends", "A\r\nB\r\n\r\nC\r\n", {"a", "b", "c"}},
      {"control bytes separate",
       "a\x01"
       "b\x1f"
       "c\x7f"
       "d",
       {"a", "b",
        "c\x7f"
        "d"}},
      {"bytes above 127 belong to words", "\xe4\xf6\xfc x\xff", {"\xe4\xf6\xfc", "x\xff"}},
      {"Ctrl-Z ends the file",
       "a b\x1a"
       "c d",
       {"a", "b"}},
      {"Ctrl-Z right after a word",
       "a\x1a"
       "b",
       {"a"}},
      {"Ctrl-Z first",
       "\x1a"
       "a",
       {}},
      // A file saved with a byte-order mark: it must not stick to the first word.
      {"byte-order mark first", "\xef\xbb\xbf" "beta gamma", {"beta", "gamma"}},
      {"byte-order mark alone", "\xef\xbb\xbf", {}},
      {"only the start of one", "\xef\xbb" "x y", {"\xef\xbbx", "y"}},
      {"one cut by a blank", "\xef x", {"\xef", "x"}},
      {"one further on is a word's", "a \xef\xbb\xbf" "b", {"a", "\xef\xbb\xbf" "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed p = parse({"paramin-p.txt"}, {{"p.txt", c.bytes}});
    EXPECT_EQ(p.code, 0) << p.out;
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.list, c.list);
  }
}

TEST_F(ParamFile, WordsTakeThePlaceOfTheParaminWord) {
  // The name is folded like every parameter; SourcePath is not put in front of it, but
  // a sourcepath- read from the file reaches the command-line words after it.
  Parsed p = parse({"first", "PARAMIN-LIST.TXT", "b.obj", "/delete"},
                   {{"list.txt", "sourcepath-C:\\SRC /INSERT a.obj"}});
  EXPECT_EQ(p.code, 0) << p.out;
  EXPECT_EQ(p.list, (List{"first", "c:\\src\\a.obj", "c:\\src\\b.obj"}));
  EXPECT_EQ(p.sourcepath, "c:\\src\\");

  p = parse({"sourcepath-d:\\", "paramin-q", "paramin-q"}, {{"q", "x"}});
  EXPECT_EQ(p.list, (List{"d:\\x", "d:\\x"}));
}

TEST_F(ParamFile, NestedParaminReplacesTheFileItStandsIn) {
  Parsed p =
      parse({"paramin-outer", "after"},
            {{"outer", "a paramin-inner b c"}, {"inner", "x paramin-last y"}, {"last", "z"}});
  EXPECT_EQ(p.code, 0) << p.out;
  EXPECT_EQ(p.list, (List{"a", "x", "z", "after"}));
  EXPECT_TRUE(p.closed_at_exit);
}

TEST_F(ParamFile, ChainOfSixteenFilesWorksAndTheSeventeenthIsNotOpened) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 1; i <= 17; ++i)
    files.push_back(
        {"f" + std::to_string(i), "w" + std::to_string(i) + " paramin-f" + std::to_string(i + 1)});
  files[15].second = "w16";
  Parsed p = parse({"paramin-f1"}, files);
  EXPECT_EQ(p.code, 0) << p.out;
  EXPECT_EQ(p.list.size(), 16u);
  EXPECT_EQ(p.list.back(), "w16");

  files[15].second = "w16 paramin-f17";
  host::reset_stats();
  p = parse({"paramin-f1"}, files);
  EXPECT_EQ(p.code, 2);
  EXPECT_EQ(p.out, "!!  Paramin file f17  nested too deeply.\n");
  EXPECT_EQ(host::stats().count(host::Op::Open), 16u);
  EXPECT_TRUE(p.closed_at_exit);  // the sixteenth was open at the stop
}

TEST_F(ParamFile, FilesThatNameThemselvesOrEachOtherStop) {
  Parsed p = parse({"paramin-self.txt", "never"}, {{"self.txt", "a paramin-self.txt"}});
  EXPECT_EQ(p.code, 2);
  EXPECT_EQ(p.out, "!!  Paramin file self.txt  nested too deeply.\n");
  EXPECT_TRUE(p.closed_at_exit);

  p = parse({"paramin-ping"}, {{"ping", "paramin-pong"}, {"pong", "paramin-ping"}});
  EXPECT_EQ(p.code, 2);
  EXPECT_EQ(p.out, "!!  Paramin file ping  nested too deeply.\n");
}

TEST_F(ParamFile, MissingFileStopsWithCodeTwo) {
  Parsed p = parse({"a", "paramin-NoThere.txt", "b"}, {});
  EXPECT_EQ(p.code, 2);
  EXPECT_EQ(p.out, "!!  Paramin file nothere.txt  not found.\n");

  p = parse({"paramin-outer"}, {{"outer", "paramin-gone"}});
  EXPECT_EQ(p.out, "!!  Paramin file gone  not found.\n");
  EXPECT_TRUE(p.closed_at_exit);
}

TEST_F(ParamFile, ExitProcedureClosesTheFileAtAFatalStop) {
  // No heap for the first parameter node: run-time error 203 while the file is open.
  Parsed p = parse({"paramin-p"}, {{"p", "word"}}, 0);
  EXPECT_EQ(p.code, 203);
  EXPECT_EQ(p.out.substr(0, p.out.find(",  called from")),
            "!  error  in tavounit. \n*** Runtime error ( 203): Heap overflow");
  EXPECT_TRUE(p.closed_at_exit);
}

// The bound is what the file may hold: the read that finds the end is no byte of it.
TEST_F(ParamFile, FileOfExactlyTheBoundIsTakenOneMoreIsRefused) {
  constexpr std::size_t kBound = 4096;
  set_param_bound(kBound);
  const std::string full = "\xef\xbb\xbf" "last" + std::string(kBound - 7, ' ');
  Parsed p = parse({"paramin-p"}, {{"p", full}});
  EXPECT_EQ(p.code, 0) << p.out;
  EXPECT_EQ(p.list, List{"last"});
  p = parse({"paramin-p"}, {{"p", full + " "}});
  EXPECT_EQ(p.code, 2);
  EXPECT_EQ(p.out, "!!  Paramin file p  too large.\n");
  set_param_bound(0);
}

// Taking a failed read as the end would run with half the words, silently.
TEST_F(ParamFile, FailedReadStopsWithItsReport) {
  host::inject({host::Op::Read, "p.txt", 3, 100});
  Parsed p = parse({"paramin-p.txt", "tail"}, {{"p.txt", "ab cd"}});
  EXPECT_EQ(p.code, 100);
  EXPECT_EQ(
      p.out,
      "\n**  File I/O Error 100   Read past end of file\n File p.txt\n Program terminated.\n");
  EXPECT_TRUE(p.closed_at_exit);
}

}  // namespace
}  // namespace tavo::objunit
