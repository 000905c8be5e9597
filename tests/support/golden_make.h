// What the corpus's makers share: a draw from a fixed seed and the list scenarios are
// added to, each group numbering its own.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/builder.h"
#include "tests/support/golden.h"

namespace tavo::testing {

using Files = std::map<std::string, std::string>;
using Words = std::vector<std::string>;

// mt19937's output is fixed by the standard (its distributions are not): draws use it raw.
struct Draw {
  std::mt19937 rng;
  explicit Draw(unsigned seed) : rng(seed) {}
  unsigned below(unsigned n) { return static_cast<unsigned>(rng() % n); }
  bool one_in(unsigned n) { return below(n) == 0; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(static_cast<unsigned>(v.size()))];
  }
};

struct Corpus {
  std::vector<GoldenScenario> all;
  std::map<std::string, int> counts;
  GoldenScenario& add(const std::string& group, const std::string& what, Words args, Files files,
                      Words env = {});
};

// The groups, each in the order its scenarios are kept.
void golden_operations(Corpus& c);
void golden_damaged(Corpus& c);
void golden_names(Corpus& c);
void golden_workdirs(Corpus& c);
void golden_paramfiles(Corpus& c);
void golden_warnings(Corpus& c);
void golden_listings(Corpus& c);
void golden_targets(Corpus& c);
void golden_long(Corpus& c);
void golden_heap(Corpus& c);
void golden_faults(Corpus& c);

}  // namespace tavo::testing
