// The tavo program: hands the process's own words, environment and standard streams
// to the in-process entry and exits with its code; TAVO_STATS=1 adds the host layer's
// counts of system calls and bytes on standard error.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "driver/entry.h"
#include "host/host.h"

namespace {

int run(int argc, char** argv) {
  std::vector<std::string> args = tavo::host::process_words(argc, argv);
  std::vector<std::string> env = tavo::host::process_environment();
  int code =
      tavo::driver::tavo_run(args, env, tavo::host::kStandardInput, tavo::host::kStandardOutput);
  // Counts for the benchmark, on standard error so the listing stays as it is.
  if (const char* want = std::getenv("TAVO_STATS"); want != nullptr && std::string(want) == "1")
    std::fprintf(stderr, "%s\n", tavo::host::stats_line().c_str());
  return code;
}

}  // namespace

// Nothing allocates before this (no static object of the program does), so a tiny memory
// limit is a report too: memory refused inside the run is the run's own 203, outside it
// this fixed one.
int main(int argc, char** argv) {
  if (!tavo::host::keep_reserve()) return tavo::host::report_no_memory("tavo");
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return tavo::host::report_no_memory("tavo");
  }
}
