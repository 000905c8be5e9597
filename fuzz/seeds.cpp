// Writes the fuzz target's seed corpus into the directory named by its argument: runs
// of each operation on libraries and object files made with the test builder.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/builder.h"
#include "tests/support/hostrun.h"
#include "tests/support/wholerun.h"

using namespace tavo::testing;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus directory>\n");
    return 2;
  }
  const ZkModule a = zk(1, "alpha").pages(1, 0, 4).external("puts", 2, 1).links(2);
  const ZkModule b = zk(2, "beta").pages(3, 16, 6).rest("desc");
  const ZkModule c = zk(3, "gamma").pages(1, 0, 9).links(1);
  const ZkModule d = zk(4, "delta").pages(1, 0, 5).external("exit", 1, 0);
  const ZkModule b2 = zk(2, "beta").pages(2, 8, 3).release(2);
  const std::string lib = zk_file({a, zk_sum(), b, c});
  const std::string obj = zk_file({b2, d, zk(0, "sum"), zk(3, "alpha")});
  const std::vector<SplitInput> seeds = {
      {lib, "", "/delete =new alpha entry-3"},
      {lib, "", "/delete =new-.. entry-1 entry-2 gamma nothere"},
      {lib, obj, "/insert =new x.obj"},
      {lib, obj, "/insert =new x.obj x.obj lib-oldlib.p22"},
      {lib, "", "/extract =new beta gamma"},
      {lib, "", "/extract =out beta nothere entry-1"},
      {zk_file({}), obj, "/insert x.obj"},
      {zk_file({a, a, zk(6, "dup").pages(2, 4, 1)}), "", "/extract =e alpha entry-2 dup"},
      {lib, obj, "sourcepath-. /insert =n x.obj paramin-p.txt"},
      {lib.substr(0, lib.size() - 7), obj.substr(0, 50), "/delete =cut beta"},
      {lib, obj, "HELP"},
  };
  for (std::size_t i = 0; i < seeds.size(); ++i)
    write_file(std::string(argv[1]) + "/seed" + std::to_string(i), join_input(seeds[i]));
  return 0;
}
