// diff: each kind of change found with the first part that differs, pairs by name and
// kind in order, exit codes; and the libraries of real tavo runs against their old
// library, where diff must find exactly what each run did.
#include <gtest/gtest.h>

#include "tests/support/builder.h"
#include "tests/support/runner.h"
#include "tests/zkobj/zkrun.h"

namespace tavo::testing {
namespace {

// These three make up the old library in most tests here. They differ in which parts they have, so
// that each kind of change has a module to be made in.
ZkModule mainmod() { return zk(1, "main").stamp(0x1949, 0x0385).external("io", 1, 1).links(2); }
ZkModule parse() { return zk(2, "parse").rest("xy").pages(2, 8, 3); }
// It has no descriptor rest, so its 5 code bytes start right after the 44-byte head; the code
// change below relies on that.
ZkModule lex() { return zk(3, "lex").pages(1, 5, 5); }

// What diff found, one finding a string: "TYPE OLD NEW NAME PART" (numbers 0 when absent).
std::vector<std::string> findings(const std::string& a, const std::string& b, int want = -1) {
  // A want of -1 leaves the exit code unchecked. The result record is skipped, so an empty list
  // means that diff found no change.
  ZkRun r = zkobj({"diff", "--json", a, b});
  if (want >= 0) {
    EXPECT_EQ(r.code, want) << r.err;
  }
  std::vector<std::string> out;
  for (const Json& j : jsonlines(r.out)) {
    if (j["type"].text == "result") continue;
    // An added module has no old number and a removed one no new number; the null becomes 0, which
    // is no module's number since they count from 1.
    auto n = [&](const char* k) { return j[k].type == Json::Null ? 0 : j[k].num(); };
    // A changed lex gives "changed 3 3 lex code". A record without a name is a sum module, and one
    // without a part, such as "moved 1 3 main", ends after the name.
    out.push_back(j["type"].text + " " + std::to_string(n("old")) + " " + std::to_string(n("new")) +
                  " " + (j.has("name") ? j["name"].text : "<sum>") +
                  (j.has("part") ? " " + j["part"].text : ""));
  }
  return out;
}

using Lines = std::vector<std::string>;

// Each case changes the base library in one way. A module differing in several parts is reported
// once, with the first of them in file order: head, descriptor, code, externals, links.
TEST(ZkobjDiff, FindsEachChangeWithItsFirstDifferingPart) {
  ZkModule tail = mainmod();
  tail.trailer = {0, 1};
  // The last page grows from 3 to 4 bytes, so the code grows too, but the head word comes first
  // and is the part reported.
  ZkModule wider = parse().pages(2, 8, 4);
  // Of the same length as the old rest, so the descriptor length in the head agrees and the bytes
  // themselves are the first difference.
  ZkModule rest = parse().rest("xz");
  ZkModule code = lex();
  std::string codebytes = zk_module(code);
  codebytes[44] ^= 1;  // the first code byte
  ZkModule ext = mainmod();
  ext.externals[0].name = "ix";
  ZkModule lnk = mainmod().links(3);
  // Plain modules with no end mark, so that a case can append a module or an end mark of its own.
  std::string base = zk_module(mainmod()) + zk_module(parse()) + zk_module(lex());
  struct Case {
    const char* what;
    std::string now;
    Lines found;
  };
  // Only a change of order counts as a move. With parse removed, lex goes from 3 to 2 without a
  // finding, and when main goes last, parse and lex shift up but main alone is reported.
  const Case cases[] = {
      {"the same", base + zk_word(0), {}},
      {"the same, end mark and trailing bytes aside", base + zk_word(0x8001) + "tail", {}},
      {"added", base + zk_module(zk(1, "new")), {"added 0 4 new"}},
      {"removed", zk_module(mainmod()) + zk_module(lex()), {"removed 2 0 parse"}},
      {"head word", zk_module(tail) + zk_module(parse()) + zk_module(lex()),
       {"changed 1 1 main head: words 20-21"}},
      {"page words", zk_module(mainmod()) + zk_module(wider) + zk_module(lex()),
       {"changed 2 2 parse head: lastPageLength"}},
      {"descriptor", zk_module(mainmod()) + zk_module(rest) + zk_module(lex()),
       {"changed 2 2 parse descriptor"}},
      {"code", zk_module(mainmod()) + zk_module(parse()) + codebytes, {"changed 3 3 lex code"}},
      {"externals", zk_module(ext) + zk_module(parse()) + zk_module(lex()),
       {"changed 1 1 main externals"}},
      {"links", zk_module(lnk) + zk_module(parse()) + zk_module(lex()),
       {"changed 1 1 main links"}},
      {"moved", zk_module(parse()) + zk_module(lex()) + zk_module(mainmod()), {"moved 1 3 main"}},
      {"a kind is part of the name", zk_module(zk(2, "main").stamp(0x1949, 0x0385)) +
                                         zk_module(parse()) + zk_module(lex()),
       {"removed 1 0 main", "added 0 1 main"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file("old", base);
    write_file("new", c.now);
    // The expected exit code follows from the list: 0 when nothing is to be found, 1 otherwise.
    EXPECT_EQ(findings("old", "new", c.found.empty() ? 0 : 1), c.found);
  }
}

TEST(ZkobjDiff, PairsModulesOfOneNameInTheirOrder) {
  TempDir dir;
  // Two sum modules and two modules named "dup": the second of each changes.
  write_file("old", zk_file({zk(1, "dup"), zk_sum(), zk(1, "dup").links(1), zk_sum()}));
  // The first of each pair is unchanged. If diff paired by name without regard to order, the
  // numbers 3 and 4 would not come out on both sides.
  write_file("new", zk_file({zk(1, "dup"), zk_sum(), zk(1, "dup").links(2), zk_sum().descword(20)}));
  EXPECT_EQ(findings("old", "new", 1),
            (Lines{"changed 3 3 dup links", "changed 4 4 <sum> head: descLength"}));
}

// Module parse goes from number 2 to 1 only because main is gone, so it counts as the same and not
// as moved.
TEST(ZkobjDiff, TextAndExitCodes) {
  TempDir dir;
  write_file("old", zk_file({mainmod(), parse()}));
  write_file("new", zk_file({parse(), zk(1, "fresh")}));
  ZkRun r = zkobj({"diff", "old", "new"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "removed  1               PROGRAM main\n"
            "added           -> 2     PROGRAM fresh\n"
            "old -> new: 1 added, 1 removed, 0 changed, 0 moved, 1 the same\n");
  EXPECT_EQ(zkobj({"diff", "old", "old"}).code, 0);
  EXPECT_EQ(zkobj({"diff", "old", "nosuch"}).code, 2);
  // Main's first external name takes bytes 46-58, so a cut at 50 falls inside it.
  write_file("short", zk_file({mainmod()}).substr(0, 50));
  ZkRun damaged = zkobj({"diff", "old", "short"});
  // Damage gives 2 here, not the 1 that check uses, because for diff 1 means that the libraries
  // differ.
  EXPECT_EQ(damaged.code, 2);
  EXPECT_NE(damaged.err.find("zkobj: short: offset "), std::string::npos);
  EXPECT_EQ(zkobj({"diff", "old"}).code, 2);
}

// The old numbers are main 1, the sum module 2, parse 3, lex 4 and tables 5. Each run reads this
// same library and writes one of its own, so no case depends on another.
TEST(ZkobjDiff, FindsExactlyWhatEachTavoRunChanged) {
  TempDir dir;
  write_file("old.p22", zk_file({mainmod(), zk_sum(), parse(), lex(), zk(6, "tables").links(1)}));
  write_file("patch.obj", zk_file({zk(2, "parse").pages(1, 9, 9), zk(5, "extra").links(1)}));
  struct Case {
    std::vector<std::string> run;
    const char* made;
    Lines found;
  };
  // The patched parse has no descriptor rest, so its descriptor length falls from 46 to 44, and
  // that is reported ahead of its changed code. Tables goes from 5 to 4 on the insert without a
  // finding, since its place among the others is kept.
  const Case cases[] = {
      // A run carries no sum module into the new library.
      {{"/INSERT", "=new", "lib-old", "patch.obj"},
       "new.P22",
       {"removed 2 0 <sum>", "changed 3 2 parse head: descLength", "added 0 5 extra"}},
      {{"/DELETE", "=less", "lib-old", "lex", "entry-1"},
       "less.P22",
       {"removed 1 0 main", "removed 2 0 <sum>", "removed 4 0 lex"}},
      {{"/EXTRACT", "=some", "lib-old", "lex", "tables"},
       "some.P22",
       {"removed 1 0 main", "removed 2 0 <sum>", "removed 3 0 parse"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    // If the run fails there may be no library to compare, so the test stops here.
    ASSERT_EQ(run_tavo(c.run).code, 0);
    EXPECT_EQ(findings("old.p22", c.made, 1), c.found);
  }
}

}  // namespace
}  // namespace tavo::testing
