// Makes a large library for timing whole runs: `mklib FILE MIB` writes MIB mebibytes of
// data modules of 64 MiB code each (the last one smaller), named d1, d2, ...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPage = 32768;
constexpr std::uint32_t kModulePages = 2048;  // 64 MiB of code

void word(std::FILE* f, std::uint16_t w) {
  std::fputc(w >> 8, f);
  std::fputc(w & 0xFF, f);
}

void head(std::FILE* f, const std::string& name, std::uint16_t pages) {
  word(f, 44);
  word(f, pages);
  word(f, kPage);
  word(f, kPage);
  word(f, 6);
  std::string n = name + "#";
  n.resize(12, ' ');
  std::fwrite(n.data(), 1, 12, f);
  for (int i = 0; i < 11; ++i) word(f, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mklib FILE MIB\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) return 1;
  std::uint64_t pages = std::strtoull(argv[2], nullptr, 10) * (1u << 20) / kPage;
  std::vector<unsigned char> page(kPage);
  for (std::uint32_t i = 0; i < kPage; ++i) page[i] = static_cast<unsigned char>(i * 31 + 7);
  for (int m = 1; pages > 0; ++m) {
    auto n = static_cast<std::uint16_t>(pages < kModulePages ? pages : kModulePages);
    head(f, "d" + std::to_string(m), n);
    for (std::uint16_t p = 0; p < n; ++p) std::fwrite(page.data(), 1, kPage, f);
    word(f, 0);
    word(f, 0);
    pages -= n;
  }
  word(f, 0);
  return std::fclose(f) == 0 ? 0 : 1;
}
