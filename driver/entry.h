// The in-process entry: the whole program as a function of its words, environment and
// standard streams, returning the exit code. Every call starts from fresh unit state.
// `error` receives the stop line and the notes that standard output does not carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace tavo::driver {

int tavo_run(const std::vector<std::string>& args, const std::vector<std::string>& env,
             host::Handle input, host::Handle output, std::size_t heap_budget = SIZE_MAX,
             host::Handle error = host::kStandardError);

}  // namespace tavo::driver
