// The ZK9100 object module format, drawn once: the head, the sizes of a body's parts,
// and the one walk over a body, which leaves reading and moving bytes to its caller.
// Pure: nothing here calls the host, so a tool can walk files through its own reader.
//
// Object files and libraries are modules back to back from offset 0, no file header.
// Every word is 16-bit unsigned, most significant byte first. One module on file:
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
//
// The body behind the head, in file order (BodyPart names each piece):
//
//   part             size                                        BodyPart
//   ---------------  ------------------------------------------  ----------------------
//   descriptor rest  descLength - 44 (none for kind 0)           Rest
//   code             (pageCount-1)*pageLength+lastPageLength,    Code
//                    32-bit signed
//   externals        word E; E x (12-byte name, word M,           ExternalCount; then
//                    M x 4 bytes, word N, N x 4 bytes)            ExternalName, FirstCount,
//                                                                 FirstItems, SecondCount,
//                                                                 SecondItems
//   links            word L; L x 8 bytes                          LinkCount, Links
//
// A sequence ends at the physical end where a head would start, or at a descLength
// of 0 (EndMark, which also closes every library the librarian writes) or >= 32768.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace tavo::objunit {

constexpr std::uint16_t EndMark = 0;
// Default extensions of libraries and object files, tried in this order before the name
// as given.
constexpr std::string_view FirstExt = ".P22";
constexpr std::string_view SecondExt = ".T22";
constexpr std::size_t NameLength = 12;
constexpr std::uint16_t HeadWords = 22;  // word positions 0..21
constexpr std::uint16_t KindWord = 4;
constexpr std::uint16_t FirstNameWord = 5;  // positions 5..10 hold the name
constexpr std::uint16_t LastNameWord = 10;
constexpr std::uint16_t SumHeadWords = 5;  // a sum module's head: words 0..4
constexpr std::uint16_t HeadBytes = 44;
constexpr std::uint16_t SumHeadBytes = 10;
constexpr std::uint16_t FirstEndWord = 0x8000;   // descLength from here up ends a sequence
constexpr std::uint16_t WarnDescLength = 32000;  // longer descriptors draw a warning
constexpr char NameEnd = '#';

// Sizes of the body's pieces other than the rest and the code.
constexpr std::int64_t CountBytes = 2;
constexpr std::int64_t ExternalNameBytes = 12;
constexpr std::int64_t ReferenceBytes = 4;  // one item of an external's two lists
constexpr std::int64_t LinkBytes = 8;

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

// The source stamp (words 17 and 18) and the version (word 19), packed and unpacked.
// Packing keeps each field to its bits, so an out-of-range field cannot spill into the
// next; unpacking gives the fields as stored, calendar values or not.
constexpr unsigned BaseYear = 1900;
constexpr unsigned LastYear = BaseYear + 0x7F;
constexpr unsigned MaxMonth = 0x0F, MaxDay = 0x1F, MaxHour = 0x1F, MaxMinute = 0x3F;
constexpr unsigned MaxVersionPart = 0xFF;
constexpr unsigned YearShift = 9, MonthShift = 5, HourShift = 6, MajorShift = 8;

struct StampDate {
  unsigned year, month, day;
};
struct StampTime {
  unsigned hour, minute;
};

constexpr std::uint16_t packdate(unsigned year, unsigned month, unsigned day) {
  return static_cast<std::uint16_t>(((year - BaseYear) & 0x7F) << YearShift |
                                    (month & MaxMonth) << MonthShift | (day & MaxDay));
}
constexpr StampDate unpackdate(std::uint16_t date) {
  return {BaseYear + (date >> YearShift), (date >> MonthShift) & MaxMonth, date & MaxDay};
}
// Bits 15-11 of the time word play no part.
constexpr std::uint16_t packtime(unsigned hour, unsigned minute) {
  return static_cast<std::uint16_t>((hour & MaxHour) << HourShift | (minute & MaxMinute));
}
constexpr StampTime unpacktime(std::uint16_t time) {
  return {(time >> HourShift) & MaxHour, time & MaxMinute};
}
constexpr std::uint16_t packversion(unsigned major, unsigned minor) {
  return static_cast<std::uint16_t>((major & MaxVersionPart) << MajorShift |
                                    (minor & MaxVersionPart));
}
constexpr unsigned versionmajor(std::uint16_t version) { return version >> MajorShift; }
constexpr unsigned versionminor(std::uint16_t version) { return version & MaxVersionPart; }

// True when a head's first word ends the sequence instead: EndMark, or FirstEndWord and up.
constexpr bool endsequence(std::uint16_t first) {
  return first == EndMark || first >= FirstEndWord;
}
// Bytes on file of the head whose first SumHeadBytes bytes are at `bytes`: SumHeadBytes
// when its kind word says a sum module, else HeadBytes.
std::int64_t headbytesat(const unsigned char* bytes);

// The word at a position 0..4 or 11..21 (5..10 are the name).
std::uint16_t& headword(ModuleHead& head, std::uint16_t pos);
std::uint16_t headword(const ModuleHead& head, std::uint16_t pos);

