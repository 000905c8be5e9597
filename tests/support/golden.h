// The golden corpus: whole-run scenarios made from fixed seeds with the test builder,
// each run through the in-process entry and written down as readable text (command,
// environment, files before and after, stdout, exit code), kept in tests/golden/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/testhooks.h"

namespace tavo::testing {

// One run. Words and environment may hold "<ROOT>", the scenario's scratch directory;
// the run's current directory is "<ROOT>/cwd". File names are relative to it ("../x"
// lies beside it); a name ending in '/' is a directory.
struct GoldenScenario {
  std::string group;  // the corpus file it is kept in, tests/golden/<group>.txt
  std::string id;     // "<group>-NNN", unique
  std::string what;   // one line on what it shows
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::map<std::string, std::string> files;
  std::size_t heap = SIZE_MAX;      // the run's heap budget in bytes
  std::vector<host::Fault> faults;  // in force for the run alone
};

// Every scenario of the corpus, in a fixed order.
std::vector<GoldenScenario> golden_scenarios();

// Runs one scenario in a fresh scratch directory and gives its record, checkout-dependent
// paths replaced by <ROOT>.
std::string golden_record(const GoldenScenario& s);

// The one place where a run's text loses the scratch directory's path.
std::string golden_normalise(std::string text, const std::string& root);

// A corpus file: records back to back, each opening with "==== <id>".
std::map<std::string, std::string> golden_parse(const std::string& corpus);
// Records of one group in scenario order, as a corpus file holds them.
std::string golden_file(const std::vector<GoldenScenario>& all, const std::string& group,
                        const std::map<std::string, std::string>& records);

}  // namespace tavo::testing
