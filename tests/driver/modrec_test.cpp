// The work-file record and the two key forms of the selection index.
#include <gtest/gtest.h>

#include <string>

#include "driver/modrec.h"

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
