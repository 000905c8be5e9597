// The raise sites' places: each site has one, no two share one, so a report's "called
// from" names one site alone. That each site is raised at one spot only is checked over
// the sources (ctest -L sites).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "host/codes.h"

namespace tavo::host {
namespace {

TEST(Sites, EverySiteHasOnePlaceOfItsOwn) {
  std::map<int, int> entries;
  std::map<std::pair<int, int>, std::string> places;
  std::set<std::string_view> names;
  for (const SiteEntry& e : site_table()) {
    ++entries[static_cast<int>(e.site)];
    EXPECT_TRUE(names.insert(e.name).second) << e.name << " named twice";
    EXPECT_FALSE(e.place.seg == 0 && e.place.ofs == 0) << e.name << " has no place";
    auto [at, fresh] = places.emplace(std::pair{e.place.seg, e.place.ofs}, std::string(e.name));
    EXPECT_TRUE(fresh) << e.name << " shares its place with " << at->second;
  }
  for (int s = 0; s < static_cast<int>(Site::Count); ++s)
    EXPECT_EQ(entries[s], 1) << "Site number " << s << " is in the table " << entries[s] << " times";
}

}  // namespace
}  // namespace tavo::host
