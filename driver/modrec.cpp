// Encoding of work-data records and the forms of the selection keys.
#include "driver/modrec.h"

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

std::string entrykey(std::uint16_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), ' ');
  return (kEntryMark + digits + ",          ").substr(0, kKeyLength);
}

}  // namespace tavo::driver
