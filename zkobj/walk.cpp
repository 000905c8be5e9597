// The walk: the head decoded from its bytes, then the body passed part by part; a part
// that would run past the end, a descriptor shorter than its head or a negative code
// length ends the walk with a fault at the offset where that part begins.
#include "zkobj/walk.h"

#include <cstdio>
#include <cstring>

#include "format/coding.h"
#include "host/host.h"

namespace tavo::zkobj {

namespace {

// Both kinds of failure come through here. The step is Unreadable once src.error holds text and
// Fault otherwise, so a failed read is told apart from a file whose contents are wrong.
Step fault(Walk& walk, std::uint64_t offset, std::string what) {
  walk.fault = {offset, std::move(what)};
  return !walk.src.error.empty() ? Step::Unreadable : Step::Fault;
}

std::string modulename(const ModuleInfo& info) {
  std::string s = "module " + std::to_string(info.number);
  if (info.head.kind != 0) s += " (" + shownname(info.head.name) + ")";
  return s;
}

// take, skip and pass answer a short file and a failed read alike, so src.error is looked at
// first. Without that, a read error would be reported as a truncated module.
Step pastend(Walk& walk, const ModuleInfo& info, std::string_view part, std::uint64_t offset,
             std::uint64_t n) {
  if (!walk.src.error.empty()) return fault(walk, offset, walk.src.error);
  return fault(walk, offset,
               modulename(info) + " runs past the end of the file in its " + std::string(part) +
                   ": " + std::to_string(n) + " bytes from here, the file ends at offset " +
                   std::to_string(walk.src.size));
}

// The walk's two actions on a body: a count word read, a run of n bytes moved to the
// sink or passed over unread. Both fail at the end of the file, noting what ran out.
struct SourceActions final : objunit::BodyActions {
  Walk& walk;
  ModuleInfo& info;
  const PartSink* sink;
  // Set by the action that fails and read by passbody, which needs the length for its message.
  std::uint64_t failedBytes = 0;

  SourceActions(Walk& w, ModuleInfo& i, const PartSink* s) : walk(w), info(i), sink(s) {}

