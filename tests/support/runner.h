// Runs the whole program in process, as a user would from a shell: words, environment
// and standard input in; exit code and everything printed on each standard stream out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavo::testing {

struct RunResult {
  int code = 0;
  std::string out;
  std::string err;  // standard error: the stop line and notes
};

RunResult run_tavo(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const std::string& input = "", std::size_t heap_budget = SIZE_MAX);

}  // namespace tavo::testing
