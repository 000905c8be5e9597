// make golden: runs every scenario of the corpus and writes its records over the files
// in the directory given (tests/golden), one file per group. Never part of a test run.
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tests/support/golden.h"
#include "tests/support/hostrun.h"

int main(int argc, char** argv) {
  using namespace tavo::testing;
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkgolden DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<GoldenScenario> all = golden_scenarios();
  std::map<std::string, std::string> records;
  std::set<std::string> groups;
  for (const GoldenScenario& s : all) {
    records[s.id] = golden_record(s);
    groups.insert(s.group);
  }
  // A group no longer made leaves no file behind.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".txt" && !groups.count(e.path().stem().string()))
      std::filesystem::remove(e.path());
  for (const std::string& g : groups)
    write_file(dir + "/" + g + ".txt", golden_file(all, g, records));
  std::printf("%zu scenarios in %zu files under %s\n", all.size(), groups.size(), dir.c_str());
  return 0;
}
