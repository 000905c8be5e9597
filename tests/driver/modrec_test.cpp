// The work-file record and the two key forms of the selection index.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "driver/modrec.h"
#include "format/headtext.h"

namespace tavo::driver {
namespace {

// Pins the key texts and the byte layout that the work files depend on. An entry number is
// right-aligned in four places between '#' and a comma; 12345 needs a fifth and takes it from the
// trailing blanks, so the key stays at 12.
TEST(Modrec, EntryKeysAreTwelveCharactersAndNeverNames) {
  const std::pair<std::uint16_t, std::string> cases[] = {
      {0, "#   0,      "},     {7, "#   7,      "},     {1234, "#1234,      "},
      {12345, "#12345,     "}, {65535, "#65535,     "},
  };
  for (const auto& [n, key] : cases) EXPECT_EQ(entrykey(n), key) << n;
  EXPECT_EQ(namekey("alpha"), "alpha       ");
  EXPECT_EQ(namekey("abcdefghijklmn"), "abcdefghijkl");
}

// A head's stored name gives the key its text gives: up to its '#', padded with blanks;
// the sieve never turns away a key it was given, in either form.
TEST(Modrec, AStoredNameKeysAsItsTextAndPassesTheSieve) {
  const std::pair<std::string, std::string> cases[] = {
      {"alpha#zzzzzz", "alpha       "}, {"#abcdefghijk", "            "},
      {"abcdefghijkl", "abcdefghijkl"}, {"ab cd#\x01#####", "ab cd       "},
      {"abcdefghijk#", "abcdefghijk "}, {"abcd#fghijkl", "abcd        "},
      {"abcdefgh#jkl", "abcdefgh    "}, {"abcdefghi#kl", "abcdefghi   "},
  };
  KeySieve sieve;
  for (const auto& [stored, key] : cases) {
    objunit::EntryName name;
    std::copy_n(stored.begin(), name.size(), name.begin());
    const NameKey k = namekey(name);
    EXPECT_EQ(keytext(k), key) << stored;
    EXPECT_EQ(keytext(k), namekey(objunit::namestr(name))) << stored;
    sieveadd(sieve, key);
    EXPECT_TRUE(sievemay(sieve, k)) << stored;
  }
  for (std::uint16_t n = 1; n <= 2000; ++n) sieveadd(sieve, namekey("m" + std::to_string(n)));
  int passed = 0;
  for (std::uint16_t n = 1; n <= 2000; ++n) {
    EXPECT_TRUE(sievemay(sieve, namekey("m" + std::to_string(n))));
    passed += sievemay(sieve, namekey("x" + std::to_string(n)));
  }
  EXPECT_LT(passed, 100);  // a sieve that lets most names through saves no search
}

TEST(Modrec, RecordBytesAreLittleEndianWithALengthPrefixedName) {
  ModuleRec rec{0, "a.obj", 0x01020304};
  unsigned char raw[kModuleRecSize];
  encoderec(rec, raw);
  EXPECT_EQ(raw[0], 0);
  EXPECT_EQ(raw[1], 0);
  // The literal is split because \x05a would be read as the single character 0x5A.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 2), 6), std::string("\x05"
                                                                          "a.obj"));
  // The position starts at 82, leaving bytes 2 to 81 for the length byte and 79 characters.
  EXPECT_EQ(raw[82], 0x04);
  EXPECT_EQ(raw[85], 0x01);
  raw[0] = 0xFF;
  raw[1] = 0xFF;
  ModuleRec back;
  decoderec(raw, back);
  EXPECT_EQ(back.freelink, 0xFFFF);
  EXPECT_EQ(back.filename, "a.obj");
  EXPECT_EQ(back.position, 0x01020304);
}

}  // namespace
}  // namespace tavo::driver
