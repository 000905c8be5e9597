// The names Windows gives to its devices in every directory (NUL, CON, COM1, ...), with
// or without an extension, and the device namespace itself: a file made under one of
// them would be written to the device. Decided here from the name alone, so that it is
// the same answer on every system and can be shown anywhere.
#include <array>
#include <string>

#include "host/internal.h"

namespace tavo::host {

namespace {

constexpr std::array<std::string_view, 6> kDevices = {"NUL", "CON", "PRN", "AUX", "CONIN$",
                                                     "CONOUT$"};

bool numbered(std::string_view base) {
  if (base.size() != 4 || base[3] < '1' || base[3] > '9') return false;
  std::string stem(base.substr(0, 3));
  for (char& c : stem) c = ascii_upper(c);
  return stem == "COM" || stem == "LPT";
}

}  // namespace

bool device_name(std::string_view path) {
  if (path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
      (path[2] == '.' || path[2] == '?') && (path[3] == '\\' || path[3] == '/'))
    return path[2] == '.';  // \\.\ reaches devices and pipes; \\?\ only lifts the length limit
  std::size_t cut = path.find_last_of("\\/:");
  std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
  std::string_view base = last.substr(0, last.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);  // "NUL .txt" is NUL
  if (numbered(base)) return true;
  std::string upper(base);
  for (char& c : upper) c = ascii_upper(c);
  for (std::string_view d : kDevices)
    if (upper == d) return true;
  return false;
}

}  // namespace tavo::host
