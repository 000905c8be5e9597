// Encoding of work-data records and the forms of the selection keys.
#include "driver/modrec.h"

#include <algorithm>
#include <cstring>

#include "format/coding.h"
#include "host/host.h"

namespace tavo::driver {

void encoderec(const ModuleRec& rec, unsigned char* out) {
  // Clears the whole record first, so the bytes after a short name are zero and not whatever the
  // caller's buffer held.
  std::memset(out, 0, kModuleRecSize);
  objunit::put16le(out, rec.freelink);
  std::size_t n = std::min(rec.filename.size(), host::MaxText);
  out[kFilenameAt] = static_cast<unsigned char>(n);
  std::memcpy(out + kFilenameAt + 1, rec.filename.data(), n);
  objunit::put32le(out + kPositionAt, static_cast<std::uint32_t>(rec.position));
}

void decoderec(const unsigned char* in, ModuleRec& rec) {
  rec.freelink = objunit::get16le(in);
  // A length byte above 79 is held to 79, so the copy ends before the position field at byte 82.
  std::size_t n = std::min<std::size_t>(in[kFilenameAt], host::MaxText);
  rec.filename.assign(reinterpret_cast<const char*>(in + kFilenameAt + 1), n);
  rec.position = static_cast<std::int32_t>(objunit::get32le(in + kPositionAt));
}

std::string namekey(std::string_view name) {
  std::string key(name.substr(0, kKeyLength));
  key.resize(kKeyLength, ' ');
  return key;
}

// Stops at the end mark or after 12 characters; the spaces filled in beforehand make the result
// equal to the key padded from text.
NameKey namekey(const objunit::EntryName& name) {
  static_assert(kKeyLength == objunit::NameLength, "a name fills a key");
  NameKey key;
  key.fill(' ');
  for (std::size_t i = 0; i < kKeyLength && name[i] != objunit::NameEnd; ++i) key[i] = name[i];
  return key;
}

namespace {

// A multiply-and-shift mix of the key's words; its low and high halves pick the two bits.
std::uint64_t keyhash(const NameKey& key) {
  const auto* at = reinterpret_cast<const unsigned char*>(key.data());
  // The first eight characters form one word for the multiply; the last four are mixed in after
  // it.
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

// Takes the low 15 bits of each half of the hash as a bit number below 32768; bit 130, for
// example, is bit 2 of word 2. The two may coincide.
void sieveadd(KeySieve& sieve, std::string_view key) {
  const std::uint64_t h = keyhash(sievekey(key));
  for (std::uint64_t bit : {h % kSieveBits, (h >> 32) % kSieveBits})
    sieve.bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

// False is certain, true only a maybe: other keys can have set both bits, and a key deleted from
// the index leaves its bits set.
bool sievemay(const KeySieve& sieve, const NameKey& key) {
  const std::uint64_t h = keyhash(key);
  return sievebit(sieve, h % kSieveBits) && sievebit(sieve, (h >> 32) % kSieveBits);
}

bool sievemay(const KeySieve& sieve, std::string_view key) {
  return sievemay(sieve, sievekey(key));
}

// Number 7 gives "#   7," and six spaces; 65535 fills five places, so "#65535," is followed by
// five.
std::string entrykey(std::uint16_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), ' ');
  return (kEntryMark + digits + ",          ").substr(0, kKeyLength);
}

}  // namespace tavo::driver
