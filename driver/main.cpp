// The tavo program: hands the process's own words, environment and standard streams
// to the in-process entry and exits with its code; TAVO_STATS=1 adds the host layer's
// counts of system calls and bytes on standard error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/entry.h"
#include "host/host.h"

extern char** environ;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  int code = tavo::driver::tavo_run(args, env, tavo::host::kStandardInput, tavo::host::kStandardOutput);
  // Counts for the benchmark, on standard error so the listing stays as it is.
  if (const char* want = std::getenv("TAVO_STATS"); want != nullptr && std::string(want) == "1")
    std::fprintf(stderr, "%s\n", tavo::host::stats_line().c_str());
  return code;
}
