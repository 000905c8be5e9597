// The listing line: number, kind, name, source stamp, version and status in the
// columns of kColumnHeader (for a 12-character name; shorter names pull the rest left).
#include "driver/listing.h"

#include "driver/driver.h"

namespace tavo::driver {

namespace {

constexpr std::size_t kNumberWidth = 8;
constexpr std::size_t kMajorWidth = 4;
constexpr std::size_t kMinorField = 4;
constexpr std::size_t kMaxStatus = 12;

// Major number right-aligned in 4, then ".minor" padded or cut to exactly 4.
std::string versionfield(std::uint16_t version) {
  std::string major =
      objunit::rightaligned(std::to_string(objunit::versionmajor(version)), kMajorWidth);
  std::string minor = "." + std::to_string(objunit::versionminor(version)) + "   ";
  return major + minor.substr(0, kMinorField);
}

}  // namespace

void listmodule(std::uint16_t number, const objunit::ModuleHead& head, std::string_view status) {
  Driver.LineCount++;
  if (Driver.LineCount % kHeaderEvery == 0) {
    host::con_writeln();
    host::con_writeln(kColumnHeader);
    host::con_writeln();
  }
  std::string line = objunit::rightaligned(std::to_string(number), kNumberWidth) + "  ";
  line += objunit::kindword(head.kind);
  line += objunit::namestr(head.name) + "  ";
  line += objunit::stampstr(head);
  line += versionfield(head.version);
  line += "    ";
  line += status.substr(0, kMaxStatus);
  host::con_writeln(line);
}

}  // namespace tavo::driver
