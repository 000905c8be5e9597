// Key insertion: the first page, the three cases of a split and the new root, the
// ascending-key shape, duplicates refused or ordered, as read back from the closed file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyed/keyed.h"
#include "tests/keyed/invariant.h"

namespace tavo::keyed {
namespace {

using testing::addkeys;
using testing::dumptree;
using testing::filesource;
using testing::IndexFile;
using testing::runindex;

// Gives up to count bytes as two-digit uppercase values separated by spaces. The range is clipped
// at the end of bytes, so a file that is too short yields a shorter string and a failed
// comparison, not a read out of range.
std::string hex(const std::string& bytes, std::size_t from, std::size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) {
    // A plain char may be signed; without the cast 0xFF could become -1 and index digits out of
    // range.
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(Addkey, FirstKeyMakesTheRootLeaf) {
  IndexFile file;
  runindex(
      {}, [](KeyIndex& index) { addkeys(index, {"ANT"}); }, &file);
  // With KeyLength 12 and PageSize 26 a record takes (12 + 5) * 26 + 3 = 445 bytes. The file then
  // holds two of them: header record 0 and the root page in record 1.
  ASSERT_EQ(file.recordLength, 445);
  ASSERT_EQ(file.bytes.size(), 2u * 445);
  EXPECT_EQ(hex(file.bytes, 0, 8), "FF FF 00 00 01 00 00 00");  // RootPage 1
  // ItemCount 1, LeftChild 0; cell: DataNo 1, Child 0, length 3, "ANT".
  EXPECT_EQ(hex(file.bytes, 445, 3 + 8), "01 00 00 01 00 00 00 03 41 4E 54");
}

// Pads one-digit numbers with a zero so that string order equals numeric order, K09 before K10.
// This holds up to 99.
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> keys;
  for (int i = from; i <= to; ++i) keys.push_back((i < 10 ? "K0" : "K") + std::to_string(i));
  return keys;
}

TEST(Addkey, TwentySeventhKeySplitsTheRootIntoThirteenOneThirteen) {
  // The 27th key lands below Order (K01), at it (K14, which moves up itself) or above.
  const char* expected =
      "3: <1> K14 <2>\n"
      "1: K01 K02 K03 K04 K05 K06 K07 K08 K09 K10 K11 K12 K13\n"
      "2: K15 K16 K17 K18 K19 K20 K21 K22 K23 K24 K25 K26 K27\n";
  // The other 26 keys fill the root leaf exactly, so adding the held-back key is what splits it.
  // All three positions must end in the same tree.
  for (int last : {1, 14, 27}) {
    SCOPED_TRACE(last);
    IndexFile file;
    runindex(
        {},
        [&](KeyIndex& index) {
          for (int i = 1; i <= 27; ++i) {
            if (i == last) continue;
            std::string key = numbered(i, i)[0];
            addkey(index, static_cast<RecordNo>(i), key);
          }
          std::string key = numbered(last, last)[0];
          addkey(index, static_cast<RecordNo>(last), key);
          EXPECT_TRUE(Keyed.LastOpOK);
        },
        &file);
    const auto tree = filesource(file, false);
    EXPECT_EQ(dumptree(tree), expected);
    // The item moved up must keep its own DataNo, 14, while its Child becomes the new right page.
    EXPECT_NE(dumptree(tree, true).find("K14#14 <2>"), std::string::npos);
  }
}

// E arrives at the full leaf A B C D: C moves up, A B stay in page 1 and D E go to page 2. H and K
// repeat this at the right edge, so each page left behind keeps just two items, which is Order.
TEST(Addkey, AscendingKeysSplitAtTheEndAndLeaveLowerHalves) {
  IndexFile file;
  runindex(
      {.pageSize = 4, .bufferCount = 3},
      [](KeyIndex& index) {
        addkeys(index, {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"});
      },
      &file);
  EXPECT_EQ(dumptree(filesource(file, false)),
            "3: <1> C <2> F <4> I <5>\n"
            "1: A B\n"
            "2: D E\n"
            "4: G H\n"
            "5: J K\n");
}

TEST(Addkey, InnerSplitCarriesTheMiddleItemUpToANewRoot) {
  // Ascending A..Q with PageSize 4: the root [C F I L] splits when Q arrives.
  IndexFile file;
  runindex(
      {.pageSize = 4, .bufferCount = 3},
      [](KeyIndex& index) {
        addkeys(index, {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
                        "P", "Q"});
      },
      &file);
  EXPECT_EQ(dumptree(filesource(file, false)),
            "9: <3> I <8>\n"
            "3: <1> C <2> F <4>\n"
            "1: A B\n"
            "2: D E\n"
            "4: G H\n"
            "8: <5> L <6> O <7>\n"
            "5: J K\n"
            "6: M N\n"
            "7: P Q\n");
}

struct DuplicateCase {
  bool duplicates;
  std::vector<std::pair<std::string, RecordNo>> adds;
  const char* okTrace;  // LastOpOK of each addkey
  const char* tree;     // with data
};

TEST(Addkey, DuplicatesRefusedOrOrderedByReference) {
  // The second case cuts both keys to the same 12 characters, so the second add is refused. The
  // third shows that case matters and capitals sort first. In the last, equal keys are ordered by
  // DataNo and even an identical pair is stored twice.
  const DuplicateCase cases[] = {
      {false, {{"ANT", 1}, {"ANT", 9}, {"ANT", 1}}, "+--", "1: ANT#1\n"},
      {false, {{"ABCDEFGHIJKLX", 1}, {"ABCDEFGHIJKLY", 2}}, "+-", "1: ABCDEFGHIJKL#1\n"},
      {false, {{"Ant", 1}, {"ANT", 2}}, "++", "1: ANT#2 Ant#1\n"},
      {true,
       {{"K", 7}, {"K", 3}, {"K", 9}, {"K", 3}, {"J", 8}},
       "+++++",
       "1: J#8 K#3 K#3 K#7 K#9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.okTrace);
    IndexFile file;
    std::string trace;
    runindex(
        {.duplicates = c.duplicates},
        [&](KeyIndex& index) {
          // The pair is taken by value because the table is const and addkey may shorten the key
          // it is given.
          for (auto [key, dataNo] : c.adds) {
            addkey(index, dataNo, key);
            trace += Keyed.LastOpOK ? "+" : "-";
            EXPECT_LE(key.size(), 12u);  // cut in place
          }
        },
        &file);
    EXPECT_EQ(trace, c.okTrace);
    EXPECT_EQ(dumptree(filesource(file, c.duplicates), true), c.tree);
  }
}

}  // namespace
}  // namespace tavo::keyed
