// Makes the libraries and object files the whole-run benchmark times, and the same shapes
// as ar archives for the peers. Module n (named "m<n>") has the same bytes in every file
// made with the same shape, so a run's output can be compared across builds.
//
//   mklib lib FILE MIB COUNT            library of COUNT modules, about MIB MiB in all
//   mklib obj FILE MIB COUNT FIRST N STEP
//                                       object file of N modules m<FIRST>, m<FIRST+STEP>, ...
//                                       sized for the shape MIB/COUNT (a module number past
//                                       COUNT is a new module)
//   mklib ar FILE MIB COUNT             ar archive: members m<n>.o holding those modules
//   mklib files DIR MIB COUNT FIRST N STEP
//                                       the same modules as one file m<n>.o each
//   mklib heads FILE MIB COUNT          the byte offset of each module of the library (and
//                                       of its end word), one a line
//   mklib walk LIB HEADS                one 512-byte pread at each of those offsets: the
//                                       least a walk over the heads costs, with no parsing
//   mklib linked FILE MIB COUNT [REFS]  the library of `lib` but for its externals: REFS a
//                                       module (else as lib), naming other modules of it
//                                       where one of a higher rank is found (no cycles, the
//                                       library out of that order), for zkobj refs and order
//
// Sizes are log-normal around 18 KB (sigma 0.8), scaled so COUNT modules fill MIB MiB;
// kinds run 1..6 by module number, so a module of an object file replaces its namesake.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "format/coding.h"
#include "format/headtext.h"
#include "format/modformat.h"

