// File names: DOS-style splitting, the upper-case full path shown in headers, the
// case-insensitive lookup that lets LIB-MYLIB find MYLIB.P22, and DOS time packing.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/host.h"
#include "host/internal.h"

namespace tavo::host {

namespace {

[[maybe_unused]] constexpr std::uint16_t kSourceId = kUnitHost | 0x07;
constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;

constexpr std::size_t kNameChars = 8;
constexpr std::size_t kExtChars = 4;

bool is_dir_end(char c) { return c == '\\' || c == '/' || c == ':'; }

std::vector<std::string> split_components(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(cur);
  return parts;
}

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

std::string hostpath(std::string_view name, int& err) {
  err = 0;
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty() || entry_exists(path)) return path;
  std::vector<std::string> parts = split_components(path);
  std::string resolved;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& comp = parts[i];
    std::string next = i == 0 ? comp : resolved + "/" + comp;
    if (comp.empty() || comp == "." || comp == ".." || entry_exists(next)) {
      resolved = next;
      continue;
    }
    std::string dir = i == 0 ? std::string() : (resolved.empty() ? std::string("/") : resolved);
    std::string spelled = match_entry(dir, comp, err);
    resolved = i == 0 ? spelled : resolved + "/" + spelled;
  }
  return resolved;
}

std::string fullpath(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  set_result(0);
  if (path.empty() || path[0] != '/') {
    char* cwd = sys_call<char*>(Sys::Cwd, path, nullptr, [] { return ::getcwd(nullptr, 0); });
    if (cwd == nullptr) {
      set_result(errno == ENOENT ? kPathNotFound : errno_result(errno, Op::Open));
      return std::string(name);
    }
    path = std::string(cwd) + "/" + path;  // any length
    std::free(cwd);
  }
  std::vector<std::string> kept;
  for (const std::string& comp : split_components(path)) {
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(comp);
  }
  std::string out;
  for (const std::string& comp : kept) {
    out += '/';
    out += comp;
  }
  if (out.empty()) out.push_back('/');
  if (!path.empty() && path.back() == '/' && out != "/") out += "/";
  for (char& c : out) c = ascii_upper(c);
  return out;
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

}  // namespace tavo::host
