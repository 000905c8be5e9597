// The records and keys of the work files: ModuleRec, the 86-byte record that says where
// an object-file module lies, and the two 12-character key forms of the selection index.
//
// ModuleRec on file (little-endian, like every word of the work files):
//   offset  size  field
//   0       2     freelink   0 while in use; the free-list link after delrec
//   2       80    filename   length byte, then up to 79 characters
//   82      4     position   byte offset of the module's head, signed
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objunit/modformat.h"

namespace tavo::driver {

constexpr std::uint16_t kModuleRecSize = 86;
constexpr std::uint16_t kKeyLength = 12;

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
// The first character of an entry-number key.
constexpr char kEntryMark = '#';
// kEntryMark, the number right-aligned in four, ",          ", cut to 12.
std::string entrykey(std::uint16_t number);

}  // namespace tavo::driver
