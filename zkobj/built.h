// The file build makes, held as the bytes its description gives and the lengths of the
// runs of zeros it leaves to build (code, tables, descriptor room), so that memory
// follows the description and not the file; and its way out to OUT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tavo::zkobj {

// The most a built file may hold.
constexpr std::uint64_t kMaxBuilt = std::uint64_t{4} << 30;

struct Built {
  std::vector<unsigned char> bytes;
  // (at, n): n zeros stand after the first `at` bytes, in order.
  std::vector<std::pair<std::size_t, std::uint64_t>> zeros;
  std::uint64_t total = 0;
};

// False, nothing added, when the n bytes would take the file past kMaxBuilt.
bool room(const Built& b, std::uint64_t n);
// Adds bytes or zeros; the caller has checked the room.
void put(Built& b, const unsigned char* bytes, std::size_t n);
void putzeros(Built& b, std::uint64_t n);

// Writes the file to a standard stream; false when the stream refuses it.
bool tostream(const Built& b, std::ostream& out);
// Writes it through a device or pipe that OUT is, or into a new file that replaces a
// regular OUT (or takes its name) once complete, leaving nothing of it on failure (why
// says what failed). A regular file that is standard input is refused, whatever it is
// called: replacing a name that leads there (/dev/stdin) would replace the system's link.
bool writeout(const std::string& path, const Built& b, std::string& why);

}  // namespace tavo::zkobj
