// Encoding of work-data records and the forms of the selection keys.
#include "driver/modrec.h"

#include <algorithm>
#include <cstring>

#include "format/coding.h"
#include "host/host.h"

namespace tavo::driver {

void encoderec(const ModuleRec& rec, unsigned char* out) {
  std::memset(out, 0, kModuleRecSize);
  objunit::put16le(out, rec.freelink);
  std::size_t n = std::min(rec.filename.size(), host::MaxText);
  out[kFilenameAt] = static_cast<unsigned char>(n);
  std::memcpy(out + kFilenameAt + 1, rec.filename.data(), n);
  objunit::put32le(out + kPositionAt, static_cast<std::uint32_t>(rec.position));
}

void decoderec(const unsigned char* in, ModuleRec& rec) {
  rec.freelink = objunit::get16le(in);
  std::size_t n = std::min<std::size_t>(in[kFilenameAt], host::MaxText);
  rec.filename.assign(reinterpret_cast<const char*>(in + kFilenameAt + 1), n);
  rec.position = static_cast<std::int32_t>(objunit::get32le(in + kPositionAt));
}

std::string namekey(std::string_view name) {
  std::string key(name.substr(0, kKeyLength));
  key.resize(kKeyLength, ' ');
  return key;
}

namespace {

// The first `kept` bytes of a little-endian word, the rest blanks.
std::uint64_t blanked(std::uint64_t word, std::size_t kept, std::size_t bytes) {
  const std::uint64_t mask = kept >= bytes ? ~std::uint64_t{0} : (std::uint64_t{1} << 8 * kept) - 1;
  return (word & mask) | (0x2020202020202020ull & ~mask);
}

}  // namespace

// In a word of eight bytes and one of four, each written whole: the sieve reads them so
// right after.
NameKey namekey(const objunit::EntryName& name) {
  static_assert(kKeyLength == objunit::NameLength && kKeyLength == 12, "8 and 4 bytes");
  std::size_t end = 0;
  while (end < kKeyLength && name[end] != objunit::NameEnd) ++end;
  const auto* in = reinterpret_cast<const unsigned char*>(name.data());
  const std::uint64_t lo =
      blanked(objunit::get32le(in) | std::uint64_t{objunit::get32le(in + 4)} << 32, end, 8);
  const std::uint64_t hi = blanked(objunit::get32le(in + 8), end > 8 ? end - 8 : 0, 4);
  NameKey key;
  auto* out = reinterpret_cast<unsigned char*>(key.data());
  objunit::put32le(out, static_cast<std::uint32_t>(lo));
  objunit::put32le(out + 4, static_cast<std::uint32_t>(lo >> 32));
  objunit::put32le(out + 8, static_cast<std::uint32_t>(hi));
  return key;
}

namespace {

// A multiply-and-shift mix of the key's words; its low and high halves pick the two bits.
std::uint64_t keyhash(const NameKey& key) {
  const auto* at = reinterpret_cast<const unsigned char*>(key.data());
  std::uint64_t h = (objunit::get32le(at) | std::uint64_t{objunit::get32le(at + 4)} << 32) *
                    0x9E3779B97F4A7C15ull;
  h ^= objunit::get32le(at + 8);
  h ^= h >> 32;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 29;
  return h;
}

// Any key as the sieve takes it: in 12 characters, cut or padded with spaces.
NameKey sievekey(std::string_view text) {
  NameKey key;
  key.fill(' ');
  text = text.substr(0, kKeyLength);
  std::copy(text.begin(), text.end(), key.begin());
  return key;
}

constexpr std::uint64_t kSieveBits = 512 * 64;

bool sievebit(const KeySieve& sieve, std::uint64_t bit) {
  return (sieve.bits[bit / 64 % 512] >> (bit % 64) & 1) != 0;
}

}  // namespace

void sieveadd(KeySieve& sieve, std::string_view key) {
  const std::uint64_t h = keyhash(sievekey(key));
  for (std::uint64_t bit : {h % kSieveBits, (h >> 32) % kSieveBits})
    sieve.bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

bool sievemay(const KeySieve& sieve, const NameKey& key) {
  const std::uint64_t h = keyhash(key);
  return sievebit(sieve, h % kSieveBits) && sievebit(sieve, (h >> 32) % kSieveBits);
}

bool sievemay(const KeySieve& sieve, std::string_view key) {
  return sievemay(sieve, sievekey(key));
}

std::string entrykey(std::uint16_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), ' ');
  return (kEntryMark + digits + ",          ").substr(0, kKeyLength);
}

}  // namespace tavo::driver
