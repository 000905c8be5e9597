// list: the modules the test builder wrote, with their offsets and sizes, numbered as
// TAVO's ENTRY-n selects them; the short form's columns; a damaged file stops the list.
#include <gtest/gtest.h>

#include "tests/support/builder.h"
#include "tests/support/runner.h"
#include "tests/zkobj/zkrun.h"

namespace tavo::testing {
namespace {

// Sum modules between the others, every kind word and two without one, a 12-character
// name, names padded with '#', descriptor rests, code pages, externals and links.
std::vector<ZkModule> mixed() {
  // The two sum modules stand at 2 and 6, so a numbering that skipped them would shift the modules
  // after each. The page words are count, full page length and last page length: 3, 512, 17 make 2
  // * 512 + 17 = 1041 code bytes, and in p4 the last page is empty.
  return {zk(1, "main").stamp(0x1949, 0x0385).release(0x0102).pages(3, 512, 17).links(2),
          zk_sum(),
          zk(2, "twelvechars1").rest("abcd").external("puts", 3, 2).external("exit", 0, 1),
          zk(3, "f3"),
          zk(4, "p4").pages(2, 100, 0),
          zk_sum(),
          zk(5, "f5").links(9),
          zk(6, "data"),
          zk(7, "seven"),
          zk(0x7FFF, "odd").rest(std::string(300, 'r'))};
}

// The expected places come from zk_walk over the same bytes, so the listing is held against a
// second reading of the file and not against fixed numbers.
TEST(ZkobjList, GivesExactlyTheModulesTheBuilderWrote) {
  TempDir dir;
  std::string bytes = zk_file(mixed());
  write_file("lib.p22", bytes);
  ZkWalk walk = zk_walk(bytes);
  ZkRun r = zkobj({"list", "--json", "lib.p22"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<Json> objects = jsonlines(r.out);
  // One object more than there are modules: the closing "end" object, read after the loop.
  ASSERT_EQ(objects.size(), walk.modules.size() + 1);
  for (std::size_t i = 0; i < walk.modules.size(); ++i) {
    const ZkEntry& e = walk.modules[i];
    const Json& m = objects[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(m["type"].text, "module");
    EXPECT_EQ(m["number"].num(), static_cast<long long>(i + 1));
    EXPECT_EQ(m["offset"].num(), static_cast<long long>(e.begin));
    EXPECT_EQ(m["size"].num(), static_cast<long long>(e.end - e.begin));
    EXPECT_EQ(m["kind"].num(), e.head.kind);
    // A module of kind 0 has no name in its head, so there is nothing to compare.
    if (e.head.kind != 0) {
      EXPECT_EQ(m["name"].text, e.head.name);
    }
  }
  const Json& end = objects.back();
  EXPECT_EQ(end["type"].text, "end");
  EXPECT_EQ(end["modules"].num(), static_cast<long long>(walk.modules.size()));
  EXPECT_EQ(end["end_mark"].num(), static_cast<long long>(walk.end_at));
}

// ENTRY-n of an /EXTRACT run takes the module list numbers n (a sum module is never
// carried, so its number extracts nothing).
TEST(ZkobjList, NumbersAreThoseEntryNSelects) {
  TempDir dir;
  std::vector<ZkModule> modules = mixed();
  write_file("old.p22", zk_file(modules));
  std::vector<Json> listed = jsonlines(zkobj({"list", "--json", "old.p22"}).out);
  // ENTRY counts from 1 and listed from 0, hence n - 1 below. Stopping at modules.size() keeps the
  // closing "end" object out of the loop.
  for (std::size_t n = 1; n <= modules.size(); ++n) {
    SCOPED_TRACE(n);
    run_tavo({"/EXTRACT", "=part", "lib-old", "entry-" + std::to_string(n)});
    ZkWalk part = zk_walk(read_file("part.P22"));
    const Json& m = listed[n - 1];
    // The output library is still read for a sum module; it must hold no modules at all.
    if (m["kind"].num() == 0) {
      EXPECT_TRUE(part.modules.empty());
      continue;
    }
    ASSERT_EQ(part.modules.size(), 1u);
    EXPECT_EQ(part.modules[0].head.name, m["name"].text);
  }
}

TEST(ZkobjList, ShortAndLongFormsKeepTheirColumns) {
  TempDir dir;
  // With no code, externals or links a module is its 44-byte head and two 2-byte table counts, 48
  // bytes; the sum module is 10, and "ab" makes the third 50. The end mark is thus at 48 + 10 + 50
  // = 108.
  write_file("lib", zk_file({zk(2, "twelvechars1").stamp(0x1949, 0x0385).release(0x030C), zk_sum(),
                             zk(9, "x").rest("ab")}));
  ZkRun s = zkobj({"list", "lib"});
  // The date 0x1949 splits into 12, 10 and 9, with years counted from 1900; the time 0x0385 is 14
  // * 64 + 5. Kind 9 has no word and prints as its number.
  EXPECT_EQ(s.out,
            "      nr  kind      name          source date       version        size\n"
            "       1  PROCEDURE twelvechars1  1912.10.09:14.05    3.12          48\n"
            "       2  SUM                                                       10\n"
            "       3  9         x             1900.00.00:00.00     0.0          50\n"
            "3 modules, end mark at offset 108\n");
  ZkRun l = zkobj({"list", "-l", "lib"});
  EXPECT_EQ(lines(l.out).at(3),
            "       3          58          50  9         x             1900.00.00:00.00     0.0"
            "          46           0           2           2");
}

TEST(ZkobjList, StopsAtADamagedModuleAndSaysWhere) {
  TempDir dir;
  std::string bytes = zk_file({zk(1, "a"), zk(1, "b").pages(1, 100, 100)});
  // Module a fills 0 to 48 and the head of b ends at 92, so the cut leaves 8 of b's 100 code
  // bytes.
  write_file("cut", bytes.substr(0, 100));
  ZkRun r = zkobj({"list", "cut", "nosuch"});
  EXPECT_EQ(r.code, 2);
  // The module before the damage is still listed although the run fails.
  EXPECT_NE(r.out.find("       1  PROGRAM   a"), std::string::npos);
  EXPECT_EQ(lines(r.err).at(0),
            "zkobj: cut: offset 92: module 2 (b) runs past the end of the file in its code: "
            "100 bytes from here, the file ends at offset 100");
  // A damaged file ends only its own listing: the next operand is still tried and gets its own
  // message.
  EXPECT_EQ(lines(r.err).at(1), "zkobj: nosuch: No such file or directory");
}

}  // namespace
}  // namespace tavo::testing
