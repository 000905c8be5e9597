// The parameter store as the command line fills it: =, / and sourcepath- parameters,
// SourcePath insertion, the work directory from the environment, and case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objunit/tavounit.h"
#include "tests/support/hostrun.h"

namespace tavo::objunit {
namespace {

// Plain copies of the store's values, so tests can compare them after the hosted run has ended.
struct Store {
  std::string op, newlib, workdir, sourcepath;
  std::vector<std::string> list;
};

// Parses words as the unit's start-up does and returns what the store holds.
Store parse(const std::vector<std::string>& words, const std::vector<std::string>& env = {}) {
  Store s;
  testing::HostOptions opt;
  opt.args = words;
  opt.env = env;
  testing::run_hosted(
      [&] {
        keyunit_init();
        tavounit_init();
        s.op = Tavo.OpName;
        s.newlib = Tavo.NewLibName;
        s.workdir = Tavo.WorkDir;
        s.sourcepath = Tavo.SourcePath;
        // Parameters count from 1; getparam(0) gives an empty string, as the last test shows.
        for (std::uint16_t n = 1; n <= Tavo.List.count; ++n) s.list.push_back(getparam(n));
      },
      opt);
  return s;
}

// An empty expected field means the word leaves that part of the store empty.
struct SplitCase {
  std::string word, op, newlib, workdir;
};

TEST(Params, SplitsEqualsAndSlashParameters) {
  // The first dash ends the name and a second one ends the directory: =a-b-c gives a and b\.
  // Trailing separators shrink to one backslash; a directory of backslashes alone becomes empty,
  // yet a lone / stays.
  const SplitCase cases[] = {
      {"/INSERT", "insert", "", ""},
      {"/delete-x", "delete", "", ""},
      {"=NEWLIB-C:\\WORK", "", "newlib", "c:\\work\\"},
      {"=newlib", "", "newlib", ""},
      {"=-d:\\tmp", "", "", "d:\\tmp\\"},
      {"=a-b-c", "", "a", "b\\"},
      {"=X-\\\\\\", "", "x", ""},
      {"=x-wd/", "", "x", "wd\\"},  // joined to a work file's name once
      {"=x-wd//\\", "", "x", "wd\\"},
      {"=x-/", "", "x", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    Store s = parse({c.word});
    EXPECT_EQ(s.op, c.op);
    EXPECT_EQ(s.newlib, c.newlib);
    EXPECT_EQ(s.workdir, c.workdir);
    EXPECT_TRUE(s.list.empty());
  }
}

// A second '/' makes a path: no operation word holds one.
TEST(Params, SlashWordsWithASecondSlashAreNames) {
  // The misspelt insrt is still stored as the operation, so the number of slashes decides here,
  // not a list of known operations.
  const std::pair<std::string, std::string> ops[] = {
      {"/insert", "insert"}, {"/DELETE", "delete"}, {"/x", "x"}, {"/insrt", "insrt"}};
  for (const auto& [word, op] : ops) {
    Store s = parse({word});
    EXPECT_EQ(s.op, op);
    EXPECT_TRUE(s.list.empty());
  }
  // In /a-b/c the dash comes before the second slash, and the word is still a name.
  Store s = parse({"/delete", "/abs/dir/M1.obj", "//x", "/a-b/c"});
  EXPECT_EQ(s.op, "delete");
  EXPECT_EQ(s.list, (std::vector<std::string>{"/abs/dir/m1.obj", "//x", "/a-b/c"}));
}

TEST(Params, LaterParametersReplaceEarlierOnes) {
  Store s = parse({"=a-w1", "/insert", "=b", "/Extract"});
  EXPECT_EQ(s.newlib, "b");
  EXPECT_EQ(s.workdir, "w1\\");
  EXPECT_EQ(s.op, "extract");
}

TEST(Params, SourcePathEndsInOneBackslashAndDotEmptiesIt) {
  EXPECT_EQ(parse({"sourcepath-C:\\SRC\\\\"}).sourcepath, "c:\\src\\");
  EXPECT_EQ(parse({"sourcepath-x", "sourcepath-."}).sourcepath, "");
  EXPECT_EQ(parse({"sourcepath-\\\\"}).sourcepath, "");
}

TEST(Params, SourcePathGoesAfterTheFirstDashOrInFront) {
  // The path applies only to words after it, so the first a.obj stays bare. print-, map-, start-
  // and version- words are left alone, and x-y-z takes the path after its first dash only.
  Store s = parse({"a.obj", "sourcepath-c:\\src", "lib-old", "a.obj", "entry-5", "print-x", "map-y",
                   "start-z", "version-w", "x-y-z", "sourcepath-.", "b.obj"});
  const std::vector<std::string> want = {
      "a.obj", "lib-c:\\src\\old", "c:\\src\\a.obj", "entry-c:\\src\\5", "print-x",
      "map-y", "start-z",          "version-w",      "x-c:\\src\\y-z",   "b.obj"};
  EXPECT_EQ(s.list, want);
}

// The names as the system takes them: tavowork is TAVOWORK on Windows alone.
TEST(Params, WorkDirFromEnvironmentJoinsEveryMatchInOrderAndKeepsCase) {
  // With caseless names, Work, an empty value, In and Dir are joined; otherwise only TAVOWORK and
  // TAVO_WORK match, giving Work and Dir. TAVOWORKX never matches.
  Store s =
      parse({}, {"PATH=/bin", "TAVOWORK=Work", "tavowork=", "TavoWork=In", "TAVO_WORK=Dir\\\\",
                 "TAVOWORKX=no"});
  EXPECT_EQ(s.workdir, host::env_names_caseless() ? "WorkInDir\\" : "WorkDir\\");
  // A directory on the command line replaces the environment's instead of being joined to it.
  EXPECT_EQ(parse({"=x-given"}, {"TAVOWORK=env"}).workdir, "given\\");
  EXPECT_EQ(parse({}, {"NOEQUALS", "TAVOWORK"}).workdir, "");
}

TEST(Params, FoldsOnlyAToZ) {
  // The characters @ [ ` { are the direct neighbours of A-Z and a-z, so a range that is off by one
  // shows up here.
  std::string word = "AZaz@[`{\xC4\xE4";
  EXPECT_EQ(parse({word}).list.at(0), "azaz@[`{\xC4\xE4");
}

TEST(Params, GetparamServesInAnyOrderAndEmptyBeyondTheList) {
  testing::HostOptions opt;
  opt.args = {"one", "two", "three"};
  std::string seen;
  testing::run_hosted(
      [&] {
        keyunit_init();
        tavounit_init();
        // Goes back, repeats, and asks for 4 and 0 before 3 again: a miss must not spoil the next
        // lookup.
        for (std::uint16_t n : {3, 1, 2, 2, 4, 0, 3}) seen += "[" + getparam(n) + "]";
      },
      opt);
  EXPECT_EQ(seen, "[three][one][two][two][][][three]");
  opt.args.clear();
  testing::run_hosted(
      [&] {
        keyunit_init();
        tavounit_init();
        seen = getparam(1) + getparam(2);
      },
      opt);
  EXPECT_EQ(seen, "");
}

}  // namespace
}  // namespace tavo::objunit
