// Key order and lookup: comparekeys, findkey (searchkey underneath) and the position
// path it leaves, including duplicates and a tree deeper than the path can hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "keyed/keyed.h"
#include "tests/keyed/invariant.h"

namespace tavo::keyed {
namespace {

using testing::addkeys;
using testing::runindex;

struct CompareCase {
  const char* probe;
  const char* item;
  RecordNo probeRef, itemRef;
  bool duplicates;
  int expected;
};

TEST(Comparekeys, UnsignedBytesShorterPrefixFirstEqualKeysByReference) {
  const CompareCase cases[] = {
      {"ABC", "ABD", 0, 0, false, -1},
      {"ABD", "ABC", 0, 0, false, 1},
      {"AB", "ABC", 0, 0, false, -1},
      {"ABC", "AB", 0, 0, false, 1},
      {"", "A", 0, 0, false, -1},
      {"", "", 0, 0, false, 0},
      {"Z", "a", 0, 0, false, -1},     // no case folding
      {"\xE9", "z", 0, 0, false, 1},   // bytes compare unsigned
      {"KEY", "KEY", 5, 3, false, 0},  // references play no part without duplicates
      {"KEY", "KEY", 5, 3, true, 1},
      {"KEY", "KEY", 3, 5, true, -1},
      {"KEY", "KEY", 3, 3, true, -1},  // a probe sorts before an equal reference
      {"KEY", "KEY", 65535, 65534, true, 1},
      {"KEZ", "KEY", 0, 9, true, 1},  // keys decide before references
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.probe) + " vs " + c.item);
    EXPECT_EQ(comparekeys(c.probe, c.item, c.probeRef, c.itemRef, c.duplicates), c.expected);
  }
}

struct FindCase {
  const char* key;
  bool ok;
  RecordNo dataNo;      // 99 = left unchanged
  std::uint16_t depth;  // PathDepth after the call
  std::uint16_t item;   // ItemIndex of the last level (when depth > 0)
};

TEST(Findkey, FoundOrPositionedOnTheGreatestKeyBelow) {
  const FindCase cases[] = {
      {"ANT", true, 1, 1, 1},   {"BEE", true, 2, 1, 2},
      {"COW", true, 3, 1, 3},   {"BOA", false, 99, 1, 2},  // stands on BEE
      {"AAA", false, 99, 0, 0},                            // below every key: no position
      {"AN", false, 99, 0, 0},                             // a proper prefix sorts before
      {"", false, 99, 0, 0},    {"ZZZ", false, 99, 1, 3},  // above every key: on the last
      {"ant", false, 99, 1, 3},                            // lower case sorts after upper
  };
  runindex({}, [&](KeyIndex& index) {
    addkeys(index, {"ANT", "BEE", "COW"});
    for (const auto& c : cases) {
      SCOPED_TRACE(c.key);
      RecordNo dataNo = 99;
      findkey(index, dataNo, c.key);
      EXPECT_EQ(Keyed.LastOpOK, c.ok);
      EXPECT_EQ(dataNo, c.dataNo);
      ASSERT_EQ(index.PathDepth, c.depth);
      if (c.depth > 0) {
        EXPECT_EQ(index.Path[1].ItemIndex, c.item);
      }
    }
  });
}

TEST(Findkey, LongKeyIsCutOnACopyAndAPrefixFailsWithNoPosition) {
  runindex({}, [](KeyIndex& index) {
    addkeys(index, {"ABCDEFGHIJKL", "ABC"});
    const std::string longKey = "ABCDEFGHIJKLMNOP";
    RecordNo dataNo = 99;
    findkey(index, dataNo, longKey);
    EXPECT_TRUE(Keyed.LastOpOK);
    EXPECT_EQ(dataNo, 1);
    EXPECT_EQ(longKey, "ABCDEFGHIJKLMNOP");

    findkey(index, dataNo, "AB");
    EXPECT_FALSE(Keyed.LastOpOK);
    EXPECT_EQ(index.PathDepth, 0);
  });
}

TEST(Findkey, EmptyIndexFailsAtOnce) {
  for (bool duplicates : {false, true}) {
    SCOPED_TRACE(duplicates);
    runindex({.duplicates = duplicates}, [&](KeyIndex& index) {
      RecordNo dataNo = 99;
      findkey(index, dataNo, "ANT");
      EXPECT_FALSE(Keyed.LastOpOK);
      EXPECT_EQ(index.PathDepth, 0);
      // With duplicates the failing nextkey of an empty index sets DataNo to 1.
      EXPECT_EQ(dataNo, duplicates ? 1 : 99);
    });
  }
}

TEST(Findkey, DuplicatesFindTheSmallestReferenceOrDeliverTheNextEntry) {
  runindex({.duplicates = true}, [](KeyIndex& index) {
    for (RecordNo d : {7, 3, 9}) {
      std::string k = "K";
      addkey(index, d, k);
    }
    std::string after;
    RecordNo dataNo = 0;
    findkey(index, dataNo, "K");
    EXPECT_TRUE(Keyed.LastOpOK);
    EXPECT_EQ(dataNo, 3);
    nextkey(index, dataNo, after);
    EXPECT_EQ(dataNo, 7);

    findkey(index, dataNo, "J");  // absent: the first entry above is delivered
    EXPECT_FALSE(Keyed.LastOpOK);
    EXPECT_EQ(dataNo, 3);
    findkey(index, dataNo, "L");  // above all: the end handling delivers the last
    EXPECT_FALSE(Keyed.LastOpOK);
    EXPECT_EQ(dataNo, 9);
    EXPECT_EQ(index.PathDepth, 0);
  });
}

TEST(Findkey, InnerEntryIsTheCurrentEntry) {
  // PageSize 4: A..E make the root [C] over the leaves [A B] and [D E].
  runindex({.pageSize = 4, .bufferCount = 3}, [](KeyIndex& index) {
    addkeys(index, {"A", "B", "C", "D", "E"});
    RecordNo dataNo = 0;
    std::string key;
    findkey(index, dataNo, "C");
    EXPECT_TRUE(Keyed.LastOpOK);
    EXPECT_EQ(index.PathDepth, 1);
    nextkey(index, dataNo, key);
    EXPECT_EQ(key, "D");
    findkey(index, dataNo, "C");
    prevkey(index, dataNo, key);
    EXPECT_EQ(key, "B");
  });
}

TEST(Findkey, TreeDeeperThanThePathStopsWithRangeError) {
  // PageSize 2 with ascending keys halves every page: far more than ten levels.
  auto outcome = runindex({.pageSize = 2, .bufferCount = 3, .keyLength = 4}, [](KeyIndex& index) {
    char key[8];
    for (int i = 0; i < 5000; ++i) {
      std::snprintf(key, sizeof key, "%04d", i);
      std::string k = key;
      addkey(index, static_cast<RecordNo>(i + 1), k);
    }
    RecordNo dataNo = 0;
    findkey(index, dataNo, "0000");
    ADD_FAILURE() << "findkey returned from a tree deeper than the path";
  });
  EXPECT_EQ(outcome.code, 201);
}

}  // namespace
}  // namespace tavo::keyed
