// The zkobj program: the process's words to the in-process entry, its code as the exit
// code. ZKOBJ_STATS=1 adds what the run read to standard error, for the benchmarks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "host/host.h"
#include "zkobj/source.h"
#include "zkobj/zkobj.h"

namespace {

int run(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args = tavo::host::process_words(argc, argv);
  int code = tavo::zkobj::zkobj_run(args, std::cout, std::cerr);
  std::cout.flush();
  const char* stats = std::getenv("ZKOBJ_STATS");
  if (stats != nullptr && std::strcmp(stats, "1") == 0)
    std::cerr << "zkobj: " << tavo::zkobj::Reads.reads << " reads, " << tavo::zkobj::Reads.bytes
              << " bytes read\n";
  return code;
}

// Standard error is unbuffered: the line takes no memory.
int no_memory() {
  std::fputs("zkobj: not enough memory\n", stderr);
  return tavo::zkobj::kExitTrouble;
}

}  // namespace

// Memory refused inside a command is that command's report (zkobj_run); outside one,
// before the words are even read, this line.
int main(int argc, char** argv) {
  if (!tavo::host::keep_reserve()) return no_memory();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return no_memory();
  }
}
