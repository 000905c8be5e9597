// Randomized model test of the key operations: thousands of addkey, deletekey, findkey,
// nextkey and prevkey calls checked against a std::multiset of (key, DataNo), with the
// invariant checker after every change and the closed file read back at the end.
// Replay a failure with TAVO_MODEL_SEED=<seed printed in the trace>.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "keyed/keyed.h"
#include "tests/keyed/invariant.h"

namespace tavo::keyed {
namespace {

using testing::checkindex;
using testing::checktree;
using testing::Entry;
using testing::filesource;
using testing::IndexFile;
using testing::IndexSetup;
using testing::runindex;
using testing::TreeShape;

// What one call should give back.
struct Expect {
  // dataNo and key are what the caller's variables must hold afterwards; where a call should leave
  // them alone, they repeat the input.
  bool ok = false;
  RecordNo dataNo = 0;
  std::string key;
};

// The expected index: entries in tree order and the current entry.
class Model {
 public:
  explicit Model(bool duplicates) : duplicates_(duplicates) {}

  const std::multiset<Entry>& entries() const { return entries_; }

  // Any add, even a refused one, loses the current entry. With duplicates an identical pair is
  // stored once more, as the multiset allows.
  Expect add(const std::string& key, RecordNo dataNo) {
    drop();
    if (!duplicates_ && haskey(key)) return {false, dataNo, key};
    entries_.emplace(key, dataNo);
    return {true, dataNo, key};
  }

  Expect remove(const std::string& key, RecordNo dataNo) {
    drop();
    // Without duplicates the search starts at reference 0, finds the key's single entry and
    // reports its stored DataNo, whatever was passed in. With duplicates the exact pair must
    // exist.
    auto it = entries_.lower_bound({key, duplicates_ ? dataNo : RecordNo{0}});
    if (it == entries_.end() || it->first != key || (duplicates_ && it->second != dataNo))
      return {false, dataNo, key};
    Expect e{true, it->second, key};
    entries_.erase(it);
    return e;
  }

  // Key in the result is the search key: findkey delivers none.
  Expect find(const std::string& key, RecordNo dataNo) {
    drop();
    auto it = entries_.lower_bound({key, 0});
    Expect e{false, dataNo, key};
    if (it != entries_.end() && it->first == key) {
      e.ok = true;
      // The search began at reference 0, so among equal keys this is the one with the lowest
      // DataNo.
      e.dataNo = at(it, true).dataNo;
    } else if (!duplicates_) {  // on the greatest entry below, DataNo untouched
      // Standing on the predecessor makes the following next deliver the first entry above the
      // missing key. If nothing lies below, there is no position and next starts at the first
      // entry, which comes to the same.
      if (it != entries_.begin()) at(std::prev(it), false);
    } else if (entries_.empty()) {  // findkey's nextkey: first entry above, or the end
      e.dataNo = 1;
    } else {
      // Past the last entry the position is lost and that entry's DataNo is reported. Otherwise
      // the first entry above becomes current, though the find still counts as failed.
      e.dataNo = it == entries_.end() ? offend(*std::prev(it)).dataNo : at(it, false).dataNo;
    }
    return e;
  }

  // Without a position it starts at the first entry. Running off the end reports the last entry as
  // a failure and drops the position, so with A and B the calls give A, B, a failure with B, then
  // A again.
  Expect next(const std::string& key) {
    if (entries_.empty()) return {false, 1, key};
    if (!hasPos_) return at(entries_.begin(), true);
    auto it = std::next(pos_);
    if (it == entries_.end()) return offend(*pos_);
    return at(it, true);
  }

  // The mirror image of next: it starts at the last entry and fails at the first.
  Expect prev(const std::string& key) {
    if (entries_.empty()) return {false, 1, key};
    if (!hasPos_) return at(std::prev(entries_.end()), true);
    if (pos_ == entries_.begin()) return offend(*pos_);
    return at(std::prev(pos_), true);
  }

 private:
  bool haskey(const std::string& key) const {
    auto it = entries_.lower_bound({key, 0});
    return it != entries_.end() && it->first == key;
  }
  void drop() { hasPos_ = false; }
  Expect at(std::multiset<Entry>::iterator it, bool ok) {
    pos_ = it;
    hasPos_ = true;
    return {ok, it->second, it->first};
  }
  Expect offend(const Entry& edge) {
    drop();
    return {false, edge.second, edge.first};
  }

