// The walk: the head decoded from its bytes, then the body passed part by part; a part
// that would run past the end, a descriptor shorter than its head or a negative code
// length ends the walk with a fault at the offset where that part begins.
#include "zkobj/walk.h"

#include <cstdio>

#include "host/coding.h"

namespace tavo::zkobj {

namespace {

constexpr std::uint16_t kCarriedWord = 11;

Step fault(Walk& walk, std::uint64_t offset, std::string what) {
  walk.fault = {offset, std::move(what)};
  return walk.src.error != 0 ? Step::Unreadable : Step::Fault;
}

std::string modulename(const ModuleInfo& info) {
  std::string s = "module " + std::to_string(info.number);
  if (info.head.kind != 0) s += " (" + shownname(info.head.name) + ")";
  return s;
}

Step pastend(Walk& walk, const ModuleInfo& info, Part part, std::uint64_t offset, std::uint64_t n) {
  if (walk.src.error != 0) return fault(walk, offset, "cannot be read");
  return fault(walk, offset,
               modulename(info) + " runs past the end of the file in its " +
                   std::string(partname(part)) + ": " + std::to_string(n) +
                   " bytes from here, the file ends at offset " + std::to_string(walk.src.size));
}

// Decodes words 0..4, or all 22 positions of a 44-byte head.
void decodehead(const unsigned char* p, std::size_t n, ModuleInfo& info) {
  objunit::ModuleHead& h = info.head;
  for (std::uint16_t pos = 0; pos < objunit::SumHeadWords; ++pos)
    objunit::headword(h, pos) = host::get16be(p + 2 * pos);
  if (n == objunit::SumHeadBytes) return;
  for (std::size_t i = 0; i < objunit::NameLength; ++i)
    h.name[i] = static_cast<char>(p[objunit::SumHeadBytes + i]);
  for (std::uint16_t pos = kCarriedWord; pos < objunit::HeadWords; ++pos)
    objunit::headword(h, pos) = host::get16be(p + 2 * pos);  // the name fills positions 5..10
}

// The walk's two actions on the body: a count word read, a run of n bytes moved (to the
// sink, or passed over unread). Both fail at the end of the file.
struct BodyMove {
  Walk& walk;
  ModuleInfo& info;
  const PartSink* sink;
  Part failedPart = Part::Head;
  std::uint64_t failedAt = 0, failedBytes = 0;

