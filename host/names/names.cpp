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

// Bytes of a UTF-8 character that begins with lead (1 for a byte that begins none).
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// The first `chars` characters of s: a well-formed UTF-8 sequence counts as one, any
// other byte (Latin-1, say) as one of its own, so no character is split.
std::string_view first_chars(std::string_view s, std::size_t chars) {
  std::size_t at = 0;
  for (; chars > 0 && at < s.size(); --chars) {
    std::size_t n = utf8_length(static_cast<unsigned char>(s[at]));
    for (std::size_t k = 1; k < n; ++k)
      if (at + k >= s.size() || (static_cast<unsigned char>(s[at + k]) & 0xC0) != 0x80) n = 1;
    at += n;
  }
  return s.substr(0, at);
}

// The length of the UTF-8 sequence of a printable character at text[i], 0 for none: a
// C1 control steers a terminal as a C0 one does, and an overlong or non-Unicode form
// is no character.
std::size_t shown_length(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const std::size_t n = utf8_length(b);
  if (n == 1 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  const auto second = static_cast<unsigned char>(text[i + 1]);
  if (b == 0xC2 && second < 0xA0) return 0;
  if ((b == 0xE0 && second < 0xA0) || (b == 0xF0 && second < 0x90)) return 0;
  if ((b == 0xED && second >= 0xA0) || (b == 0xF4 && second >= 0x90)) return 0;
  return n;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b >= 0x80 ? shown_length(text, i) : b >= 0x20 && b < 0x7F ? 1 : 0;
    if (n > 0) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
    ++i;
  }
  return out;
}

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
  name = std::string(first_chars(base, kNameChars));
  ext = std::string(first_chars(extension, kExtChars));
}

// A year outside what DOS holds packs as its first or last moment; a leap second (60) as
// 58, the last step a DOS time can hold.
std::uint32_t pack_dostime(int year, int month, int day, int hour, int minute, int second) {
  if (year < kFirstYear) return pack_dostime(kFirstYear, 1, 1, 0, 0, 0);
  if (year > kLastYear) return pack_dostime(kLastYear, 12, 31, 23, 59, 58);
  second = std::min(second, 59);
  std::uint32_t date = static_cast<std::uint32_t>(((year - kFirstYear) << 9) | (month << 5) | day);
  std::uint32_t time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

std::string full_dir(std::string_view name) {
  Result err = 0;
  const std::string dir = host_dir(absolute_path(hostpath(name, err), err));
  std::string_view d = dir;
  const auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  while (d.size() > 1 && is_sep(d.back()) && !(d.size() == 3 && d[1] == ':')) d.remove_suffix(1);
  return d.empty() ? std::string(".") : std::string(d);
}

bool exists(std::string_view name) {
  Result err = 0;
  return entry_exists(hostpath(name, err));
}

}  // namespace tavo::host
