// refs: what each external resolves to across the shapes a library takes (names with
// and without '#', a sum module in between, a module that refers to itself, names
// defined twice), the text and JSON forms, --who, NAME and #N, --dot (parsed by
// Graphviz's dot where it is installed), and a library damaged in its externals.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/builder.h"
#include "tests/zkobj/zkrun.h"

namespace tavo::testing {
namespace {

// A procedure that refers to each of refs; its items make the walk pass over bytes.
ZkModule mod(const std::string& name, const std::vector<std::string>& refs,
             std::uint16_t kind = 2) {
  // One page of 6 code bytes and one link put data on both sides of the externals table, so a
  // module's references are found only if the code before it and the links after it are stepped
  // over by their right lengths.
  ZkModule m = zk(kind, name).pages(1, 6, 6).links(1);
  // Order and repeats in refs are kept. Each external takes 12 name bytes, two count words, one
  // first item of 4 bytes and two second items of 4 bytes each, 28 bytes in all.
  for (const std::string& r : refs) m.external(r, 1, 2);
  return m;
}

// Each module's references as "number:name=module ..." ("-" for none), then the
// unresolved and doubled records as "?name=numbers" and "2name=numbers".
std::vector<std::string> resolved(const std::string& lib) {
  ZkRun r = zkobj({"refs", "--json", lib});
  // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
  // returns a value; a failed run still hands back the lines it produced.
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<std::string> out;
  for (const Json& j : jsonlines(r.out)) {
    const std::string& type = j["type"].text;
    std::string s;
    if (type == "module") {
      s = j["number"].text + ":";
      // A null module means that no module has the name: b found as module 3 adds " b=3", an
      // unresolved puts adds " puts=-".
      for (const Json& e : j["refers"].items)
        s += " " + e["name"].text + "=" + (e["module"].type == Json::Null ? "-" : e["module"].text);
    } else if (type == "unresolved" || type == "doubled") {
      s = (type == "unresolved" ? "?" : "2") + j["name"].text + "=";
      // A comma follows each number, the last one too, so puts referred to by modules 1 and 2
      // becomes "?puts=1,2,".
      for (const Json& n : j["modules"].items) s += n.text + ",";
    } else {
      // The end record adds no line to compare. A record of another type fails the test here, but
      // the loop goes on so that the remaining lines are still collected.
      EXPECT_EQ(type, "end");
      continue;
    }
    out.push_back(s);
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(ZkobjRefs, ResolvesEachExternalToTheFirstModuleOfItsName) {
  struct Case {
    const char* what;
    std::vector<ZkModule> modules;
    Lines want;
  };
  // Numbers are positions in the file from 1. In the '#' case "abc" matches the name filled up
  // with blanks and "def" matches "def#tail", since the name stops at '#'; "Abc" and "abcd" match
  // nothing, so case counts and a common beginning is not enough. In the last case dup goes to
  // module 2 although module 3 has the name too, and both are listed as doubled.
  const Case cases[] = {
      {"a chain", {mod("a", {"b"}), mod("b", {"c"}), mod("c", {})}, {"1: b=2", "2: c=3", "3:"}},
      {"a diamond",
       {mod("top", {"l", "r"}), mod("l", {"bot"}), mod("r", {"bot"}), mod("bot", {})},
       {"1: l=2 r=3", "2: bot=4", "3: bot=4", "4:"}},
      {"a sum module in between counts as a number",
       {mod("a", {"b"}), zk_sum(), mod("b", {})},
       {"1: b=3", "2:", "3:"}},
      {"names with and without '#', and bytes after it",
       {mod("x", {"abc", "def", "Abc", "abcd"}), mod("abc         ", {}), mod("def#tail", {})},
       {"1: abc=2 def=3 Abc=- abcd=-", "2:", "3:", "?Abc=1,", "?abcd=1,"}},
      {"a name referred to twice in one module counts once, unresolved with its referrers",
       {mod("a", {"puts", "b", "puts"}), mod("b", {"puts"})},
       {"1: puts=- b=2", "2: puts=-", "?puts=1,2,"}},
      {"a module that refers to itself", {mod("self", {"self"})}, {"1: self=1"}},
      {"a name defined twice: the first one, whatever the kind",
       {mod("a", {"dup"}), mod("dup", {}, 6), mod("dup", {}, 3)},
       {"1: dup=2", "2:", "3:", "2dup=2,3,"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own directory, as all of them write their library under the same name.
    TempDir dir;
    write_file("lib", zk_file(c.modules));
    EXPECT_EQ(resolved("lib"), c.want);
  }
}

std::string demo() {
  // The totals expected below come from this list: main refers to parser and strlen, parser to
  // strlen and the second printf to main, which makes 4 references. Only strlen is undefined and
  // only printf is doubled. The sum module has no name but counts among the 5 modules, so parser
  // is number 3.
  return zk_file({mod("main", {"parser", "strlen"}, 1), zk_sum(), mod("parser", {"strlen"}),
                  mod("printf", {}, 3), mod("printf", {"main"}, 6)});
}

TEST(ZkobjRefs, TextFormWhoAndNamedModules) {
  TempDir dir;
  write_file("lib", demo());
  struct Case {
    std::vector<std::string> args;
    int code;
    Lines want;
  };
  // Naming a module narrows the rows but not the last line, which still counts the whole library.
  // A --who name that nobody refers to is an answer, with exit 0; a module asked for by a name or
  // number that does not exist is exit 1.
  const Case cases[] = {
      {{"refs", "lib"},
       0,
       {
           "      nr  kind      name          refers to     module",
           "       1  PROGRAM   main          parser        3  PROCEDURE parser",
           "                                  strlen        not in this library",
           "       2  SUM",
           "       3  PROCEDURE parser        strlen        not in this library",
           "       4  FUNCTION  printf",
           "       5  DATA      printf        main          1  PROGRAM   main",
           "",
           "not defined in this library, and the modules that refer to it:",
           "  strlen        1 main, 3 parser",
           "",
           "defined more than once (tavo finds the first):",
           "  printf        4, 5",
           "5 modules, 4 references, 1 name not defined here, 1 defined "
           "more than once",
       }},
      {{"refs", "--who", "strlen", "lib"},
       0,
       {"       1  PROGRAM   main", "       3  PROCEDURE parser", "2 modules refer to strlen"}},
      {{"refs", "lib", "--who=main"}, 0, {"       5  DATA      printf", "1 module refers to main"}},
      {{"refs", "--who", "nosuch", "lib"}, 0, {"no module refers to nosuch"}},
      {{"refs", "lib", "#3"},
       0,
       {"      nr  kind      name          refers to     module",
        "       3  PROCEDURE parser        strlen        not in this library",
        "5 modules, 4 references, 1 name not defined here, 1 defined more than once"}},
      {{"refs", "lib", "printf"},  // both of that name
       0,
       {"      nr  kind      name          refers to     module", "       4  FUNCTION  printf",
        "       5  DATA      printf        main          1  PROGRAM   main",
        "5 modules, 4 references, 1 name not defined here, 1 defined more than once"}},
      {{"refs", "lib", "nosuch"}, 1, {}},
      {{"refs", "lib", "#9"}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ZkRun w = zkobj(c.args);
    EXPECT_EQ(w.code, c.code) << w.err;
    // The exit 1 cases want no lines at all, so not even the column heading may be printed before
    // the module is known to exist.
    EXPECT_EQ(lines(w.out), c.want);
    if (c.code == 1) {
      EXPECT_NE(w.err.find("zkobj: lib: no module "), std::string::npos);
    }
  }
  std::vector<Json> who = jsonlines(zkobj({"refs", "--json", "--who", "main", "lib"}).out);
  // Fatal, because the lines below index both records: the one referrer, then the end record.
  ASSERT_EQ(who.size(), 2u);
  EXPECT_EQ(who[0]["number"].num(), 5);
  EXPECT_EQ(who[1]["type"].text, "end");
  // The end word is the file's last two bytes, so its offset is the file's size less 2.
  EXPECT_EQ(who[1]["end_mark"].num(), static_cast<long long>(demo().size() - 2));
}

TEST(ZkobjRefs, ADamagedExternalsTableIsReportedAtCheckOffset) {
  TempDir dir;
  std::string good = zk_file({mod("a", {"b"}), mod("b", {"c", "d"})});
  // The first cut takes the end word (2 bytes), b's links table (2 + 8) and the second items of
  // its external d (8), 20 in all, so d still counts two items that are gone. The second library
  // announces 40 externals where fewer bytes follow than a single one needs.
  const std::string cuts[] = {
      good.substr(0, good.size() - 20),                            // in an external
      zk_file({mod("a", {"b"}), mod("b", {}).externalsword(40)}),  // a count past the end
  };
  for (const std::string& bytes : cuts) {
    write_file("bad", bytes);
    // What check reports is the yardstick: the other commands must give the same offset and
    // message, so no offsets are written out in this test.
    Json fault = jsonlines(zkobj({"check", "--json", "bad"}).out).at(0);
    ASSERT_EQ(fault["type"].text, "fault");
    for (const char* command : {"refs", "order"}) {
      SCOPED_TRACE(command);
      ZkRun r = zkobj({command, "bad"});
      EXPECT_EQ(r.code, 1);
      // Module a is intact in both files, yet nothing of it may be printed: the fault has to be
      // found before the first row goes out.
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err,
                "zkobj: bad: offset " + fault["offset"].text + ": " + fault["message"].text + "\n");
    }
    std::vector<Json> j = jsonlines(zkobj({"refs", "--json", "bad"}).out);
    // The fault record stands alone, with no module records before it and no end record after it.
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0]["type"].text, "fault");
    EXPECT_EQ(j[0]["offset"].text, fault["offset"].text);
  }
}

TEST(ZkobjRefs, DotDrawsModulesUnresolvedNamesDoublesAndCycles) {
  TempDir dir;
  // main refers into the cycle of a and b without being part of it, so it must stay outside the
  // cluster. The doubled name contains a quote, which has to be escaped in the labels or dot could
  // not parse the file.
  write_file("lib", zk_file({mod("main", {"a", "puts"}, 1), mod("a", {"b"}), mod("b", {"a"}),
                             mod("q\"x", {}), mod("q\"x", {"main"})}));
  ZkRun r = zkobj({"refs", "--dot", "lib"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The whole text is compared, so the order of nodes and edges is fixed as well. The nodes of the
  // cycle appear only inside the cluster.
  EXPECT_EQ(lines(r.out), (Lines{
                              "digraph \"lib\" {",
                              "  node [shape=box];",
                              "  subgraph cluster_0 {",
                              "    label=\"cycle\";",
                              "    style=dashed;",
                              "    m2 [label=\"2 PROCEDURE a\"];",
                              "    m3 [label=\"3 PROCEDURE b\"];",
                              "  }",
                              "  m1 [label=\"1 PROGRAM main\"];",
                              "  m4 [label=\"4 PROCEDURE q\\\"x\", color=red, fontcolor=red];",
                              "  m5 [label=\"5 PROCEDURE q\\\"x\", color=red, fontcolor=red];",
                              "  u2 [label=\"puts\", shape=ellipse, style=dashed];",
                              "  m1 -> m2;",
                              "  m1 -> u2;",
                              "  m2 -> m3;",
                              "  m3 -> m2;",
                              "  m5 -> m1;",
                              "}",
                          }));
  EXPECT_EQ(zkobj({"refs", "--dot", "--json", "lib"}).code, 2);
  // The shell's status is not zero when dot is missing. GTEST_SKIP returns from the test, so
  // everything that can be checked without Graphviz has to come before this line.
  if (std::system("dot -V > dot.version 2>&1") != 0)
    GTEST_SKIP() << "Graphviz's dot does not run here (Debian: apt-get install graphviz); the "
                    "output's shape is checked, not parsed";
  write_file("lib.dot", r.out);
  // Status 0 shows that dot accepts the syntax, the escaped quotes included; the plain format then
  // gives one line for each node.
  ASSERT_EQ(std::system("dot -Tplain lib.dot > lib.plain"), 0);
  std::string plain = read_file("lib.plain");
  // The blank after the name keeps m1 from matching a longer name such as m10.
  for (const char* node : {"node m1 ", "node m5 ", "node u2 "})
    EXPECT_NE(plain.find(node), std::string::npos) << node;
}

TEST(ZkobjRefs, CommandLinesOfRefsAndOrder) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;  // the start of stdout (help) or stderr
  };
  // No library is written for these cases: a wrong command line has to be reported for what it is,
  // before LIB matters. Only the last case gets as far as the file, and one that cannot be opened
  // is exit 2, not the 1 of a damaged library.
  const Case cases[] = {
      {{"refs", "--help"}, 0, "usage: zkobj refs [--who NAME] [--json] [--dot] [--object] LIB"},
      {{"order", "-h"}, 0, "usage: zkobj order [--check] [--object] LIB\n"},
      {{"refs"}, 2, "zkobj: refs: no LIB given\n"},
      {{"refs", "lib", "--who"}, 2, "zkobj: refs: --who needs a NAME\n"},
      {{"refs", "--who", "a", "lib", "b"}, 2, "zkobj: refs: --who takes one LIB and no NAME\n"},
      {{"refs", "--dot", "--who", "a", "lib"}, 2, "zkobj: refs: --dot takes no --json or --who"},
      {{"order", "lib", "more"}, 2, "zkobj: order: takes one LIB\n"},
      {{"order", "--json", "lib"}, 2, "zkobj: order: unknown option --json\n"},
      {{"list", "--who", "a", "lib"}, 2, "zkobj: list: unknown option --who\n"},
      {{"order", "nosuch"}, 2, "zkobj: nosuch: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    ZkRun r = zkobj(c.args);
    EXPECT_EQ(r.code, c.code);
    std::string said = c.code == 0 ? r.out : r.err;
    // Only the beginning is compared, which leaves open the rest of the help and the system's own
    // reason after "zkobj: nosuch: ".
    EXPECT_EQ(said.substr(0, std::string(c.says).size()), c.says);
  }
}

}  // namespace
}  // namespace tavo::testing
