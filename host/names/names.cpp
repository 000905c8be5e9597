// File names the DOS way, whatever the system: the split into directory, name and
// extension, and DOS time packing.
#include <algorithm>
#include <string>

#include "host/system.h"

namespace tavo::host {

namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;

constexpr std::size_t kNameChars = 8;
constexpr std::size_t kExtChars = 4;

bool is_dir_end(char c) { return c == '\\' || c == '/' || c == ':'; }

}  // namespace

void splitname(std::string_view path, std::string& dir, std::string& name, std::string& ext) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size(); ++i)
    if (is_dir_end(path[i])) cut = i + 1;
  dir = std::string(path.substr(0, cut));
  std::string_view rest = path.substr(cut);
  std::size_t dot = rest.find('.');
  std::string_view base = dot == std::string_view::npos ? rest : rest.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : rest.substr(dot);
  name = std::string(base.substr(0, kNameChars));
  ext = std::string(extension.substr(0, kExtChars));
}

// A leap second (60) is packed as 58, the last step a DOS time can hold.
std::uint32_t pack_dostime(int year, int month, int day, int hour, int minute, int second) {
  if (year < kFirstYear) {
    year = kFirstYear;
    month = 1;
    day = 1;
    hour = 0;
    minute = 0;
    second = 0;
  } else if (year > kLastYear) {
    year = kLastYear;
    month = 12;
    day = 31;
    hour = 23;
    minute = 59;
    second = 58;
  }
  second = std::min(second, 59);
  std::uint32_t date = static_cast<std::uint32_t>(((year - kFirstYear) << 9) | (month << 5) | day);
  std::uint32_t time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

bool exists(std::string_view name) {
  Result err = 0;
  return entry_exists(hostpath(name, err));
}

}  // namespace tavo::host
