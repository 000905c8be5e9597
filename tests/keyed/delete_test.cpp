// Key deletion: leaf removal, replacement by the predecessor, repair from the right or
// left neighbour by borrowing or merging, the shrinking root and duplicate entries, as
// read back from the closed file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyed/keyed.h"
#include "tests/keyed/invariant.h"

namespace tavo::keyed {
namespace {

using testing::addkeys;
using testing::checkindex;
using testing::checktree;
using testing::dumptree;
using testing::filesource;
using testing::IndexFile;
using testing::runindex;
using testing::TreeShape;

TEST(Deletekey, OnlyEntryLeavesAnEmptyIndexAndFreesTheRoot) {
  IndexFile file;
  runindex(
      {},
      [](KeyIndex& index) {
        addkeys(index, {"ANT"});
        RecordNo dataNo = 0;
        std::string key = "ANT";
        deletekey(index, dataNo, key);
        EXPECT_TRUE(Keyed.LastOpOK);
        EXPECT_EQ(dataNo, 1);
        EXPECT_EQ(index.Root, 0);
      },
      &file);
  EXPECT_EQ(file.freeHead, 1);
  EXPECT_EQ(file.freeCount, 1);
  EXPECT_EQ(file.rootPage, 0);
  EXPECT_EQ(file.word(1, 0), NoRecord);  // the released page holds the list's end
}

struct ShapeCase {
  const char* name;
  std::vector<std::string> keys;
  const char* remove;
  bool ok;
  const char* tree;
};

// PageSize 4 (Order 2). A..E alone make "3: <1> C <2>" over "1: A B" and "2: D E".
TEST(Deletekey, SmallTreesAfterOneRemoval) {
  const ShapeCase cases[] = {
      {"leaf above Order",
       {"A", "B", "C", "D", "E", "BB"},
       "BB",
       true,
       "3: <1> C <2>\n1: A B\n2: D E\n"},
      {"inner entry takes its predecessor",
       {"A", "B", "C", "D", "E", "BB"},
       "C",
       true,
       "3: <1> BB <2>\n1: A B\n2: D E\n"},
      {"leftmost child borrows from the right",
       {"A", "B", "C", "D", "E", "DD"},
       "A",
       true,
       "3: <1> D <2>\n1: B C\n2: DD E\n"},
      {"last child borrows from the left",
       {"A", "B", "C", "D", "E", "AA"},
       "E",
       true,
       "3: <1> B <2>\n1: A AA\n2: C D\n"},
      {"two children merge into the new root",
       {"A", "B", "C", "D", "E"},
       "A",
       true,
       "1: B C D E\n"},
      {"last child merges into the left", {"A", "B", "C", "D", "E"}, "E", true, "1: A B C D\n"},
      {"absent key", {"A", "B", "C", "D", "E"}, "CC", false, "3: <1> C <2>\n1: A B\n2: D E\n"},
      {"empty index", {}, "A", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndexFile file;
    runindex(
        {.pageSize = 4, .bufferCount = 3},
        [&](KeyIndex& index) {
          addkeys(index, c.keys);
          RecordNo dataNo = 99;
          std::string key = c.remove;
          deletekey(index, dataNo, key);
          EXPECT_EQ(Keyed.LastOpOK, c.ok);
          if (!c.ok) {
            EXPECT_EQ(dataNo, 99);
          }
          EXPECT_EQ(index.PathDepth, 0);
        },
        &file);
    const auto tree = filesource(file, false);
    TreeShape shape;
    EXPECT_EQ(checktree(tree, shape), "");
    EXPECT_EQ(dumptree(tree), c.tree);
  }
}

TEST(Deletekey, MergeThatEmptiesTheRootFreesBothPages) {
  IndexFile file;
  runindex(
      {.pageSize = 4, .bufferCount = 3},
      [](KeyIndex& index) {
        addkeys(index, {"A", "B", "C", "D", "E"});
        RecordNo dataNo = 0;
        std::string key = "A";
        deletekey(index, dataNo, key);
        EXPECT_EQ(index.Root, 1);
      },
      &file);
  EXPECT_EQ(file.rootPage, 1);
  EXPECT_EQ(file.freeHead, 3);  // the old root went last, after the merged neighbour
  EXPECT_EQ(file.word(3, 0), 2);
  EXPECT_EQ(file.word(2, 0), NoRecord);
  EXPECT_EQ(file.freeCount, 2);
}

// Order 13: 27 keys 101..127 make the root [114] over [101..113] and [115..127]. One
// leaf is grown to `count` items and a key is removed from the other.
struct BorrowCase {
  int count;           // the neighbour's ItemCount
  int qAfter;          // 26 with a merge
  int neighbourAfter;  // 0 with a merge
  const char* rightSeparator;
  const char* leftSeparator;
};

TEST(Deletekey, RepairFromANeighbourOfOrderThirteen) {
  const BorrowCase cases[] = {
      {13, 26, 0, nullptr, nullptr}, {14, 13, 13, "115", "113"}, {15, 13, 14, "115", "113"},
      {16, 14, 14, "116", "112"},    {20, 16, 16, "118", "110"}, {26, 19, 19, "121", "107"},
  };
  for (const auto& c : cases) {
    for (bool fromRight : {true, false}) {
      SCOPED_TRACE(std::to_string(c.count) + (fromRight ? " right" : " left"));
      IndexFile file;
      runindex(
          {},
          [&](KeyIndex& index) {
            std::vector<std::string> keys;
            for (int k = 101; k <= 127; ++k) keys.push_back(std::to_string(k));
            // Extra keys on the neighbour's side: 128.. on the right, 100a.. on the left.
            for (int k = 1; k <= c.count - 13; ++k)
              keys.push_back(fromRight ? std::to_string(127 + k)
                                       : "100" + std::string(1, char('a' + k - 1)));
            addkeys(index, keys);
            RecordNo dataNo = 0;
            std::string key = fromRight ? "101" : "127";
            deletekey(index, dataNo, key);
            ASSERT_TRUE(Keyed.LastOpOK);
          },
          &file);
      const auto tree = filesource(file, false);
      TreeShape shape;
      ASSERT_EQ(checktree(tree, shape), "");
      IndexPage root, left, right;
      ASSERT_TRUE(file.page(file.rootPage, root));
      if (c.neighbourAfter == 0) {  // merged: the one page left is the root
        EXPECT_EQ(shape.depth, 1);
        EXPECT_EQ(root.ItemCount, c.qAfter);
        continue;
      }
      ASSERT_EQ(root.ItemCount, 1);
      ASSERT_TRUE(file.page(root.LeftChild, left));
      ASSERT_TRUE(file.page(root.Items[1].Child, right));
      EXPECT_EQ(itemkey(root.Items[1]), fromRight ? c.rightSeparator : c.leftSeparator);
      EXPECT_EQ(fromRight ? left.ItemCount : right.ItemCount, c.qAfter);
      EXPECT_EQ(fromRight ? right.ItemCount : left.ItemCount, c.neighbourAfter);
    }
  }
}

// A page below Order can only come from a damaged file: reported, not trusted.
TEST(Deletekey, AnUnderFullPageReadFromTheFileIsRunTimeError201) {
  const tavo::testing::Outcome out =
      runindex({.pageSize = 4, .bufferCount = 3}, [](KeyIndex& index) {
        addkeys(index, {"A", "B", "C", "D", "E"});  // 3: <1> C <2>, 1: A B, 2: D E
        // Every page to the file and the pool forgotten; then leaf 1 holds one item on disk.
        for (std::uint16_t s = 1; s <= Keyed.BufferCount; ++s) {
          if (slot(s).Owner != &index || !slot(s).Dirty) continue;
          packpage(slot(s).page, index.KeyLength, Keyed.RecordBuffer);
          putrec(index, slot(s).OwnerPage, Keyed.RecordBuffer);
        }
        initslots();
        getrec(index, 1, Keyed.RecordBuffer);
        Keyed.RecordBuffer[0] = 1;
        putrec(index, 1, Keyed.RecordBuffer);
        RecordNo dataNo = 0;
        std::string key = "A";
        deletekey(index, dataNo, key);
        ADD_FAILURE() << "no stop";
      });
  EXPECT_EQ(out.code, 201);
  EXPECT_EQ(out.out.rfind("Runtime error 201 at 0307:", 0), 0u) << out.out;
}

TEST(Deletekey, DuplicatesRemoveTheEntryOfKeyAndReference) {
  IndexFile file;
  runindex(
      {.pageSize = 4, .bufferCount = 3, .duplicates = true},
      [](KeyIndex& index) {
        for (RecordNo d : {3, 7, 9, 7, 5, 1}) {
          std::string k = "K";
          addkey(index, d, k);
        }
        RecordNo dataNo = 7;
        std::string key = "K";
        deletekey(index, dataNo, key);
        EXPECT_TRUE(Keyed.LastOpOK);
        EXPECT_EQ(dataNo, 7);
        dataNo = 4;
        deletekey(index, dataNo, key);
        EXPECT_FALSE(Keyed.LastOpOK);
        EXPECT_EQ(dataNo, 4);
        dataNo = 1;
        deletekey(index, dataNo, key);
        EXPECT_TRUE(Keyed.LastOpOK);
        TreeShape shape;
        EXPECT_EQ(checkindex(index, shape), "");
      },
      &file);
  TreeShape shape;
  ASSERT_EQ(checktree(filesource(file, true), shape), "");
  EXPECT_EQ(shape.entries, (std::vector<testing::Entry>{{"K", 3}, {"K", 5}, {"K", 7}, {"K", 9}}));
}

TEST(Deletekey, WithoutDuplicatesTheReferenceGivenPlaysNoPart) {
  runindex({}, [](KeyIndex& index) {
    addkeys(index, {"ANT", "ABCDEFGHIJKL"});
    RecordNo dataNo = 42;
    std::string key = "ANT";
    deletekey(index, dataNo, key);
    EXPECT_TRUE(Keyed.LastOpOK);
    EXPECT_EQ(dataNo, 1);

    key = "ABCDEFGHIJKLMNOP";
    deletekey(index, dataNo, key);
    EXPECT_TRUE(Keyed.LastOpOK);
    EXPECT_EQ(key, "ABCDEFGHIJKL");  // cut in place
    EXPECT_EQ(dataNo, 2);
    EXPECT_EQ(index.Root, 0);
  });
}

}  // namespace
}  // namespace tavo::keyed
