// Writes the fuzz target's seed corpus into the directory named by its argument: runs
// of each operation on libraries and object files made with the test builder.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/hostrun.h"
#include "tests/support/wholerun.h"

using namespace tavo::testing;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus directory>\n");
    return 2;
  }
  const std::vector<SplitInput> seeds = fuzz_seeds();
  for (std::size_t i = 0; i < seeds.size(); ++i)
    write_file(std::string(argv[1]) + "/seed" + std::to_string(i), join_input(seeds[i]));
  return 0;
}
