// Walking in key order: nextkey, prevkey and clearkey from every kind of position,
// the end handling at both ends and on an empty index, and full walks of a deep tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "keyed/keyed.h"
#include "tests/keyed/invariant.h"

namespace tavo::keyed {
namespace {

using testing::addkeys;
using testing::checkindex;
using testing::Entry;
using testing::runindex;
using testing::TreeShape;

// Runs a script of "c" (clearkey), "n" (nextkey), "p" (prevkey) and "f:KEY" (findkey)
// and traces each call as +KEY/DATANO or -KEY/DATANO; n and p start from "?"/99.
std::string walk(KeyIndex& index, const std::string& script) {
  std::istringstream ops(script);
  std::string trace;
  for (std::string op; ops >> op;) {
    std::string key = "?";
    RecordNo dataNo = 99;
    if (op == "c") {
      clearkey(index);
      trace += "c ";
      continue;
    }
    if (op == "n") nextkey(index, dataNo, key);
    if (op == "p") prevkey(index, dataNo, key);
    if (op.rfind("f:", 0) == 0) {
      key = op.substr(2);
      findkey(index, dataNo, key);
    }
    trace += (Keyed.LastOpOK ? "+" : "-") + key + "/" + std::to_string(dataNo) + " ";
  }
  if (!trace.empty()) trace.pop_back();
  return trace;
}

struct WalkCase {
  const char* script;
  const char* trace;
};

TEST(Sequential, WalksOfAntBeeCow) {
  const WalkCase cases[] = {
      {"c n n n n n", "c +ANT/1 +BEE/2 +COW/3 -COW/3 +ANT/1"},
      {"c p f:BEE p n", "c +COW/3 +BEE/2 +ANT/1 +BEE/2"},
      {"f:BOA n f:BOA p", "-BOA/99 +COW/3 -BOA/99 +ANT/1"},
      {"f:AAA n f:AAA p", "-AAA/99 +ANT/1 -AAA/99 +COW/3"},
      {"f:ANT p p", "+ANT/1 -ANT/1 +COW/3"},
      {"f:ZZZ n n", "-ZZZ/99 -COW/3 +ANT/1"},
      {"f:COW p p p p", "+COW/3 +BEE/2 +ANT/1 -ANT/1 +COW/3"},
  };
  runindex({}, [&](KeyIndex& index) {
    addkeys(index, {"ANT", "BEE", "COW"});
    for (const auto& c : cases) EXPECT_EQ(walk(index, c.script), c.trace) << c.script;
  });
}

TEST(Sequential, EmptyIndexLeavesKeyAndSetsDataNoToOne) {
  runindex({}, [](KeyIndex& index) {
    EXPECT_EQ(walk(index, "n p c p n"), "-?/1 -?/1 c -?/1 -?/1");
    EXPECT_EQ(index.PathDepth, 0);
  });
}

TEST(Sequential, ChangesLeaveNoPositionSoTheWalkStartsAtTheFirstEntry) {
  for (bool adding : {true, false}) {
    SCOPED_TRACE(adding ? "addkey" : "deletekey");
    runindex({}, [&](KeyIndex& index) {
      addkeys(index, {"ANT", "BEE", "COW"});
      RecordNo dataNo = 0;
      findkey(index, dataNo, "COW");
      std::string key = adding ? "DOG" : "BEE";
      if (adding) {
        addkey(index, 4, key);
      } else {
        deletekey(index, dataNo, key);
      }
      EXPECT_EQ(index.PathDepth, 0);
      nextkey(index, dataNo, key);
      EXPECT_EQ(key, "ANT");
    });
  }
}

// 120 keys in scrambled order with PageSize 4 and three buffers: a tree of at least
// three levels whose walks must fetch again at every step.
std::vector<Entry> scrambledkeys(KeyIndex& index) {
  std::vector<Entry> expected;
  for (int i = 0; i < 120; ++i) {
    const int n = (i * 37) % 120;
    std::string key = "K" + std::to_string(1000 + n);
    addkey(index, static_cast<RecordNo>(n + 1), key);
    expected.emplace_back(key, static_cast<RecordNo>(n + 1));
  }
  std::sort(expected.begin(), expected.end());
  return expected;
}

TEST(Sequential, DeepTreeWalksEveryEntryOnceInBothDirections) {
  runindex({.pageSize = 4, .bufferCount = 3}, [](KeyIndex& index) {
    const std::vector<Entry> expected = scrambledkeys(index);
    TreeShape shape;
    ASSERT_EQ(checkindex(index, shape), "");
    ASSERT_GE(shape.depth, 3);

    std::vector<Entry> forward, backward;
    std::string key;
    RecordNo dataNo = 0;
    clearkey(index);
    for (nextkey(index, dataNo, key); Keyed.LastOpOK; nextkey(index, dataNo, key))
      forward.emplace_back(key, dataNo);
    EXPECT_EQ(forward, expected);
    for (prevkey(index, dataNo, key); Keyed.LastOpOK; prevkey(index, dataNo, key))
      backward.emplace_back(key, dataNo);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
  });
}

TEST(Sequential, MixedStepsAgreeAtEveryEntry) {
  runindex({.pageSize = 4, .bufferCount = 3}, [](KeyIndex& index) {
    const std::vector<Entry> expected = scrambledkeys(index);
    std::string key;
    RecordNo dataNo = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      findkey(index, dataNo, expected[i].first);
      ASSERT_TRUE(Keyed.LastOpOK) << expected[i].first;
      if (i > 0) {  // back one and forward again: the same entry
        prevkey(index, dataNo, key);
        EXPECT_EQ(key, expected[i - 1].first);
        nextkey(index, dataNo, key);
        EXPECT_EQ(key, expected[i].first);
      }
      if (i + 1 < expected.size()) {
        nextkey(index, dataNo, key);
        EXPECT_EQ(Entry(key, dataNo), expected[i + 1]);
        prevkey(index, dataNo, key);
        EXPECT_EQ(key, expected[i].first);
      }
    }
  });
}

}  // namespace
}  // namespace tavo::keyed
