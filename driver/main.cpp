// The tavo program: hands the process's own words, environment and standard streams
// to the in-process entry and exits with its code.
#include <string>
#include <vector>

#include "driver/entry.h"

extern char** environ;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return tavo::driver::tavo_run(args, env, 0, 1);
}
