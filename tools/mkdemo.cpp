// Writes the demo's sample files: an old library OLDLIB.P22 of a few modules (a sum
// module among them) and an object file PATCH.OBJ with a replacement and a new module.
// Heads and words go through the format library; every module carries a little code,
// externals and links.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format/coding.h"
#include "format/headtext.h"
#include "format/modformat.h"

namespace {

namespace fmt = tavo::objunit;
using Bytes = std::vector<unsigned char>;

void word(Bytes& out, std::uint16_t w) {
  out.resize(out.size() + fmt::CountBytes);
  fmt::put16be(out.data() + out.size() - fmt::CountBytes, w);
}

void bytes(Bytes& out, std::size_t n, unsigned char b) { out.insert(out.end(), n, b); }

void name(Bytes& out, const std::string& text) {
  fmt::EntryName n = fmt::entryname(text);
  out.insert(out.end(), n.begin(), n.end());
}

void head(Bytes& out, const fmt::ModuleHead& h) {
  out.resize(out.size() + static_cast<std::size_t>(fmt::headbytes(h)));
  fmt::encodehead(h, out.data() + out.size() - fmt::headbytes(h));
}

struct Module {
  std::uint16_t kind;
  std::string name;
  unsigned year, month, day, hour, minute;
  std::uint8_t major, minor;
  std::uint16_t codeBytes;
};

void module(Bytes& out, const Module& m) {
  constexpr std::uint16_t kRest = 4;  // a short descriptor rest
  fmt::ModuleHead h;
  h.descLength = fmt::HeadBytes + kRest;
  h.pageCount = 1;  // one code page, which is also the last
  h.pageLength = h.lastPageLength = m.codeBytes;
  h.kind = m.kind;
  h.name = fmt::entryname(m.name);
  for (int i = 0; i < 6; ++i) h.carried[i] = static_cast<std::uint16_t>(0x1100 + i);
  h.sourceDate = fmt::packdate(m.year, m.month, m.day);
  h.sourceTime = fmt::packtime(m.hour, m.minute);
  h.version = fmt::packversion(m.major, m.minor);
  head(out, h);
  bytes(out, kRest, 0xD0);
  for (unsigned i = 0; i < m.codeBytes; ++i) out.push_back(static_cast<unsigned char>(i * 7));
  word(out, 1);  // one external
  name(out, "io");
  word(out, 1);
  bytes(out, fmt::ReferenceBytes, 0xA1);
  word(out, 0);
  word(out, 2);  // two links
  bytes(out, 2 * fmt::LinkBytes, 0x5A);
}

void summodule(Bytes& out) {
  fmt::ModuleHead h;
  h.descLength = fmt::SumHeadBytes;
  head(out, h);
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
  word(lib, fmt::EndMark);
  Bytes obj;
  module(obj, {2, "parser", 1992, 10, 9, 14, 5, 2, 4, 320});
  module(obj, {5, "checksum", 1992, 10, 8, 10, 20, 1, 0, 40});
  word(obj, fmt::EndMark);
  if (!save("OLDLIB.P22", lib) || !save("PATCH.OBJ", obj)) {
    std::perror("mkdemo");
    return 1;
  }
  return 0;
}