// Bytes of the head on file: 10 for a sum module, else 44.
std::int64_t headbytes(const ModuleHead& head);
// The head from its bytes on file: words 0..4 from the first 10 bytes and, when the kind
// word (bytes 8-9) is not 0, the name and words 11..21 from the 44; the caller holds
// that many. Fields the bytes do not hold keep their values.
void decodehead(const unsigned char* bytes, ModuleHead& head);
// The head's headbytes(head) bytes on file, as decodehead reads them.
void encodehead(const ModuleHead& head, unsigned char* bytes);
// Bytes of the descriptor rest; 0 for a sum module, negative for a descLength below 44.
std::int64_t restlength(const ModuleHead& head);
// Bytes of the code; negative when pageCount is 0 and pageLength above lastPageLength.
std::int64_t codelength(const ModuleHead& head);

enum class BodyPart : std::uint8_t {
  Rest,
  Code,
  ExternalCount,
  ExternalName,
  FirstCount,
  FirstItems,
  SecondCount,
  SecondItems,
  LinkCount,
  Links,
};

// What a walk asks of its caller, at file offsets the walk reckons itself from where
// the body starts. Each returns false when it could not do its part; it may also stop
// the program instead, the walk holds nothing that needs unwinding.
struct BodyActions {
  // The count word of `part` at offset `at`. A copy writes it on here.
  virtual bool count(BodyPart part, std::int64_t at, std::uint16_t& word) = 0;
  // The n bytes (n >= 0, also 0) of `part` from offset `at`: copied, skipped or only
  // noted. A skip may leave its source anywhere, as long as count reads at `at`.
  virtual bool move(BodyPart part, std::int64_t at, std::int64_t n) = 0;

 protected:
  ~BodyActions() = default;
};

// The part as a report names it: "descriptor", "code", "externals table", "links table".
std::string_view partname(BodyPart part);

enum class WalkError : std::uint8_t {
  None,
  NegativeLength,  // the rest or the code has a length below 0
  PastEnd,         // a part would reach beyond the limit
  CountFailed,     // count returned false
  MoveFailed,      // move returned false
};

// The outcome of a walk: on success, `offset` is where the next module starts; on an
// error, `part` is the piece that failed and `offset` where it begins.
struct BodyWalk {
  WalkError error = WalkError::None;
  BodyPart part = BodyPart::Rest;
  std::int64_t offset = 0;
};

// Walks the body of the module whose head ends at offset `at`, part by part in file
// order: every piece goes to move, every count word to count before the pieces it
// counts. With limit >= 0 (the file's size) a part that would reach beyond it is
// refused before it is moved; count words are not checked, reading them is the
// caller's. Counts multiply into 64 bits, so no size wraps. Actions is BodyActions or a
// class derived from it: one that is final has its count and move called directly, with
// no virtual call a word.
template <class Actions>
BodyWalk walkbody(const ModuleHead& head, std::int64_t at, std::int64_t limit, Actions& actions);

// One walk in progress: where it stands and how it ended.
template <class Actions>
struct BodyWalker {
  Actions& actions;
  std::int64_t limit;
  BodyWalk result;

  bool fail(WalkError error, BodyPart part) {
    result.error = error;
    result.part = part;
    return false;
  }

  // n bytes of part at the current offset.
  bool move(BodyPart part, std::int64_t n) {
    if (n < 0) return fail(WalkError::NegativeLength, part);
    if (limit >= 0 && n > limit - result.offset) return fail(WalkError::PastEnd, part);
    if (!actions.move(part, result.offset, n)) return fail(WalkError::MoveFailed, part);
    result.offset += n;
    return true;
  }

  bool count(BodyPart part, std::uint16_t& word) {
    if (!actions.count(part, result.offset, word)) return fail(WalkError::CountFailed, part);
    result.offset += CountBytes;
    return true;
  }

  // A count word, then that many items of `size` bytes as one piece.
  bool list(BodyPart countPart, BodyPart itemsPart, std::int64_t size) {
    std::uint16_t n = 0;
    return count(countPart, n) && move(itemsPart, size * n);
  }

  bool external() {
    return move(BodyPart::ExternalName, ExternalNameBytes) &&
           list(BodyPart::FirstCount, BodyPart::FirstItems, ReferenceBytes) &&
           list(BodyPart::SecondCount, BodyPart::SecondItems, ReferenceBytes);
  }

  bool body(const ModuleHead& head) {
    if (head.kind != 0 && !move(BodyPart::Rest, restlength(head))) return false;
    if (!move(BodyPart::Code, codelength(head))) return false;
    std::uint16_t e = 0;
    if (!count(BodyPart::ExternalCount, e)) return false;
    for (std::uint32_t i = 0; i < e; ++i)
      if (!external()) return false;
    return list(BodyPart::LinkCount, BodyPart::Links, LinkBytes);
  }
};

template <class Actions>
BodyWalk walkbody(const ModuleHead& head, std::int64_t at, std::int64_t limit, Actions& actions) {
  static_assert(std::is_base_of_v<BodyActions, Actions>, "a walk's actions are BodyActions");
  BodyWalker<Actions> walk{actions, limit, BodyWalk{}};
  walk.result.offset = at;
  walk.body(head);
  return walk.result;
}

}  // namespace tavo::objunit
