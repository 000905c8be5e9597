// order: the order printed for each shape of library (a chain, a diamond, cycles of two
// and three, a module that refers to itself, names defined twice, a sum module in
// between), its round trip through build to a library diff finds only moved and
// --check passes, --check's answer, and a random library of 500 modules rebuilt in the
// printed order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/support/builder.h"
#include "tests/zkobj/zkrun.h"

namespace tavo::testing {
namespace {

ZkModule mod(const std::string& name, const std::vector<std::string>& refs,
             std::uint16_t kind = 2) {
  ZkModule m = zk(kind, name).rest("dd").pages(2, 4, 3).links(2);
  for (const std::string& r : refs) m.external(r, 2, 1);
  return m;
}

// The module lines of a description: "KIND NAME" each ("0" for a sum module).
std::vector<std::string> modulelines(const std::string& description) {
  std::vector<std::string> out;
  for (const std::string& l : lines(description))
    if (l.rfind("module ", 0) == 0) out.push_back(l.substr(7));
  return out;
}

using Lines = std::vector<std::string>;

// Builds the printed order into "new" and checks what diff and --check say of it.
void rebuilt(const std::string& lib, const std::string& description, bool ordered) {
  write_file("order.txt", description);
  ZkRun build = zkobj({"build", "order.txt", "new"});
  ASSERT_EQ(build.code, 0) << build.err;
  for (const Json& j : jsonlines(zkobj({"diff", "--json", lib, "new"}).out)) {
    if (j["type"].text == "result") {
      EXPECT_EQ(j["added"].num() + j["removed"].num() + j["changed"].num(), 0);
    } else {
      EXPECT_EQ(j["type"].text, "moved");
    }
  }
  ZkRun check = zkobj({"order", "--check", "new"});
  EXPECT_EQ(check.code, ordered ? 0 : 1) << check.out;
  if (ordered) {
    EXPECT_EQ(check.out + check.err, "");
  }
}

TEST(ZkobjOrder, PutsEachModuleBeforeWhatItNeedsKeepingTheLibraryOrderOtherwise) {
  struct Case {
    const char* what;
    std::vector<ZkModule> modules;
    Lines order;
    Lines cycles;  // what stderr says, after "zkobj: lib: "
  };
  const Case cases[] = {
      {"a chain, backwards",
       {mod("c", {}), mod("b", {"c"}), mod("a", {"b"})},
       {"2 a", "2 b", "2 c"},
       {}},
      {"already in order",
       {mod("a", {"b"}), mod("b", {"c"}), mod("c", {})},
       {"2 a", "2 b", "2 c"},
       {}},
      {"a diamond; the free module keeps its place",
       {mod("bot", {}), mod("free", {}), mod("l", {"bot"}), mod("r", {"bot"}),
        mod("top", {"l", "r"})},
       {"2 free", "2 top", "2 l", "2 r", "2 bot"},
       {}},
      {"a sum module in between",
       {mod("b", {}), zk_sum(), mod("a", {"b"})},
       {"0", "2 a", "2 b"},
       {}},
      {"a module that refers to itself is no cycle",
       {mod("b", {"b"}), mod("a", {"b", "a"})},
       {"2 a", "2 b"},
       {}},
      {"names with and without '#'",
       {mod("b#x", {}), mod("a", {"b           "})},
       {"2 a", "2 x:622378232020202020202020"},
       {}},
      {"a cycle of two, kept together in library order",
       {mod("x", {}), mod("p", {"q", "x"}), mod("q", {"p"}), mod("m", {"q"})},
       {"2 m", "2 p", "2 q", "2 x"},
       {"a cycle that no order resolves: module 2 (p), module 3 (q); kept together in their "
        "library order"}},
      {"a cycle of three and one of two",
       {mod("c", {"a"}), mod("b", {"c"}), mod("a", {"b"}), mod("y", {"z"}), mod("z", {"y"})},
       {"2 c", "2 b", "2 a", "2 y", "2 z"},
       {"a cycle that no order resolves: module 1 (c), module 2 (b), module 3 (a); kept "
        "together in their library order",
        "a cycle that no order resolves: module 4 (y), module 5 (z); kept together in their "
        "library order"}},
      {"two modules of one name keep their order, after those that refer to it",
       {mod("dup", {}, 3), mod("dup", {}, 6), mod("a", {"dup"})},
       {"2 a", "3 dup", "6 dup"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file("lib", zk_file(c.modules));
    ZkRun r = zkobj({"order", "lib"});
    EXPECT_EQ(r.code, c.cycles.empty() ? 0 : 1);
    EXPECT_EQ(modulelines(r.out), c.order);
    Lines said;
    for (const std::string& l : lines(r.err)) said.push_back(l.substr(l.find("lib: ") + 5));
    EXPECT_EQ(said, c.cycles);
    rebuilt("lib", r.out, c.cycles.empty());
  }
}

TEST(ZkobjOrder, AnOrderedLibraryComesBackAsListDescribesItAndCheckNamesTheFirstLateModule) {
  TempDir dir;
  std::string ordered = zk_file({mod("a", {"b", "puts"}), zk_sum(), mod("b", {})});
  write_file("lib", ordered + "tail");  // bytes after the end mark come back too
  EXPECT_EQ(zkobj({"order", "lib"}).out, zkobj({"list", "-d", "lib"}).out);
  EXPECT_EQ(zkobj({"order", "--check", "lib"}).code, 0);
  write_file("late", zk_file({mod("c", {}), mod("b", {"c"}), mod("a", {"b"})}));
  ZkRun late = zkobj({"order", "--check", "late"});
  EXPECT_EQ(late.code, 1);
  EXPECT_EQ(late.out,
            "late: module 2 (b) stands too late: it refers to c, which module 1 (c) before it "
            "defines\n");
  write_file("empty", "");
  ZkRun empty = zkobj({"order", "empty"});
  EXPECT_EQ(empty.code, 0) << empty.err;
  EXPECT_EQ(empty.out, zkobj({"list", "-d", "empty"}).out);
}

// A random library whose references have no cycle: each module refers only to modules of
// a higher rank, and the library holds them in a random order.
TEST(ZkobjOrder, ARandomLibraryRebuiltInThePrintedOrderPassesCheck) {
  std::mt19937 random(30);
  const int count = 500;
  std::vector<int> rank(count);
  for (int i = 0; i < count; ++i) rank[i] = i;
  std::shuffle(rank.begin(), rank.end(), random);
  std::vector<ZkModule> modules;
  std::vector<int> byRank(count);
  for (int i = 0; i < count; ++i) byRank[rank[i]] = i;
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> refs;
    for (int k = 0; k < 4 && rank[i] + 1 < count; ++k) {
      int r = std::uniform_int_distribution<int>(rank[i] + 1, count - 1)(random);
      refs.push_back("m" + std::to_string(byRank[r]));
    }
    if (i % 7 == 0) refs.push_back("ext" + std::to_string(i % 5));
    modules.push_back(mod("m" + std::to_string(i), refs, static_cast<std::uint16_t>(1 + i % 6)));
    if (i % 50 == 0) modules.push_back(zk_sum());
  }
  TempDir dir;
  write_file("lib", zk_file(modules));
  EXPECT_EQ(zkobj({"order", "--check", "lib"}).code, 1);
  ZkRun r = zkobj({"order", "lib"});
  ASSERT_EQ(r.code, 0) << r.err;
  rebuilt("lib", r.out, true);
  Json end = jsonlines(zkobj({"list", "--json", "new"}).out).back();
  EXPECT_EQ(end["modules"].num(), 510);
  EXPECT_EQ(end["file_size"].num(), static_cast<long long>(zk_file(modules).size()));
}

}  // namespace
}  // namespace tavo::testing
