// Little-endian 16-bit words of the work files, read and written byte by byte so that
// the file form never depends on the host's byte order or struct layout.
#pragma once

#include <cstdint>

namespace tavo::keyed {

inline void putword(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>(value >> 8);
}

inline std::uint16_t getword(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace tavo::keyed
