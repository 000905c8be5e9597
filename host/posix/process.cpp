// The process's words and environment on POSIX: as the system hands them over.
#include <string>
#include <vector>

#include "host/host.h"

extern char** environ;

namespace tavo::host {

std::vector<std::string> process_words(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::vector<std::string> process_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace tavo::host
