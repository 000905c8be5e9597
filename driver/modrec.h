// The records and keys of the work files: ModuleRec, the 86-byte record that says where
// an object-file module lies, the two 12-character key forms of the selection index, and
// the sizes the keyed unit is given for them.
//
// ModuleRec on file (little-endian, like every word of the work files):
//   offset  size  field
//   0       2     freelink   0 while in use; the free-list link after delrec
//   2       80    filename   length byte, then up to MaxText (79) characters
//   82      4     position   byte offset of the module's head, signed
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/modformat.h"
#include "host/host.h"

namespace tavo::driver {

// The record's fields follow from the longest name, so a change to it moves them all.
constexpr std::size_t kFilenameAt = 2;
constexpr std::size_t kPositionAt = kFilenameAt + 1 + host::MaxText;
constexpr std::uint16_t kModuleRecSize = kPositionAt + 4;
static_assert(kModuleRecSize == 86, "the record as drawn above");
constexpr std::uint16_t kKeyLength = 12;
// The selection index's pages (keys a page), page buffers and the most levels.
constexpr std::uint16_t kWorkPageSize = 26;
constexpr std::uint16_t kWorkBuffers = 28;
constexpr std::uint16_t kWorkTreeHeight = 6;

struct ModuleRec {
  std::uint16_t freelink = 0;
  std::string filename;
  std::int32_t position = 0;
};

void encoderec(const ModuleRec& rec, unsigned char* out);
void decoderec(const unsigned char* in, ModuleRec& rec);

// What the front end's walk of an object file learned of a recorded module: its head
// and the end of its bytes, so the update pass neither reads the head again nor walks
// the body. Kept in memory beside the record, not on file.
struct KeptModule {
  objunit::ModuleHead head{};
  std::int64_t end = 0;   // where the module's bytes end in its object file
  bool contents = false;  // bytes beyond the head and the count words
};

// A module name padded with spaces to 12 characters (cut to 12 first).
std::string namekey(std::string_view name);
// The key of a name as a head stores it (up to its '#'), namekey(namestr(name)) without a
// string made: a walk forms one a module.
using NameKey = std::array<char, kKeyLength>;
NameKey namekey(const objunit::EntryName& name);
inline std::string_view keytext(const NameKey& key) { return {key.data(), key.size()}; }
// The first character of an entry-number key.
constexpr char kEntryMark = '#';
// kEntryMark, the number right-aligned in four, ",          ", cut to 12.
std::string entrykey(std::uint16_t number);

// Every key put into the selection index leaves two bits here: a key whose bits are not
// both set was never put there, and the walk looks for it no further than this.
struct KeySieve {
  std::array<std::uint64_t, 512> bits{};
};
void sieveadd(KeySieve& sieve, std::string_view key);
bool sievemay(const KeySieve& sieve, std::string_view key);
bool sievemay(const KeySieve& sieve, const NameKey& key);

}  // namespace tavo::driver