  bool duplicates_;
  std::multiset<Entry> entries_;
  // Meaningful only while hasPos_ is set. remove clears the flag before erasing, so an iterator to
  // an erased entry is not used.
  std::multiset<Entry>::iterator pos_;
  bool hasPos_ = false;
};

struct ModelCase {
  const char* name;
  IndexSetup setup;
  int keyPool;  // distinct keys drawn from
  int ops;
  std::uint32_t seed;
  std::uint16_t minDepth;  // the tree must grow at least this deep
};

// Found by the test framework when it prints a parameter, which would otherwise appear as raw
// bytes.
void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.name; }

class Driver {
 public:
  Driver(const ModelCase& c, KeyIndex& index)
      : c_(c), index_(index), model_(c.setup.duplicates), rng_(c.seed) {
    const std::string letters = "ABab\xE9";  // upper before lower, one byte above 127
    for (int i = 0; i < c.keyPool; ++i) {
      std::string key;
      // Lengths run from 1 to keyLength + 2, so some keys are too long and exercise the cutting.
      const int length = 1 + static_cast<int>(rng_() % (c.setup.keyLength + 2));
      for (int j = 0; j < length; ++j) key += letters[rng_() % letters.size()];
      pool_.push_back(key);
    }
  }

  // Grows the tree, shrinks it to empty, grows it again.
  void run() {
    const int third = c_.ops / 3;
    for (int i = 0; i < c_.ops && !::testing::Test::HasFatalFailure(); ++i) {
      const int addShare = i < third ? 60 : (i < 2 * third ? 10 : 45);
      step(addShare);
      if (i == 2 * third) drain();
    }
  }

 private:
  // Applies the limit that the index puts on keys, so the model stores and searches the same
  // shortened form.
  std::string cut(std::string key) const {
    const std::size_t limit = std::min<std::size_t>(c_.setup.keyLength, KeyCapacity);
    if (key.size() > limit) key.resize(limit);
    return key;
  }
  RecordNo randomref() {
    // References start at 1, which leaves 0 as a lower bound below every entry. With duplicates
    // only 1..40 are drawn, so that equal pairs turn up.
    return static_cast<RecordNo>(1 + rng_() % (c_.setup.duplicates ? 40 : 65534));
  }
  // Mostly an entry that is present, so removals and lookups hit.
  Entry pick() {
    // One pick in four is a random pair that may well be absent, which tests the failing paths
    // too.
    if (model_.entries().empty() || rng_() % 4 == 0)
      return {pool_[rng_() % pool_.size()], randomref()};
    auto it = model_.entries().begin();
    std::advance(it, rng_() % model_.entries().size());
    return *it;
  }

  void step(int addShare) {
    const int roll = static_cast<int>(rng_() % 100);
    // Lookups take 10 percent and walks 20, removals what is left. With addShare 60, rolls 0..59
    // add, 60..69 remove, 70..79 look up and 80..99 walk, even rolls forward.
    const int removeShare = 100 - addShare - 30;
    if (roll < addShare) return change(true, {pool_[rng_() % pool_.size()], randomref()});
    if (roll < addShare + removeShare) return change(false, pick());
    if (roll < addShare + removeShare + 10) return lookup(pick());
    walk(roll % 2 == 0);
  }

  // The model gets the cut key and the index the full one, so verify also proves that the call
  // shortened key in place. The entry comes by value because drain passes the model's own first
  // entry, which the removal erases.
  void change(bool adding, Entry e) {
    std::string key = e.first;
    RecordNo dataNo = e.second;
    SCOPED_TRACE((adding ? "addkey " : "deletekey ") + key + "/" + std::to_string(dataNo));
    Expect want = adding ? model_.add(cut(key), dataNo) : model_.remove(cut(key), dataNo);
    if (adding) {
      addkey(index_, dataNo, key);
    } else {
      deletekey(index_, dataNo, key);
    }
    verify(want, dataNo, key);
    // No path may survive a change, matching the position that the model has just dropped.
    ASSERT_EQ(index_.PathDepth, 0);
    TreeShape shape;
    ASSERT_EQ(checkindex(index_, shape), "");
    ASSERT_EQ(shape.entries, std::vector<Entry>(model_.entries().begin(), model_.entries().end()));
    // Keeps the greatest depth seen, since the tree shrinks again during the run.
    depth_ = std::max(depth_, shape.depth);
  }

