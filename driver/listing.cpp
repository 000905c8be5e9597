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

std::string listmodule(std::uint16_t number, const objunit::ModuleHead& head,
                       std::string_view status) {
  Driver.LineCount++;
  std::string line;
  if (Driver.LineCount % kHeaderEvery == 0) line = "\n" + std::string(kColumnHeader) + "\n\n";
  line += objunit::rightaligned(std::to_string(number), kNumberWidth) + "  ";
  line += objunit::kindword(head.kind);
  line += objunit::namestr(head.name) + "  ";
  line += objunit::stampstr(head);
  line += versionfield(head.version);
  line += "    ";
  line += status.substr(0, kMaxStatus);
  return line + "\n";
}

}  // namespace tavo::driver
