// ZK9100 object modules: the head of a module and the word and name transfers through
// which every head, count and name of an object file or library passes, plus the text
// forms of head fields that the listing shows.
//
// Object files and libraries are modules back to back from offset 0, no file header.
// Every word is 16-bit unsigned, most significant byte first; only readint and
// writeint convert. One module on file:
//
//   offset  size  word   field           meaning
//   ------  ----  -----  --------------  -----------------------------------------------
//        0     2  0      descLength      head + descriptor rest in bytes, 1..32767;
//                                        0 or 32768 and up: the sequence ends here
//        2     2  1      pageCount       code pages
//        4     2  2      pageLength      bytes of each full page
//        6     2  3      lastPageLength  bytes of the last page
//        8     2  4      kind            0 sum (head ends here, 10 bytes), 1 program,
//                                        2/4 procedure, 3/5 function, 6 data
//       10    12  5-10   name            raw bytes; shorter names end at a '#'
//       22    12  11-16  carried         six words passed on unchanged
//       34     2  17     sourceDate      bits 15-9 year-1900, 8-5 month, 4-0 day
//       36     2  18     sourceTime      bits 10-6 hour, 5-0 minute
//       38     2  19     version         high byte major, low byte minor
//       40     4  20-21  trailer         two words passed on unchanged
//       44     descLength-44             descriptor rest (not for kind 0)
//        .     (pageCount-1)*pageLength+lastPageLength   code, 32-bit signed
//        .     2 + sum of externals      word E; E x (12-byte name, word M, M x 4 bytes,
//                                        word N, N x 4 bytes)
//        .     2 + 8 x L                 word L; L x 8 bytes of links
//
// A sequence ends at the physical end where a head would start, or at a descLength
// of 0 (EndMark, which also closes every library the librarian writes) or >= 32768.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "objunit/tavounit.h"

namespace tavo::objunit {

constexpr std::uint16_t EndMark = 0;
constexpr std::size_t NameLength = 12;
constexpr std::uint16_t HeadWords = 22;     // word positions 0..21
constexpr std::uint16_t FirstNameWord = 5;  // positions 5..10 hold the name
constexpr std::uint16_t LastNameWord = 10;
constexpr std::uint16_t SumHeadWords = 5;  // a sum module's head: words 0..4
constexpr std::uint16_t HeadBytes = 44;
constexpr std::uint16_t SumHeadBytes = 10;
constexpr std::uint16_t FirstEndWord = 0x8000;   // descLength from here up ends a sequence
constexpr std::uint16_t WarnDescLength = 32000;  // longer descriptors draw a warning
constexpr char NameEnd = '#';

using EntryName = std::array<char, NameLength>;

// A module head in host order. Words 11..16 and 20..21 mean nothing to the librarian
// and are only carried.
struct ModuleHead {
  std::uint16_t descLength = 0;      // 0
  std::uint16_t pageCount = 0;       // 1
  std::uint16_t pageLength = 0;      // 2
  std::uint16_t lastPageLength = 0;  // 3
  std::uint16_t kind = 0;            // 4
  EntryName name{};                  // 5..10
  std::uint16_t carried[6] = {};     // 11..16
  std::uint16_t sourceDate = 0;      // 17
  std::uint16_t sourceTime = 0;      // 18
  std::uint16_t version = 0;         // 19
  std::uint16_t trailer[2] = {};     // 20..21
};

// The word at a position 0..4 or 11..21 (5..10 are the name).
std::uint16_t& headword(ModuleHead& head, std::uint16_t pos);
std::uint16_t headword(const ModuleHead& head, std::uint16_t pos);

// Record transfers. Each checks the host transfer with checkio (a failed one reports
// and stops); a short read stops with run-time error 100, a short write with 101.
void readint(ByteFile& file, std::uint16_t& word);
void writeint(ByteFile& file, std::uint16_t word);
void readname(ByteFile& file, EntryName& name);
void writename(ByteFile& file, const EntryName& name);
// Reads the next head; descLength is EndMark at the end of the sequence.
void inhead(ByteFile& file, ModuleHead& head);
// Writes exactly the bytes inhead read for this head (10 for kind 0, else 44).
void writehead(ByteFile& file, const ModuleHead& head);

// Text forms of head fields.
std::string namestr(const EntryName& name);
// The 10-character word of a module kind; empty for a kind the listing has no word for.
std::string_view kindword(std::uint16_t kind);
std::string intstr(std::int16_t value);
std::string datestr(std::uint16_t date);
std::string timestr(std::uint16_t time);

}  // namespace tavo::objunit
