// Names beyond ASCII on Windows: the words of a run reach the file system in UTF-16 as
// they were typed, for the files it reads and the library it makes.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/driver/librarian.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

const ZkModule A = zk(1, "alpha").pages(1, 0, 4);
const ZkModule B = zk(2, "beta").pages(2, 8, 6);

std::string utf8(const std::u8string& s) { return std::string(s.begin(), s.end()); }

using Names = Librarian;

TEST_F(Names, WordsBeyondAsciiReachTheFileSystemUnchanged) {
  library("OLDLIB.P22", {A});
  {
    std::ofstream out(fs::path(u8"pätch.obj"), std::ios::binary);
    out << zk_file({B});
  }
  RunResult r = run_tavo({"/insert", utf8(u8"=nëw"), utf8(u8"pätch.obj")});
  EXPECT_EQ(r.code, 0) << r.out;
  std::ifstream made(fs::path(u8"nëw.P22"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(made), {}), zk_file({A, B}));
}

}  // namespace
}  // namespace tavo::testing
