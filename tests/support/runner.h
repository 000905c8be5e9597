// Runs the whole program in process, as a user would from a shell: words, environment
// and standard input in; exit code and everything printed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavo::testing {

struct RunResult {
  int code = 0;
  std::string out;
};

RunResult run_tavo(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const std::string& input = "", std::size_t heap_budget = SIZE_MAX);

}  // namespace tavo::testing