  void lookup(const Entry& e) {
    SCOPED_TRACE("findkey " + e.first);
    // No entry has reference 0, so a DataNo left untouched by a failed lookup can be told from a
    // delivered one.
    RecordNo dataNo = 0;
    Expect want = model_.find(cut(e.first), dataNo);
    findkey(index_, dataNo, e.first);
    verify(want, dataNo, want.key);
  }

  void walk(bool forward) {
    SCOPED_TRACE(forward ? "nextkey" : "prevkey");
    // No key in the pool contains this character, so it shows whether the call left key alone, as
    // expected in an empty index.
    std::string key = "?";
    RecordNo dataNo = 0;
    Expect want = forward ? model_.next(key) : model_.prev(key);
    if (forward) {
      nextkey(index_, dataNo, key);
    } else {
      prevkey(index_, dataNo, key);
    }
    verify(want, dataNo, key);
  }

  void verify(const Expect& want, RecordNo dataNo, const std::string& key) {
    ASSERT_EQ(Keyed.LastOpOK, want.ok);
    ASSERT_EQ(dataNo, want.dataNo);
    ASSERT_EQ(key, want.key);
  }

  // Taking the smallest entry each time works on the left edge of the tree until the last page is
  // released and Root is 0.
  void drain() {
    while (!model_.entries().empty() && !::testing::Test::HasFatalFailure())
      change(false, *model_.entries().begin());
    ASSERT_EQ(index_.Root, 0);
  }

  // A reference, so the case must outlive the driver.
  const ModelCase& c_;
  KeyIndex& index_;
  Model model_;
  std::mt19937 rng_;
  std::vector<std::string> pool_;
  std::uint16_t depth_ = 0;

 public:
  const Model& model() const { return model_; }
  std::uint16_t depth() const { return depth_; }
};

std::uint32_t seedfor(const ModelCase& c) {
  const char* given = std::getenv("TAVO_MODEL_SEED");
  // The text is read as a decimal number, the form in which the trace prints the seed.
  return given != nullptr ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10)) : c.seed;
}

class KeyModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(KeyModel, AgreesWithTheModelAndTheClosedFile) {
  // A copy, so that the seed can be replaced before the driver starts its generator from it.
  ModelCase c = GetParam();
  c.seed = seedfor(c);
  SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(c.seed));
  std::vector<Entry> expected;
  std::uint16_t fileLength = 0;
  IndexFile file;
  auto outcome = runindex(
      c.setup,
      [&](KeyIndex& index) {
        Driver driver(c, index);
        driver.run();
        EXPECT_GE(driver.depth(), c.minDepth);
        // The expected entries and the file length are taken while the index is open, to be
        // compared with the closed file afterwards.
        expected.assign(driver.model().entries().begin(), driver.model().entries().end());
        fileLength = filelen(index);
      },
      &file);
  ASSERT_EQ(outcome.code, 0) << outcome.out;
  // A failed ASSERT inside the run ends only its own function, so it has to be asked for here
  // before the file is examined.
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(file.records, fileLength);
  TreeShape shape;
  ASSERT_EQ(checktree(filesource(file, c.setup.duplicates), shape), "");
  EXPECT_EQ(shape.entries, expected);
  // Guards against a comparison of two empty lists, which would pass without proving anything.
  EXPECT_FALSE(expected.empty());
}

// The setups list page size, buffers, key length and duplicates. Where three buffers meet a
// required depth of four, the pages of one path cannot all stay in the pool. The cases with
// duplicates draw from fewer keys, so that keys repeat often.
INSTANTIATE_TEST_SUITE_P(
    Sizes, KeyModel,
    ::testing::Values(ModelCase{"Page4Buffers3", {4, 3, 5, false}, 500, 6000, 0x4a17, 4},
                      ModelCase{"Page4Buffers3Dup", {4, 3, 5, true}, 120, 3000, 0x4a18, 4},
                      ModelCase{"Page6Buffers3", {6, 3, 5, false}, 500, 6000, 0x6b29, 4},
                      ModelCase{"Page6Buffers3Dup", {6, 3, 5, true}, 120, 3000, 0x6b2a, 4},
                      ModelCase{"Page26Buffers28", {26, 28, 12, false}, 3000, 6000, 0x1a1c, 3},
                      ModelCase{"Page26Buffers28Dup", {26, 28, 12, true}, 600, 4500, 0x1a1d, 3},
                      ModelCase{"Page26Buffers3Key30", {26, 3, 30, false}, 2000, 5000, 0x1e03, 3}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavo::keyed
