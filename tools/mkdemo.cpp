// Writes the demo's sample files: an old library OLDLIB.P22 of a few modules (a sum
// module among them) and an object file PATCH.OBJ with a replacement and a new module.
// Words are big-endian; every module carries a little code, externals and links.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void word(Bytes& out, std::uint16_t w) {
  out.push_back(static_cast<unsigned char>(w >> 8));
  out.push_back(static_cast<unsigned char>(w & 0xFF));
}

struct Module {
  std::uint16_t kind;
  std::string name;
  int year, month, day, hour, minute;
  std::uint8_t major, minor;
  std::uint16_t codeBytes;
};

void module(Bytes& out, const Module& m) {
  constexpr std::uint16_t kDescLength = 48;  // head and a 4-byte descriptor rest
  word(out, kDescLength);
  word(out, 1);  // one code page ...
  word(out, m.codeBytes);
  word(out, m.codeBytes);  // ... which is also the last
  word(out, m.kind);
  std::string name = m.name.size() < 12 ? m.name + "#" : m.name;
  name.resize(12, ' ');
  out.insert(out.end(), name.begin(), name.end());
  for (int i = 0; i < 6; ++i) word(out, static_cast<std::uint16_t>(0x1100 + i));
  word(out, static_cast<std::uint16_t>(((m.year - 1900) << 9) | (m.month << 5) | m.day));
  word(out, static_cast<std::uint16_t>((m.hour << 6) | m.minute));
  word(out, static_cast<std::uint16_t>((m.major << 8) | m.minor));
  word(out, 0);
  word(out, 0);
  for (int i = 0; i < 4; ++i) out.push_back(0xD0);  // descriptor rest
  for (unsigned i = 0; i < m.codeBytes; ++i) out.push_back(static_cast<unsigned char>(i * 7));
  word(out, 1);  // one external
  std::string ext = "io#         ";
  out.insert(out.end(), ext.begin(), ext.end());
  word(out, 1);
  for (int i = 0; i < 4; ++i) out.push_back(0xA1);
  word(out, 0);
  word(out, 2);  // two links
  for (int i = 0; i < 16; ++i) out.push_back(0x5A);
}

void summodule(Bytes& out) {
  word(out, 10);
  word(out, 0);
  word(out, 0);
  word(out, 0);
  word(out, 0);
}

bool save(const char* path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main() {
  Bytes lib;
  module(lib, {1, "main", 1992, 3, 14, 9, 30, 1, 0, 120});
  module(lib, {2, "parser", 1992, 5, 2, 16, 5, 2, 3, 300});
  summodule(lib);
  module(lib, {3, "lexer", 1992, 6, 30, 11, 45, 1, 12, 200});
  module(lib, {6, "tables", 1991, 12, 1, 8, 0, 3, 5, 64});
  module(lib, {4, "printf", 1990, 1, 9, 23, 59, 10, 123, 80});
  word(lib, 0);
  Bytes obj;
  module(obj, {2, "parser", 1992, 10, 9, 14, 5, 2, 4, 320});
  module(obj, {5, "checksum", 1992, 10, 8, 10, 20, 1, 0, 40});
  word(obj, 0);
  if (!save("OLDLIB.P22", lib) || !save("PATCH.OBJ", obj)) {
    std::perror("mkdemo");
    return 1;
  }
  return 0;
}
