// Text forms of module head fields, as the listings and the index keys show them. Pure,
// like the rest of the format library: a tool may use them without the librarian.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/modformat.h"

namespace tavo::objunit {

// Text forms of head fields.
std::string namestr(const EntryName& name);
// The name as the tools write one: the text (at most NameLength characters, cut beyond),
// a NameEnd when it is shorter, blanks after that.
EntryName entryname(std::string_view text);
// The 10-character word of a module kind; empty for a kind the listing has no word for.
std::string_view kindword(std::uint16_t kind);
std::string intstr(std::int16_t value);
// yyyy.mm.dd; month and day as stored, calendar value or not.
std::string datestr(std::uint16_t date);
// hh.mm; bits 15-11 play no part.
std::string timestr(std::uint16_t time);
// The source stamp, datestr:timestr.
std::string stampstr(const ModuleHead& head);
// "major.minor" of a version word.
std::string versionstr(std::uint16_t version);

// Columns: the text with spaces in front, or after it, up to width characters (a longer
// text stays whole).
std::string rightaligned(std::string text, std::size_t width);
std::string leftaligned(std::string text, std::size_t width);

}  // namespace tavo::objunit
