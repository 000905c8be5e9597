// Test support for the key operations: the B-tree invariant checker, an independent
// reader of closed index files, and a run helper that makes one index in a fresh run.
// The checker sees a tree the same way whether it comes from the page pool of an open
// index or from the bytes of a closed file, which is how lost pool changes show up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "keyed/keyed.h"
#include "tests/support/hostrun.h"

namespace tavo::keyed::testing {

using Entry = std::pair<std::string, RecordNo>;  // (key, DataNo)

// What a successful check learned about the tree.
struct TreeShape {
  std::vector<Entry> entries;  // in tree order
  std::uint16_t depth = 0;     // levels; 0 = empty index
  std::vector<PageNo> pages;   // pages in preorder
};

// Where a tree's pages come from, with the record file's free-list state.
struct TreeSource {
  PageNo root = 0;
  std::uint16_t fileLength = 1;
  RecordNo freeHead = NoRecord;
  std::uint16_t freeCount = 0;
  std::uint16_t keyLength = 0;
  std::uint16_t pageSize = 0;
  bool duplicates = false;
  std::function<bool(PageNo, IndexPage&)> page;       // false: cannot be read
  std::function<bool(RecordNo, RecordNo&)> freelink;  // next record on the free list
};

// "" when the tree holds every invariant, else the first violation found: keys in order
// within and across pages, every page but the root holding Order..PageSize items, all
// leaves at one depth of at most MaxPathDepth, every page reached exactly once, and
// pages plus free list covering records 1..fileLength - 1 exactly.
std::string checktree(const TreeSource& source, TreeShape& shape);

// The open index, read through the page pool (getpage) and getrec for free records.
TreeSource indexsource(KeyIndex& index);
std::string checkindex(KeyIndex& index, TreeShape& shape);

// A closed index file decoded from its bytes: header of record 0 and pages in file form
// ((KeyLength + 5) * PageSize + 3 bytes each, little-endian words).
struct IndexFile {
  std::string bytes;
  std::uint16_t keyLength = 0;
  std::uint16_t pageSize = 0;
  std::uint16_t recordLength = 0;
  RecordNo freeHead = NoRecord;
  std::uint16_t freeCount = 0;
  PageNo rootPage = 0;
  std::uint16_t spare = 0;
  std::uint16_t records = 0;  // whole records in the file

  bool page(PageNo number, IndexPage& out) const;
  RecordNo word(RecordNo record, std::size_t offset) const;
};
IndexFile readindexfile(const std::string& path, std::uint16_t keyLength, std::uint16_t pageSize);
TreeSource filesource(const IndexFile& file, bool duplicates);

// One page a line in preorder: "3: <1> K14 <2>" for an inner page, "1: A B C" for a
// leaf; with data "K#3" for key K and DataNo 3.
std::string dumptree(const TreeSource& source, bool withData = false);

// ---------------------------------------------------------------- runs

struct IndexSetup {
  std::uint16_t pageSize = 26;
  std::uint16_t bufferCount = 28;
  std::uint16_t keyLength = 12;
  bool duplicates = false;
};

constexpr const char* kIndexName = "T.INX";

// In a fresh run in a scratch directory: keyedinit, config, makeindex of T.INX, body,
// closeindex. Returns the run's outcome; the closed file is left in `file`.
tavo::testing::Outcome runindex(const IndexSetup& setup, const std::function<void(KeyIndex&)>& body,
                                IndexFile* file = nullptr);

// addkey of each key with DataNo 1, 2, 3, ... in the order given.
void addkeys(KeyIndex& index, const std::vector<std::string>& keys, RecordNo firstDataNo = 1);

}  // namespace tavo::keyed::testing
