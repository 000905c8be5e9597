// The golden corpus against today's runs: every scenario's record must match the one
// kept in tests/golden byte for byte, as shipped, with every copy run handed to the
// copier thread, and with the thread refused. A difference names the scenario and its
// first differing line; `make golden` rewrites the records once a change is approved.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "host/testhooks.h"
#include "tests/support/golden.h"
#include "tests/support/hostrun.h"

namespace tavo::testing {
namespace {

constexpr std::int64_t kCopierFrom = 64;  // bytes: every module's runs go to the copier
constexpr int kShownDifferences = 12;

std::string line_at(const std::string& text, std::size_t n) {
  std::istringstream in(text);
  std::string line;
  for (std::size_t i = 0; i <= n; ++i)
    if (!std::getline(in, line)) return "(no line)";
  return line;
}

// "line N: kept ... / now ..." for the first line where the two records part.
std::string first_difference(const std::string& kept, const std::string& now) {
  std::size_t line = 0, at = 0;
  while (at < kept.size() && at < now.size() && kept[at] == now[at])
    if (kept[at++] == '\n') ++line;
  return "first differing line " + std::to_string(line + 1) +
         " of the record:\n  kept: " + line_at(kept, line) + "\n  now:  " + line_at(now, line) +
         "\n";
}

// Two names that differ only in case are one file where the file system ignores case
// (Windows): such a scenario cannot be laid out there.
bool needs_case_sensitive_names(const GoldenScenario& s) {
#ifdef _WIN32
  std::set<std::string> folded;
  for (const auto& [name, bytes] : s.files) {
    std::string f = name;
    for (char& c : f) c = host::ascii_lower(c);
    if (!folded.insert(f).second) return true;
  }
#endif
  (void)s;
  return false;
}

// The environment's names are one whatever their case on Windows: a scenario that sets a
// name in lower case shows a variable POSIX alone keeps apart.
bool needs_case_sensitive_env(const GoldenScenario& s) {
  if (!host::env_names_caseless()) return false;
  for (const std::string& e : s.env)
    for (char c : e.substr(0, e.find('=')))
      if (c != host::ascii_upper(c)) return true;
  return false;
}

void check_corpus() {
  const std::vector<GoldenScenario> all = golden_scenarios();
  std::set<std::string> groups;
  for (const GoldenScenario& s : all) groups.insert(s.group);
  std::map<std::string, std::string> kept;
  for (const std::string& g : groups) {
    std::string path = std::string(TAVO_GOLDEN_DIR) + "/" + g + ".txt";
    ASSERT_TRUE(file_exists(path)) << path << " is missing: make golden";
    for (auto& [id, record] : golden_parse(read_file(path))) kept[id] = record;
  }
  int differ = 0;
  for (const GoldenScenario& s : all) {
    if (needs_case_sensitive_names(s)) {
      std::printf("skipped here: %s (%s), names differing only in case\n", s.id.c_str(), s.what.c_str());
      continue;
    }
    if (needs_case_sensitive_env(s)) {
      std::printf("skipped here: %s (%s), environment names in lower case\n", s.id.c_str(), s.what.c_str());
      continue;
    }
    auto k = kept.find(s.id);
    std::string now = golden_record(s);
    if (k != kept.end() && k->second == now) continue;
    if (++differ > kShownDifferences) continue;
    ADD_FAILURE() << "scenario " << s.id << " (" << s.what << ")\n"
                  << line_at(now, 2) << "\n"
                  << (k == kept.end() ? "not in the corpus: make golden\n"
                                      : first_difference(k->second, now));
  }
  EXPECT_EQ(differ, 0) << differ << " of " << all.size() << " scenarios differ from tests/golden";
  EXPECT_EQ(kept.size(), all.size()) << "the corpus keeps records of scenarios no longer made";
}

TEST(Golden, AsShipped) { check_corpus(); }

TEST(Golden, EveryCopyThroughTheCopierThread) {
  host::set_kernel_copy(kCopierFrom);
  check_corpus();
  host::set_kernel_copy(0);
}

TEST(Golden, CopierThreadRefused) {
  host::set_kernel_copy(kCopierFrom);
  host::copier_refuse_thread(true);
  check_corpus();
  host::copier_refuse_thread(false);
  host::set_kernel_copy(0);
}

}  // namespace
}  // namespace tavo::testing
