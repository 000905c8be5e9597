// The one byte codec: 16- and 32-bit words in little-endian order (the work files) and
// big-endian order (object files and libraries), put and got byte by byte so that a
// file form never depends on the host's byte order or struct layout. Header only and
// free of host calls, so every layer, and tools outside the program, may include it.
#pragma once

#include <cstdint>

namespace tavo::objunit {

inline void put16le(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>(value >> 8);
}

inline std::uint16_t get16le(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

inline void put16be(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value >> 8);
  at[1] = static_cast<unsigned char>(value & 0xFF);
}

inline std::uint16_t get16be(const unsigned char* at) {
  return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

inline void put32le(unsigned char* at, std::uint32_t value) {
  put16le(at, static_cast<std::uint16_t>(value & 0xFFFF));
  put16le(at + 2, static_cast<std::uint16_t>(value >> 16));
}

inline std::uint32_t get32le(const unsigned char* at) {
  return get16le(at) | (std::uint32_t{get16le(at + 2)} << 16);
}

inline void put32be(unsigned char* at, std::uint32_t value) {
  put16be(at, static_cast<std::uint16_t>(value >> 16));
  put16be(at + 2, static_cast<std::uint16_t>(value & 0xFFFF));
}

inline std::uint32_t get32be(const unsigned char* at) {
  return (std::uint32_t{get16be(at)} << 16) | get16be(at + 2);
}

}  // namespace tavo::objunit
