// The module format's own arithmetic: head words by position, the sizes of a body's
// parts; the one walk over a body, which every reader and copier of modules uses, is the
// header's.
#include "format/modformat.h"

#include <cassert>
#include <cstring>

#include "format/coding.h"

namespace tavo::objunit {

namespace {

// Word positions where headword changes from one group of fields to the next: 11..16 are carried,
// 17..19 the stamp and version, 20..21 the trailer.
constexpr std::uint16_t kFirstCarriedWord = 11;
constexpr std::uint16_t kSourceDateWord = 17;
constexpr std::uint16_t kTrailerWord = 20;

using WordField = std::uint16_t ModuleHead::*;
// Indexed by word position, so the order here is the file's order. Swapping two entries would swap
// those fields in decodehead and encodehead alike.
constexpr WordField kLeadWords[] = {&ModuleHead::descLength, &ModuleHead::pageCount,
                                    &ModuleHead::pageLength, &ModuleHead::lastPageLength,
                                    &ModuleHead::kind};
constexpr WordField kStampWords[] = {&ModuleHead::sourceDate, &ModuleHead::sourceTime,
                                     &ModuleHead::version};

}  // namespace

// The ranges are tested in ascending order, each relying on the ones before: 13 gives carried[2],
// 18 gives sourceTime, 21 gives trailer[1]. The name positions have no word to refer to, and only
// the assert stops them.
std::uint16_t& headword(ModuleHead& head, std::uint16_t pos) {
  assert(pos < HeadWords && (pos < FirstNameWord || pos > LastNameWord));
  if (pos < FirstNameWord) return head.*kLeadWords[pos];
  if (pos < kSourceDateWord) return head.carried[pos - kFirstCarriedWord];
  if (pos < kTrailerWord) return head.*kStampWords[pos - kSourceDateWord];
  return head.trailer[pos - kTrailerWord];
}

std::uint16_t headword(const ModuleHead& head, std::uint16_t pos) {
  // The cast only selects the overload above; the word is read and returned by value, so the head
  // stays unchanged.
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

// Three pages of 512 with a last page of 100 give 2 * 512 + 100 = 1124. With pageCount 0 the same
// lengths give -412, which the walk refuses as NegativeLength.
std::int64_t codelength(const ModuleHead& head) {
  return (std::int64_t{head.pageCount} - 1) * head.pageLength + head.lastPageLength;
}

std::string_view partname(BodyPart part) {
  if (part == BodyPart::Rest) return "descriptor";
  if (part == BodyPart::Code) return "code";
  if (part == BodyPart::LinkCount || part == BodyPart::Links) return "links table";
  return "externals table";
}

}  // namespace tavo::objunit
