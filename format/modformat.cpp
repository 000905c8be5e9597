// The module format's own arithmetic: head words by position, the sizes of a body's
// parts, and the one walk over a body that every reader and copier of modules uses.
#include "format/modformat.h"

#include <cassert>
#include <cstring>

#include "format/coding.h"

namespace tavo::objunit {

namespace {

constexpr std::uint16_t kFirstCarriedWord = 11;
constexpr std::uint16_t kSourceDateWord = 17;
constexpr std::uint16_t kTrailerWord = 20;

using WordField = std::uint16_t ModuleHead::*;
constexpr WordField kLeadWords[] = {&ModuleHead::descLength, &ModuleHead::pageCount,
                                    &ModuleHead::pageLength, &ModuleHead::lastPageLength,
                                    &ModuleHead::kind};
constexpr WordField kStampWords[] = {&ModuleHead::sourceDate, &ModuleHead::sourceTime,
                                     &ModuleHead::version};

// One walk in progress: where it stands and how it ended.
struct Walk {
  BodyActions& actions;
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

}  // namespace

std::uint16_t& headword(ModuleHead& head, std::uint16_t pos) {
  assert(pos < HeadWords && (pos < FirstNameWord || pos > LastNameWord));
  if (pos < FirstNameWord) return head.*kLeadWords[pos];
  if (pos < kSourceDateWord) return head.carried[pos - kFirstCarriedWord];
  if (pos < kTrailerWord) return head.*kStampWords[pos - kSourceDateWord];
  return head.trailer[pos - kTrailerWord];
}

std::uint16_t headword(const ModuleHead& head, std::uint16_t pos) {
  return headword(const_cast<ModuleHead&>(head), pos);
}

std::int64_t headbytes(const ModuleHead& head) { return head.kind == 0 ? SumHeadBytes : HeadBytes; }

std::int64_t headbytesat(const unsigned char* bytes) {
  return get16be(bytes + 2 * KindWord) == 0 ? SumHeadBytes : HeadBytes;
}

// On file, word position p stands at byte 2p; the name fills positions 5..10.
void decodehead(const unsigned char* bytes, ModuleHead& head) {
  for (std::uint16_t pos = 0; pos < SumHeadWords; ++pos)
    headword(head, pos) = get16be(bytes + 2 * pos);
  if (head.kind == 0) return;
  std::memcpy(head.name.data(), bytes + 2 * FirstNameWord, NameLength);
  for (std::uint16_t pos = LastNameWord + 1; pos < HeadWords; ++pos)
    headword(head, pos) = get16be(bytes + 2 * pos);
}

void encodehead(const ModuleHead& head, unsigned char* bytes) {
  for (std::uint16_t pos = 0; pos < SumHeadWords; ++pos)
    put16be(bytes + 2 * pos, headword(head, pos));
  if (head.kind == 0) return;
  std::memcpy(bytes + 2 * FirstNameWord, head.name.data(), NameLength);
  for (std::uint16_t pos = LastNameWord + 1; pos < HeadWords; ++pos)
    put16be(bytes + 2 * pos, headword(head, pos));
}

std::int64_t restlength(const ModuleHead& head) {
  return head.kind == 0 ? 0 : std::int64_t{head.descLength} - HeadBytes;
}

std::int64_t codelength(const ModuleHead& head) {
  return (std::int64_t{head.pageCount} - 1) * head.pageLength + head.lastPageLength;
}

std::string_view partname(BodyPart part) {
  if (part == BodyPart::Rest) return "descriptor";
  if (part == BodyPart::Code) return "code";
  if (part == BodyPart::LinkCount || part == BodyPart::Links) return "links table";
  return "externals table";
}

BodyWalk walkbody(const ModuleHead& head, std::int64_t at, std::int64_t limit,
                  BodyActions& actions) {
  Walk walk{actions, limit, BodyWalk{}};
  walk.result.offset = at;
  walk.body(head);
  return walk.result;
}

}  // namespace tavo::objunit