  // Counts a part's bytes into the module's sizes.
  void account(Part part, std::uint64_t n) {
    switch (part) {
      case Part::Head: break;
      case Part::DescRest: info.descRest += n; break;
      case Part::Code: info.code += n; break;
      case Part::LinkCount:
      case Part::Links: info.links += n; break;
      default: info.externals += n;
    }
    info.size += n;
  }
  bool fail(Part part, std::uint64_t n) {
    failedPart = part;
    failedAt = walk.src.pos;
    failedBytes = n;
    return false;
  }
  bool word(Part part, std::uint16_t& w) {
    std::uint64_t at = walk.src.pos;
    const unsigned char* p = take(walk.src, 2);
    if (p == nullptr) return fail(part, 2);
    w = host::get16be(p);
    if (part == Part::ExternalCount) info.externalCount = w;
    if (part == Part::LinkCount) info.linkCount = w;
    account(part, 2);
    if (sink != nullptr) (*sink)(part, at, p, 2);
    return true;
  }
  bool move(Part part, std::uint64_t n) {
    std::uint64_t at = walk.src.pos;
    bool ok = sink == nullptr ? skip(walk.src, n)
                              : pass(walk.src, n, [&](const unsigned char* b, std::size_t k) {
                                  (*sink)(part, at, b, k);
                                  at += k;
                                });
    if (!ok) return fail(part, n);
    account(part, n);
    return true;
  }
};

// TEMPORARY: stands in for objunit's body walker until it is on main.
bool walkbody(const objunit::ModuleHead& h, BodyMove& m, std::int64_t& badlength) {
  std::int64_t rest = std::int64_t{h.descLength} - objunit::HeadBytes;
  std::int64_t code = (std::int64_t{h.pageCount} - 1) * h.pageLength + h.lastPageLength;
  if (rest < 0 || code < 0) return badlength = rest < 0 ? rest : code, false;
  if (!m.move(Part::DescRest, static_cast<std::uint64_t>(rest))) return false;
  if (!m.move(Part::Code, static_cast<std::uint64_t>(code))) return false;
  std::uint16_t e = 0, a = 0, b = 0, l = 0;
  if (!m.word(Part::ExternalCount, e)) return false;
  for (std::uint32_t i = 0; i < e; ++i) {
    if (!m.move(Part::ExternalName, 12) || !m.word(Part::FirstCount, a) ||
        !m.move(Part::FirstItems, 4u * a) || !m.word(Part::SecondCount, b) ||
        !m.move(Part::SecondItems, 4u * b))
      return false;
  }
  return m.word(Part::LinkCount, l) && m.move(Part::Links, 8u * l);
}

Step passbody(Walk& walk, ModuleInfo& info, const PartSink* sink) {
  const objunit::ModuleHead& h = info.head;
  BodyMove m{walk, info, sink};
  std::int64_t badlength = 0;
  bool ok = walkbody(h, m, badlength);
  if (!ok && badlength < 0 && h.descLength < objunit::HeadBytes)
    return fault(walk, info.offset,
                 modulename(info) + ": descriptor length " + std::to_string(h.descLength) +
                     " is below the head's 44 bytes");
  if (!ok && badlength < 0)
    return fault(walk, info.offset + h.descLength,
                 modulename(info) + ": code length " + std::to_string(badlength) +
                     " is negative (pageCount " + std::to_string(h.pageCount) + ", pageLength " +
                     std::to_string(h.pageLength) + ", lastPageLength " +
                     std::to_string(h.lastPageLength) + ")");
  if (!ok) return pastend(walk, info, m.failedPart, m.failedAt, m.failedBytes);
  return Step::Module;
}

}  // namespace

std::string_view partname(Part part) {
  switch (part) {
    case Part::Head: return "head";
    case Part::DescRest: return "descriptor";
    case Part::Code: return "code";
    case Part::LinkCount:
    case Part::Links: return "links table";
    default: return "externals table";
  }
}

std::string shownname(const objunit::EntryName& name) { return shownname(objunit::namestr(name)); }

std::string shownname(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out;
}

Step nextmodule(Walk& walk, ModuleInfo& info, const PartSink* sink) {
  Source& src = walk.src;
  info = ModuleInfo{};
  info.offset = src.pos;
  walk.endAt = src.pos;
  if (src.pos == src.size) return walk.endMark = false, Step::End;
  const unsigned char* p = take(src, 2);
  if (p == nullptr) return pastend(walk, info, Part::Head, info.offset, objunit::SumHeadBytes);
  std::uint16_t first = host::get16be(p);
  if (first == objunit::EndMark || first >= objunit::FirstEndWord) {
    walk.endMark = true;
    walk.endWord = first;
    return Step::End;
  }
  src.pos = info.offset;
  info.number = ++walk.number;
  p = take(src, objunit::SumHeadBytes);
  if (p == nullptr) return pastend(walk, info, Part::Head, info.offset, objunit::SumHeadBytes);
  bool sum = host::get16be(p + 8) == 0;
  src.pos = info.offset;
  info.headBytes = sum ? objunit::SumHeadBytes : objunit::HeadBytes;
  p = take(src, info.headBytes);
  if (p == nullptr) return pastend(walk, info, Part::Head, info.offset, info.headBytes);
  decodehead(p, info.headBytes, info);
  if (sink != nullptr) (*sink)(Part::Head, info.offset, p, info.headBytes);
  info.size = info.headBytes;
  if (sum) return Step::Module;
  return passbody(walk, info, sink);
}

}  // namespace tavo::zkobj