  // Counts a part's bytes into the module's sizes.
  void account(objunit::BodyPart part, std::uint64_t n) {
    using objunit::BodyPart;
    if (part == BodyPart::Rest)
      info.descRest += n;
    else if (part == BodyPart::Code)
      info.code += n;
    else if (part == BodyPart::LinkCount || part == BodyPart::Links)
      info.links += n;
    else
      info.externals += n;
    info.size += n;
  }
  // The count word is read even when the sink leaves its part out, since its value goes back
  // through w and into info. The pointer handed to the sink lies in the window, so a sink that
  // keeps the bytes must copy them before the next take.
  bool count(objunit::BodyPart part, std::int64_t at, std::uint16_t& w) override {
    const unsigned char* p = take(walk.src, objunit::CountBytes);
    if (p == nullptr) return failedBytes = objunit::CountBytes, false;
    w = objunit::get16be(p);
    if (part == objunit::BodyPart::ExternalCount) info.externalCount = w;
    if (part == objunit::BodyPart::LinkCount) info.linkCount = w;
    account(part, objunit::CountBytes);
    if (sink != nullptr && sink->takes(part))
      sink->part(part, static_cast<std::uint64_t>(at), p, objunit::CountBytes);
    return true;
  }
  bool move(objunit::BodyPart part, std::int64_t at, std::int64_t n) override {
    // A negative n would become a huge unsigned count, which the bound check in skip and pass
    // refuses. With n at 0 the move succeeds and the sink gets no call.
    auto bytes = static_cast<std::uint64_t>(n);
    auto offset = static_cast<std::uint64_t>(at);
    bool ok = sink == nullptr || !sink->takes(part)
                  ? skip(walk.src, bytes)
                              : pass(walk.src, bytes, [&](const unsigned char* b, std::size_t k) {
                                  sink->part(part, offset, b, k);
                                  // A part of 600000 bytes at offset 1000 reaches the sink in
                                  // three pieces, at 1000, 263144 and 525288.
                                  offset += k;
                                });
    if (!ok) return failedBytes = bytes, false;
    account(part, bytes);
    return true;
  }
};

Step passbody(Walk& walk, ModuleInfo& info, const PartSink* sink) {
  const objunit::ModuleHead& h = info.head;
  SourceActions actions(walk, info, sink);
  // The offset must match src.pos, which nextmodule left just behind the head: the actions read
  // from src.pos, while the offsets reported come from this value.
  auto at = static_cast<std::int64_t>(info.offset + info.headBytes);
  objunit::BodyWalk done = objunit::walkbody(h, at, -1, actions);
  auto offset = static_cast<std::uint64_t>(done.offset);
  switch (done.error) {
    case objunit::WalkError::None: return Step::Module;
    case objunit::WalkError::NegativeLength:
      // The bad length stands in the head, so the fault is placed at the module's start. A length
      // of 40 against a 44-byte head would leave -4 bytes for the rest.
      if (done.part == objunit::BodyPart::Rest)
        return fault(walk, info.offset,
                     modulename(info) + ": descriptor length " + std::to_string(h.descLength) +
                         " is below the head's " + std::to_string(objunit::HeadBytes) + " bytes");
      return fault(walk, offset,
                   modulename(info) + ": code length " + std::to_string(objunit::codelength(h)) +
                       " is negative (pageCount " + std::to_string(h.pageCount) + ", pageLength " +
                       std::to_string(h.pageLength) + ", lastPageLength " +
                       std::to_string(h.lastPageLength) + ")");
    default: return pastend(walk, info, partname(done.part), offset, actions.failedBytes);
  }
}

}  // namespace

objunit::EntryName rawname(const unsigned char* bytes) {
  objunit::EntryName name;
  std::memcpy(name.data(), bytes, name.size());
  return name;
}

std::string shownname(const objunit::EntryName& name) { return shownname(objunit::namestr(name)); }

std::string shownname(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A plain char may be signed, and a byte such as 0xE9 would then print as ffffffe9 and be cut
    // off by the buffer. The backslash is escaped too, as \x5c, so it can't be mistaken for the
    // start of an escape.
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

std::string shownpath(std::string_view path) { return host::printable(path); }

Step nextmodule(Walk& walk, ModuleInfo& info, const PartSink* sink) {
  Source& src = walk.src;
  info = ModuleInfo{};
  info.offset = src.pos;
  walk.endAt = src.pos;
  if (src.pos == src.size) return walk.endMark = false, Step::End;
  // Two bytes are tried first because an end mark may be the last word of the file, with no room
  // for a 10-byte head behind it.
  const unsigned char* p = take(src, 2);
  if (p == nullptr) {
    info.number = ++walk.number;  // an odd byte where a head would start
    return pastend(walk, info, "head", info.offset, objunit::SumHeadBytes);
  }
  std::uint16_t first = objunit::get16be(p);
  if (objunit::endsequence(first)) {
    walk.endMark = true;
    walk.endWord = first;
    return Step::End;
  }
  // Going back costs no second read, as the bytes are still in the window. The same is done below,
  // once the first 10 bytes have told the head's real length.
  src.pos = info.offset;
  info.number = ++walk.number;
  p = take(src, objunit::SumHeadBytes);
  if (p == nullptr) return pastend(walk, info, "head", info.offset, objunit::SumHeadBytes);
  src.pos = info.offset;
  info.headBytes = static_cast<std::uint16_t>(objunit::headbytesat(p));
  const bool sum = info.headBytes == objunit::SumHeadBytes;
  p = take(src, info.headBytes);
  if (p == nullptr) return pastend(walk, info, "head", info.offset, info.headBytes);
  objunit::decodehead(p, info.head);
  // The sink sees the head before the body is walked, so number, offset and head are filled in but
  // the sizes and counts are still 0. The head function must be set, as it is called without a
  // test and `only` has no say over it.
  if (sink != nullptr) sink->head(info, p);
  info.size = info.headBytes;
  if (sum && !walk.objectFile) return Step::Module;
  return passbody(walk, info, sink);
}

}  // namespace tavo::zkobj
