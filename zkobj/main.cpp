// The zkobj program: the process's words to the in-process entry, its code as the exit code.
#include <iostream>
#include <string>
#include <vector>

#include "zkobj/zkobj.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = tavo::zkobj::zkobj_run(args, std::cout, std::cerr);
  std::cout.flush();
  return code;
}
