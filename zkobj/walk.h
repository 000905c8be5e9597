// zkobj's walk of a whole library or object file, module by module, with the update
// pass's rules: a sum module is its 10-byte head alone, the sequence ends at an end-mark
// word or at the physical end. Read as an object file, a sum module has a body like any
// other, as /INSERT's scan reads it. Faults come back as values with their byte offset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "format/headtext.h"
#include "format/modformat.h"
#include "zkobj/source.h"

namespace tavo::zkobj {

using objunit::partname;

struct ModuleInfo {
  std::uint32_t number = 0;  // as ENTRY-n counts: from 1, sum modules included
  std::uint64_t offset = 0;
  objunit::ModuleHead head{};
  std::uint16_t headBytes = 0;  // 44, or 10 for a sum module
  std::uint64_t descRest = 0;
  std::uint64_t code = 0;
  std::uint64_t externals = 0;  // the externals table in bytes, its count word included
  std::uint16_t externalCount = 0;
  std::uint64_t links = 0;  // the links table in bytes, its count word included
  std::uint16_t linkCount = 0;
  std::uint64_t size = 0;  // the whole module
};

struct Fault {
  std::uint64_t offset = 0;
  std::string what;
};

enum class Step { Module, End, Fault, Unreadable };

struct Walk {
  Source& src;
  bool objectFile = false;   // sum modules carry code, externals and links
  std::uint32_t number = 0;  // modules read so far
  // At Step::End: where and how the sequence ended.
  bool endMark = false;  // a descLength word of 0 or 32768 and up; else the physical end
  std::uint64_t endAt = 0;
  std::uint16_t endWord = 0;
  Fault fault{};  // at Step::Fault and Step::Unreadable
};

// Receives every byte of a module in file order: the head whole, then each part of the
// body (in pieces of at most a window) with its file offset. With `only` set, the parts
// it leaves out are passed over unread, as without a sink.
struct PartSink {
  std::function<void(const ModuleInfo& info, const unsigned char* head)> head;
  std::function<void(objunit::BodyPart part, std::uint64_t offset, const unsigned char* bytes,
                     std::size_t n)>
      part;
  std::function<bool(objunit::BodyPart part)> only{};
  bool takes(objunit::BodyPart p) const { return !only || only(p); }
};

// Reads the module at the walk's position. Without a sink the module's parts after the
// head are passed over unread. After Step::Fault the walk cannot go on: the module's
// bounds are unknown.
Step nextmodule(Walk& walk, ModuleInfo& info, const PartSink* sink = nullptr);

// The 12 name bytes at bytes as an entry name.
objunit::EntryName rawname(const unsigned char* bytes);

// A name for a message or a listing: the text with bytes outside printable ASCII (and
// the backslash) as \xNN; the EntryName form takes namestr first.
std::string shownname(std::string_view text);
std::string shownname(const objunit::EntryName& name);
// A file name for a message: as given, but control bytes, bytes that are no UTF-8 and
// the UTF-8 of the C1 controls as \xNN, so a name never steers the terminal (tavo's
// stop lines show names alike: host::printable).
std::string shownpath(std::string_view path);

}  // namespace tavo::zkobj
