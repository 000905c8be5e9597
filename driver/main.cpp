// The tavo program: hands the process's own words, environment and standard streams
// to the in-process entry and exits with its code; TAVO_STATS=1 adds the host layer's
// counts of system calls and bytes on standard error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/entry.h"
#include "host/host.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = tavo::host::process_words(argc, argv);
  std::vector<std::string> env = tavo::host::process_environment();
  int code =
      tavo::driver::tavo_run(args, env, tavo::host::kStandardInput, tavo::host::kStandardOutput);
  // Counts for the benchmark, on standard error so the listing stays as it is.
  if (const char* want = std::getenv("TAVO_STATS"); want != nullptr && std::string(want) == "1")
    std::fprintf(stderr, "%s\n", tavo::host::stats_line().c_str());
  return code;
}
