// Damaged copies of a good library and of a good object file, made by a seeded
// generator: on every one, check's verdict on whether TAVO stops agrees with a TAVO run
// over it (/DELETE of a library, /INSERT of an object file), and whenever list -d can
// describe it, build gives it back byte for byte.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/builder.h"
#include "tests/support/runner.h"
#include "tests/zkobj/zkrun.h"

namespace tavo::testing {
namespace {

std::string mutated(const std::string& good, std::mt19937& rng) {
  std::string b = good;
  std::uniform_int_distribution<std::size_t> at(0, b.size() - 1);
  switch (rng() % 4) {
    case 0: b.resize(at(rng)); break;                         // cut anywhere
    case 1: b[at(rng)] = static_cast<char>(rng()); break;     // one byte changed
    case 2: b[at(rng) & ~std::size_t{1}] = 0; break;          // a high byte cleared
    default: b.insert(at(rng), 1, static_cast<char>(rng()));  // one byte more
  }
  return b;
}

struct Form {
  const char* name;
  std::vector<std::string> zkobj;  // the options that read the file this way
  std::vector<std::string> tavo;   // a run that reads all of file.dat this way
};

TEST(ZkobjMutation, CheckAgreesWithTavoAndDescriptionsBuildBack) {
  ZkModule sumbody = zk_sum().pages(1, 3, 3).links(1);
  sumbody.body = true;
  std::vector<ZkModule> modules = {
      zk(1, "main").rest("ab").pages(2, 3, 1).external("io", 1, 2).links(2), zk(3, "f").links(1),
      zk(6, "d").pages(1, 7, 7)};
  const Form forms[] = {
      {"library", {}, {"/DELETE", "=new", "lib-file.dat", "nosuch"}},
      {"object file", {"--object"}, {"/INSERT", "=new", "lib-old", "file.dat"}},
  };
  std::mt19937 rng(11);
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    std::vector<ZkModule> shape = modules;
    shape.insert(shape.begin() + 1, form.zkobj.empty() ? zk_sum() : sumbody);
    std::string good = zk_file(shape);
    for (int i = 0; i < 300; ++i) {
      std::string bytes = mutated(good, rng);
      SCOPED_TRACE(i);
      TempDir dir;
      write_file("old.p22", zk_file({zk(1, "main")}));
      write_file("file.dat", bytes);
      auto args = [&](std::vector<std::string> a) {
        a.insert(a.begin() + 1, form.zkobj.begin(), form.zkobj.end());
        return a;
      };
      ZkRun c = zkobj(args({"check", "file.dat"}));
      ASSERT_NE(c.code, 2) << c.err;
      bool stops = c.out.find("(TAVO stops here)") != std::string::npos;
      RunResult t = run_tavo(form.tavo);
      EXPECT_EQ(t.code != 0, stops) << c.out << t.out;
      ZkRun d = zkobj(args({"list", "-d", "file.dat"}));
      if (d.code != 0) continue;
      write_file("d.txt", d.out);
      ASSERT_EQ(zkobj({"build", "d.txt", "back"}).code, 0);
      EXPECT_EQ(read_file("back"), bytes);
    }
  }
}

}  // namespace
}  // namespace tavo::testing
