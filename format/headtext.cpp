// Text forms of module head fields as the listing and the index keys show them: the
// entry name up to its '#', plain decimal numbers, packed DOS dates and times.
#include <algorithm>
#include <iterator>

#include "format/headtext.h"

namespace tavo::objunit {

namespace {

// Two digits, with a leading "0" below 10; larger values are shown whole.
std::string twodigits(unsigned value) { return (value < 10 ? "0" : "") + std::to_string(value); }

}  // namespace

std::string namestr(const EntryName& name) {
  return std::string(name.begin(), std::find(name.begin(), name.end(), NameEnd));
}

EntryName entryname(std::string_view text) {
  EntryName name;
  name.fill(' ');
  text = text.substr(0, NameLength);
  std::copy(text.begin(), text.end(), name.begin());
  if (text.size() < NameLength) name[text.size()] = NameEnd;
  return name;
}

std::string_view kindword(std::uint16_t kind) {
  static constexpr std::string_view kWords[] = {"SUM       ", "PROGRAM   ", "PROCEDURE ",
                                                "FUNCTION  ", "PROCEDURE ", "FUNCTION  ",
                                                "DATA      "};
  return kind < std::size(kWords) ? kWords[kind] : std::string_view();
}

std::string intstr(std::int16_t value) { return std::to_string(value); }

std::string datestr(std::uint16_t date) {
  StampDate d = unpackdate(date);
  return std::to_string(d.year) + "." + twodigits(d.month) + "." + twodigits(d.day);
}

std::string timestr(std::uint16_t time) {
  StampTime t = unpacktime(time);
  return twodigits(t.hour) + "." + twodigits(t.minute);
}

std::string stampstr(const ModuleHead& head) {
  return datestr(head.sourceDate) + ":" + timestr(head.sourceTime);
}

std::string versionstr(std::uint16_t version) {
  return std::to_string(versionmajor(version)) + "." + std::to_string(versionminor(version));
}

std::string rightaligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string leftaligned(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace tavo::objunit
