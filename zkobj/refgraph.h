// Who needs whom in a library, as refs and order read it: a module's entry name is what
// it defines, each external's name a reference to the module of that entry name. Names
// compare as tavo compares module names: the bytes up to '#', blank-padded to 12. One
// walk over heads and externals builds it (code and links are passed over unread).
//
// Memory: per module about 40 bytes, per distinct name 60 to 90 (its slots in the name
// table included), per reference 4 (a name a module refers to twice counts once);
// order adds about 60 bytes per module. Nothing grows with code or links.
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "zkobj/walk.h"

namespace tavo::zkobj {

constexpr std::uint32_t kNoIndex = 0xFFFFFFFF;

// The name as compared: the stored bytes up to '#', then blanks to 12.
objunit::EntryName namekey(const objunit::EntryName& stored);

struct RefGraph;
// Name n of the graph as compared, without the blanks that pad it.
std::string keytext(const RefGraph& g, std::uint32_t n);

// Names as compared to their indexes: open addressing with linear probing, at most half
// full, 16 bytes a slot.
struct NameTable {
  struct Slot {
    objunit::EntryName key{};
    std::uint32_t index = 0xFFFFFFFF;
  };
  std::vector<Slot> slots;
  std::uint32_t count = 0;
  // The slot holding key, or the empty slot where it would go; slots is not empty.
  std::size_t at(const objunit::EntryName& key) const;
  void grow();
};

struct RefName {
  objunit::EntryName shown{};           // as first met, for messages and records
  std::uint32_t definer = kNoIndex;     // the first module defining it: tavo's lookup finds it
  std::uint32_t definers = 0;           // how many modules define it
  std::uint32_t lastModule = kNoIndex;  // the last module that referred to it (dedup)
};

struct RefModule {
  std::uint32_t number = 0;  // as ENTRY-n counts
  std::uint64_t offset = 0;
  std::uint16_t kind = 0;
  objunit::EntryName name{};
  std::uint32_t defines = kNoIndex;  // its name's index; none for a sum module
  std::uint64_t refsAt = 0;          // its references are refs[refsAt, next module's refsAt)
};

struct RefGraph {
  std::vector<RefModule> modules;  // in library order; a module's index is number - 1
  std::vector<RefName> names;
  // Name indexes, in each module's table order; in blocks, so that growing it never
  // holds two copies.
  std::deque<std::uint32_t> refs;
  NameTable index{};
  // Where the walk ended, as Walk gives it at Step::End.
  bool endMark = false;
  std::uint64_t endAt = 0;
  std::uint16_t endWord = 0;

  std::uint64_t refsend(std::uint32_t m) const {
    return m + 1 < modules.size() ? modules[m + 1].refsAt : refs.size();
  }
  // The index of the name as compared, or kNoIndex when no module defines or refers to it.
  std::uint32_t find(const objunit::EntryName& stored) const;
};

// Walks the whole file into g. On a fault or a failed read reports it (as walkreport)
// and returns its exit code; kExitOk at the end of the sequence.
int readgraph(Walk& w, RefGraph& g, std::ostream& err);

// A library opened and read into its graph, closed when this goes.
struct GraphFile {
  Source src{};
  SourceGuard guard{src};
  Walk walk{src};
  RefGraph graph{};
  // Opens path (read as an object file when objectFile is set) and reads it, reporting
  // on err; the exit code, kExitOk when the graph is whole.
  int read(const std::string& path, bool objectFile, std::ostream& err);
};

// The module a reference of module m to name n stands for: the first definer, or
// kNoIndex when nothing here defines it or m defines it itself.
inline std::uint32_t target(const RefGraph& g, std::uint32_t m, std::uint32_t n) {
  std::uint32_t t = g.names[n].definer;
  return t == m ? kNoIndex : t;
}

// The modules that refer to each other, in groups of two or more (a module that refers
// to itself alone is none), each in library order; and the modules in an order where
// each stands before the modules it refers to, a group kept together, the library's own
// order kept wherever the references leave a choice. Two modules that define one name
// also keep their order, so tavo's lookup still finds the first.
struct LinkOrder {
  std::vector<std::uint32_t> order;
  std::vector<std::vector<std::uint32_t>> cycles;  // in the order of their first member
};
LinkOrder linkorder(const RefGraph& g);

// The groups alone, as linkorder finds them.
std::vector<std::vector<std::uint32_t>> cycles(const RefGraph& g);

// refs --dot: the picked modules, what they refer to and the groups among them, in
// Graphviz's language.
void refsdot(const std::string& file, const RefGraph& g, const std::vector<bool>& pick,
             std::ostream& out);

}  // namespace tavo::zkobj
