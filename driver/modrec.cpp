// Encoding of work-data records and the forms of the selection keys.
#include "driver/modrec.h"

#include <cstring>

namespace tavo::driver {

namespace {

constexpr std::size_t kNameRoom = 79;
constexpr std::size_t kFilenameAt = 2;
constexpr std::size_t kPositionAt = 82;

}  // namespace

void encoderec(const ModuleRec& rec, unsigned char* out) {
  std::memset(out, 0, kModuleRecSize);
  out[0] = static_cast<unsigned char>(rec.freelink & 0xFF);
  out[1] = static_cast<unsigned char>(rec.freelink >> 8);
  std::size_t n = std::min(rec.filename.size(), kNameRoom);
  out[kFilenameAt] = static_cast<unsigned char>(n);
  std::memcpy(out + kFilenameAt + 1, rec.filename.data(), n);
  auto pos = static_cast<std::uint32_t>(rec.position);
  for (int i = 0; i < 4; ++i) out[kPositionAt + i] = static_cast<unsigned char>(pos >> (8 * i));
}

void decoderec(const unsigned char* in, ModuleRec& rec) {
  rec.freelink = static_cast<std::uint16_t>(in[0] | (in[1] << 8));
  std::size_t n = std::min<std::size_t>(in[kFilenameAt], kNameRoom);
  rec.filename.assign(reinterpret_cast<const char*>(in + kFilenameAt + 1), n);
  std::uint32_t pos = 0;
  for (int i = 3; i >= 0; --i) pos = (pos << 8) | in[kPositionAt + i];
  rec.position = static_cast<std::int32_t>(pos);
}

std::string namekey(std::string_view name) {
  std::string key(name.substr(0, kKeyLength));
  key.resize(kKeyLength, ' ');
  return key;
}

std::string entrykey(std::uint16_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), ' ');
  return ("#" + digits + ",          ").substr(0, kKeyLength);
}

}  // namespace tavo::driver
