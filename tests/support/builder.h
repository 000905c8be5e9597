// The tests' own encoder and decoder of ZK9100 object files and libraries, written
// apart from the production code so that a fault there cannot hide in both. Tests
// describe their fixtures in code with ZkModule and get the exact file bytes.
//
// Module on file (words big-endian): descLength, pageCount, pageLength, lastPageLength,
// kind; then, unless kind is 0: 12-byte name, words 11-16, sourceDate, sourceTime,
// version, words 20-21, descriptor rest; code of (pageCount-1)*pageLength+lastPageLength
// bytes; word E and E externals (name, word M, M*4 bytes, word N, N*4 bytes); word L
// and L*8 bytes of links. A library's sum module (kind 0) is its 10-byte head alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavo::testing {

// An external reference: its name and the counts of its two lists of 4-byte items.
struct ZkExternal {
  std::string name = "EXT";
  std::uint16_t first = 0;
  std::uint16_t second = 0;
};

// A module as a test describes it, built by chaining:
//   zk(1, "MAIN").stamp(0x1949, 0x0385).pages(3, 512, 17).external("PUTS", 3, 2).links(5)
// Bytes not given (code, items, links) are a pattern that differs from module to
// module, so a copy that mixes them up shows.
struct ZkModule {
  std::uint16_t kind = 1;
  std::string name = "MODULE";             // cut to 12; a shorter one is ended by '#'
  std::uint16_t date = 0;                  // word 17
  std::uint16_t time = 0;                  // word 18
  std::uint16_t version = 0;               // word 19
  std::array<std::uint16_t, 6> carried{};  // words 11-16
  std::array<std::uint16_t, 2> trailer{};  // words 20-21
  std::string desc_rest;                   // bytes after the 44-byte head
  std::uint16_t page_count = 1;
  std::uint16_t page_length = 0;
  std::uint16_t last_page = 0;
  std::vector<ZkExternal> externals;
  std::uint16_t link_count = 0;
  bool body = true;  // false: the head alone (a library's sum module)
  // Corruptions: the word written for descLength, E or L instead of the true one.
  std::optional<std::uint16_t> desc_word;
  std::optional<std::uint16_t> externals_word;
  std::optional<std::uint16_t> links_word;

  ZkModule& stamp(std::uint16_t d, std::uint16_t t) {
    date = d;
    time = t;
    return *this;
  }
  ZkModule& release(std::uint16_t v) {
    version = v;
    return *this;
  }
  ZkModule& carry(std::array<std::uint16_t, 6> c, std::array<std::uint16_t, 2> t) {
    carried = c;
    trailer = t;
    return *this;
  }
  ZkModule& rest(std::string bytes) {
    desc_rest = std::move(bytes);
    return *this;
  }
  ZkModule& pages(std::uint16_t count, std::uint16_t length, std::uint16_t last) {
    page_count = count;
    page_length = length;
    last_page = last;
    return *this;
  }
  ZkModule& external(std::string n, std::uint16_t first, std::uint16_t second) {
    externals.push_back({std::move(n), first, second});
    return *this;
  }
  ZkModule& links(std::uint16_t count) {
    link_count = count;
    return *this;
  }
  ZkModule& headonly() {
    body = false;
    return *this;
  }
  ZkModule& descword(std::uint16_t w) {
    desc_word = w;
    return *this;
  }
  ZkModule& externalsword(std::uint16_t w) {
    externals_word = w;
    return *this;
  }
  ZkModule& linksword(std::uint16_t w) {
    links_word = w;
    return *this;
  }
};

ZkModule zk(std::uint16_t kind, std::string name);
// A library's sum module: the 10-byte head alone.
ZkModule zk_sum();

std::string zk_word(std::uint16_t word);
// The 12 raw name bytes of a name: cut to 12, or ended by '#' and filled with blanks.
std::string zk_name(const std::string& name);
// The head alone: 10 bytes for kind 0, else 44.
std::string zk_head(const ZkModule& m);
std::string zk_module(const ZkModule& m);
// Modules back to back, with the end-mark word after them unless told otherwise.
std::string zk_file(const std::vector<ZkModule>& modules, bool end_mark = true);

// ---------------------------------------------------------------- reader

struct ZkHead {
  std::uint16_t desc_length = 0;
  std::uint16_t page_count = 0;
  std::uint16_t page_length = 0;
  std::uint16_t last_page = 0;
  std::uint16_t kind = 0;
  std::string raw_name;  // 12 bytes, empty for kind 0
  std::string name;      // raw_name up to its first '#'
  std::array<std::uint16_t, 6> carried{};
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::uint16_t version = 0;
  std::array<std::uint16_t, 2> trailer{};
};

struct ZkEntry {
  ZkHead head;
  std::size_t begin = 0;  // the module's bytes are [begin, end)
  std::size_t end = 0;
};

enum class ZkEnd { EndMark, PhysicalEnd, Truncated };
// How a sum module is passed: in a library its head stands alone; an object file's
// scan passes code, externals and links after it as after any head.
enum class ZkForm { Library, Object };

struct ZkWalk {
  std::vector<ZkEntry> modules;
  ZkEnd end = ZkEnd::PhysicalEnd;
  std::size_t end_at = 0;  // offset of the end mark, the end, or the cut
};

ZkWalk zk_walk(const std::string& bytes, ZkForm form = ZkForm::Library);

}  // namespace tavo::testing