namespace {

namespace fmt = tavo::objunit;

constexpr double kMedianBytes = 18000;
constexpr double kSigma = 0.8;
constexpr std::uint32_t kPage = 512;
constexpr std::size_t kPattern = 1 << 20;

std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

double unit(std::uint64_t& state) {
  state = mix(state);
  return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
}

// Unscaled size of module n: log-normal by Box-Muller from n's own random stream.
double rawsize(std::uint64_t n) {
  std::uint64_t s = n * 0x100000001B3ull;
  double z = std::sqrt(-2 * std::log(unit(s))) * std::cos(2 * M_PI * unit(s));
  return kMedianBytes * std::exp(kSigma * z);
}

struct Shape {
  double scale = 1;
  std::vector<unsigned char> pattern;
  std::uint64_t linked = 0;  // mklib linked: the module count its externals name
  unsigned refs = 0;         // mklib linked: externals a module, 0 as lib
};

Shape shape(double mib, std::uint64_t count) {
  Shape sh;
  double sum = 0;
  for (std::uint64_t n = 1; n <= count; ++n) sum += rawsize(n);
  sh.scale = mib * 1048576.0 / sum;
  sh.pattern.resize(kPattern * 2);
  std::uint64_t s = 42;
  for (auto& b : sh.pattern) b = static_cast<unsigned char>(mix(s++) >> 56);
  return sh;
}

void put(std::vector<unsigned char>& out, std::uint16_t w) {
  out.resize(out.size() + fmt::CountBytes);
  fmt::put16be(out.data() + out.size() - fmt::CountBytes, w);
}

void name(std::vector<unsigned char>& out, const std::string& text) {
  fmt::EntryName n = fmt::entryname(text);
  out.insert(out.end(), n.begin(), n.end());
}

void fill(std::vector<unsigned char>& out, const Shape& sh, std::uint64_t n, std::size_t bytes) {
  std::size_t from = mix(n) % kPattern;
  out.insert(out.end(), sh.pattern.begin() + from, sh.pattern.begin() + from + bytes);
}

// External i of module n in a linked library: a module of a higher rank (its number's
// hash), so that the references have no cycle, found in a few tries, else a name no
// module has.
std::string linkname(const Shape& sh, std::uint64_t n, unsigned i) {
  for (std::uint64_t attempt = 0; attempt < 8; ++attempt) {
    std::uint64_t k = 1 + mix(n * 131 + i * 7 + attempt) % sh.linked;
    if (mix(k) > mix(n)) return "m" + std::to_string(k);
  }
  return "x" + std::to_string(n % 977 + i);
}

// Module n: head, a short descriptor rest, the code, a few externals and links.
std::vector<unsigned char> module(const Shape& sh, std::uint64_t n) {
  std::uint64_t s = mix(n ^ 0xABCDEF);
  auto pick = [&](unsigned m) { return static_cast<std::uint16_t>(unit(s) * m); };
  std::uint16_t rest = 2 * pick(16), e = pick(4), l = pick(9);
  if (sh.refs != 0) e = static_cast<std::uint16_t>(sh.refs);
  std::vector<std::uint16_t> counts;
  std::int64_t tail = 2 * fmt::CountBytes + fmt::LinkBytes * l;  // the two counts, the links
  for (unsigned i = 0; i < 2 * e; ++i) counts.push_back(pick(5));
  for (std::uint16_t c : counts) tail += fmt::CountBytes + fmt::ReferenceBytes * c;
  tail += fmt::ExternalNameBytes * e;
  auto left = static_cast<std::int64_t>(rawsize(n) * sh.scale) - fmt::HeadBytes - rest - tail;
  auto code = static_cast<std::size_t>(std::clamp<std::int64_t>(left, 1, kPattern));
  fmt::ModuleHead h;
  h.descLength = static_cast<std::uint16_t>(fmt::HeadBytes + rest);
  h.pageCount = static_cast<std::uint16_t>(code / kPage + 1);
  h.pageLength = kPage;
  h.lastPageLength = static_cast<std::uint16_t>(code % kPage);
  h.kind = static_cast<std::uint16_t>(1 + n % 6);
  h.name = fmt::entryname("m" + std::to_string(n));
  for (int i = 0; i < 6; ++i) h.carried[i] = pick(65535);
  unsigned year = fmt::BaseYear + 126 - pick(40), month = 1 + pick(12);
  h.sourceDate = fmt::packdate(year, month, 1 + pick(28));
  unsigned hour = pick(24);
  h.sourceTime = fmt::packtime(hour, pick(60));
  unsigned major = 1 + pick(9);
  h.version = fmt::packversion(major, pick(99));
  std::vector<unsigned char> out(static_cast<std::size_t>(fmt::HeadBytes));
  fmt::encodehead(h, out.data());
  fill(out, sh, n + 7, rest + code);
  put(out, e);
  for (unsigned i = 0; i < e; ++i) {
    name(out, sh.linked != 0 ? linkname(sh, n, i) : "x" + std::to_string(n % 977 + i));
    for (int k = 0; k < 2; ++k) {
      put(out, counts[2 * i + k]);
      fill(out, sh, n + i + k, static_cast<std::size_t>(fmt::ReferenceBytes * counts[2 * i + k]));
    }
  }
  put(out, l);
  fill(out, sh, n + 3, static_cast<std::size_t>(fmt::LinkBytes * l));
  return out;
}

bool emit(std::FILE* f, const std::vector<unsigned char>& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

// An ar member header: name/, zero stamps and ids, mode 644, the size.
std::vector<unsigned char> arheader(std::uint64_t n, std::size_t size) {
  char h[61];
  std::string name = "m" + std::to_string(n) + ".o/";
  std::snprintf(h, sizeof h, "%-16s%-12d%-6d%-6d%-8d%-10zu`\n", name.c_str(), 0, 0, 0, 644, size);
  return {h, h + 60};
}

int usage() {
  std::fprintf(stderr,
               "usage: mklib lib|ar|heads FILE MIB COUNT\n"
               "       mklib obj FILE MIB COUNT FIRST N STEP\n"
               "       mklib files DIR MIB COUNT FIRST N STEP\n"
               "       mklib walk LIB HEADS\n"
               "       mklib linked FILE MIB COUNT [REFS]\n");
  return 2;
}

int heads(const std::string& path, const Shape& sh, std::uint64_t count) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return 1;
  std::uint64_t at = 0;
  for (std::uint64_t n = 1; n <= count; ++n) {
    std::fprintf(f, "%llu\n", static_cast<unsigned long long>(at));
    at += module(sh, n).size();
  }
  std::fprintf(f, "%llu\n", static_cast<unsigned long long>(at));
  return std::fclose(f) == 0 ? 0 : 1;
}

int walk(const char* lib, const char* list) {
  std::FILE* f = std::fopen(list, "r");
  int fd = ::open(lib, O_RDONLY | O_NOATIME);
  if (f == nullptr || fd < 0) return 1;
  std::vector<long long> at;
  for (long long x = 0; std::fscanf(f, "%lld", &x) == 1;) at.push_back(x);
  std::fclose(f);
  unsigned char buf[kPage];
  for (long long x : at)
    if (::pread(fd, buf, sizeof buf, x) < 0) return 1;
  return ::close(fd) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "walk") return walk(argv[2], argv[3]);
  if ((argc == 5 || argc == 6) && std::string(argv[1]) == "linked") {
    std::uint64_t count = std::strtoull(argv[4], nullptr, 10);
    Shape sh = shape(std::strtod(argv[3], nullptr), count);
    sh.linked = count;
    sh.refs = argc == 6 ? static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)) : 0;
    std::FILE* f = std::fopen(argv[2], "wb");
    if (f == nullptr) return 1;
    bool ok = true;
    for (std::uint64_t n = 1; ok && n <= count; ++n) ok = emit(f, module(sh, n));
    std::vector<unsigned char> end;
    put(end, fmt::EndMark);
    ok = ok && emit(f, end);
    return std::fclose(f) == 0 && ok ? 0 : 1;
  }
  if (argc != 5 && argc != 8) return usage();
  std::string what = argv[1], path = argv[2];
  Shape sh = shape(std::strtod(argv[3], nullptr), std::strtoull(argv[4], nullptr, 10));
  std::uint64_t first = 1, count = std::strtoull(argv[4], nullptr, 10), step = 1;
  if (argc == 8) {
    first = std::strtoull(argv[5], nullptr, 10);
    count = std::strtoull(argv[6], nullptr, 10);
    step = std::strtoull(argv[7], nullptr, 10);
  }
  if ((what == "lib" || what == "ar" || what == "heads") != (argc == 5)) return usage();
  if (what == "heads") return heads(path, sh, count);
  if (what == "files") {
    for (std::uint64_t i = 0, n = first; i < count; ++i, n += step) {
      std::FILE* f = std::fopen((path + "/m" + std::to_string(n) + ".o").c_str(), "wb");
      if (f == nullptr || !emit(f, module(sh, n)) || std::fclose(f) != 0) return 1;
    }
    return 0;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 1;
  bool ok = what != "ar" || emit(f, {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'});
  for (std::uint64_t i = 0, n = first; ok && i < count; ++i, n += step) {
    std::vector<unsigned char> m = module(sh, n);
    if (what == "ar") {
      ok = emit(f, arheader(n, m.size()));
      if (m.size() % 2 != 0) m.push_back('\n');
    }
    ok = ok && emit(f, m);
  }
  std::vector<unsigned char> end;
  put(end, fmt::EndMark);
  if (ok && what != "ar") ok = emit(f, end);
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
