// --object: a sum module of an object file has code, externals and links, as /INSERT's
// scan reads it; list, check and list -d follow that reading, and check agrees with
// /INSERT on which object files it refuses.
#include <gtest/gtest.h>

#include "tests/support/builder.h"
#include "tests/support/runner.h"
#include "tests/zkobj/zkrun.h"

namespace tavo::testing {
namespace {

ZkModule sumwithbody() {
  ZkModule s = zk_sum().pages(1, 5, 5).external("x", 1, 0).links(1);
  s.body = true;
  return s;
}

std::string object() { return zk_file({zk(1, "a").links(1), sumwithbody(), zk(2, "b")}); }

TEST(ZkobjObject, ListsTheModulesAsTheObjectFileScanReadsThem) {
  TempDir dir;
  std::string bytes = object();
  write_file("patch.obj", bytes);
  ZkWalk walk = zk_walk(bytes, ZkForm::Object);
  ASSERT_EQ(walk.modules.size(), 3u);
  std::vector<Json> listed = jsonlines(zkobj({"list", "--json", "--object", "patch.obj"}).out);
  ASSERT_EQ(listed.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(listed[i]["offset"].num(), static_cast<long long>(walk.modules[i].begin));
    EXPECT_EQ(listed[i]["size"].num(),
              static_cast<long long>(walk.modules[i].end - walk.modules[i].begin));
  }
  EXPECT_EQ(listed[3]["end_mark"].num(), static_cast<long long>(walk.end_at));
}

TEST(ZkobjObject, DescribesSumModuleBodiesSoThatBuildGivesTheFileBack) {
  TempDir dir;
  write_file("patch.obj", object());
  ZkRun d = zkobj({"list", "-d", "--object", "patch.obj"});
  ASSERT_EQ(d.code, 0) << d.err;
  EXPECT_NE(d.out.find("\nmodule 0\nbody\ncode "), std::string::npos) << d.out;
  write_file("d.txt", d.out);
  ASSERT_EQ(zkobj({"build", "d.txt", "copy.obj"}).code, 0);
  EXPECT_EQ(read_file("copy.obj"), object());
}

TEST(ZkobjObject, CheckAgreesWithInsertOnWhichObjectFilesItRefuses) {
  std::string bytes = object();
  const std::pair<std::string, bool> files[] = {
      {bytes, false},                              // whole
      {bytes.substr(0, bytes.size() - 60), true},  // cut in the sum module's links table
  };
  for (const auto& [obj, refused] : files) {
    SCOPED_TRACE(refused);
    TempDir dir;
    write_file("old.p22", zk_file({zk(1, "main")}));
    write_file("patch.obj", obj);
    ZkRun r = zkobj({"check", "--object", "patch.obj"});
    EXPECT_EQ(r.code, refused ? 1 : 0) << r.out;
    EXPECT_EQ(r.out.find("(TAVO stops here)") != std::string::npos, refused) << r.out;
    EXPECT_EQ(run_tavo({"/INSERT", "=new", "lib-old", "patch.obj"}).code != 0, refused);
  }
}

}  // namespace
}  // namespace tavo::testing
