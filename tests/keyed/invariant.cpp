// The B-tree invariant checker and the independent index-file reader of the key tests.
// The reader decodes the file form itself (it shares no code with packpage/unpackpage),
// so a tree read back from a closed file proves what reached the disk.
#include "tests/keyed/invariant.h"

#include <cstring>
#include <set>
#include <sstream>

namespace tavo::keyed::testing {

namespace {

// A cell has DataNo at offset 0, Child at 2, the length byte at 4 and the key bytes from 5 on.
// With KeyLength 12 a cell is 17 bytes wide, however short its key is.
constexpr std::size_t kCellHead = 5;  // DataNo, Child, key length
constexpr std::size_t kPageHead = 3;  // ItemCount, LeftChild

// State shared by the whole recursion. seen exposes a page reached over two paths or a cycle, and
// later tells the free-list check which records are in use. leafDepth stays -1 until the first
// leaf sets the depth that the others must match.
struct Walk {
  const TreeSource& source;
  TreeShape& shape;
  std::set<PageNo> seen;
  int leafDepth = -1;
};

std::string pagefault(PageNo page, const std::string& what) {
  return "page " + std::to_string(page) + ": " + what;
}

// Checks the page on its own: item count bounds, key lengths, leaf or inner throughout.
std::string checkpage(const TreeSource& src, PageNo number, const IndexPage& page, bool root) {
  const unsigned order = src.pageSize / 2u;
  if (page.ItemCount > src.pageSize) return pagefault(number, "more items than PageSize");
  // Only the root may fall below half full, and even it needs one item, since an empty tree is
  // expressed by root 0. With PageSize 26 any other page needs at least 13.
  if (page.ItemCount < (root ? 1u : order))
    return pagefault(number, std::to_string(page.ItemCount) + " items, below the least");
  const bool leaf = page.LeftChild == 0;
  for (unsigned i = 1; i <= page.ItemCount; ++i) {
    if (page.Items[i].KeyLen > src.keyLength) return pagefault(number, "key longer than KeyLength");
    // LeftChild decides whether the page is a leaf, and each item's Child must agree: all zero in
    // a leaf, none zero in an inner page.
    if ((page.Items[i].Child == 0) != leaf) return pagefault(number, "leaf and inner items mixed");
  }
  return "";
}

// Walks the subtree depth first, with the root at level 1, and returns the first violation. Pages
// are recorded before their children, entries in key order between them.
std::string visit(Walk& w, PageNo number, unsigned level) {
  if (level > MaxPathDepth) return "deeper than " + std::to_string(MaxPathDepth) + " levels";
  if (number == 0 || number >= w.source.fileLength)
    return pagefault(number, "not a record of the file");
  // The number is recorded before the page is read or its children are followed, so a link back to
  // an ancestor ends here.
  if (!w.seen.insert(number).second) return pagefault(number, "reached twice");
  IndexPage page;
  if (!w.source.page(number, page)) return pagefault(number, "cannot be read");
  w.shape.pages.push_back(number);
  if (std::string bad = checkpage(w.source, number, page, level == 1); !bad.empty()) return bad;
  if (page.LeftChild == 0) {
    if (w.leafDepth >= 0 && w.leafDepth != static_cast<int>(level))
      return pagefault(number, "leaf at another depth");
    w.leafDepth = static_cast<int>(level);
  }
  // Round 0 visits LeftChild only. Each later round adds item i and then descends into its Child,
  // so a root C over A B and D E yields A B C D E.
  for (unsigned i = 0; i <= page.ItemCount; ++i) {
    if (i > 0)
      w.shape.entries.emplace_back(std::string(itemkey(page.Items[i])), page.Items[i].DataNo);
    const PageNo child = i == 0 ? page.LeftChild : page.Items[i].Child;
    if (child == 0) continue;
    if (std::string bad = visit(w, child, level + 1); !bad.empty()) return bad;
  }
  return "";
}

std::string checkorder(const TreeSource& src, const std::vector<Entry>& entries) {
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const Entry& a = entries[i - 1];
    const Entry& b = entries[i];
    // With duplicates the pair is compared, key first and then DataNo, and equal pairs are
    // allowed. Without them the keys alone must rise strictly.
    const bool inorder = src.duplicates ? a <= b : a.first < b.first;
    if (!inorder) return "entries out of order: '" + a.first + "' before '" + b.first + "'";
  }
  return "";
}

// Follows the links from freeHead to NoRecord. A record outside the file, in use by the tree or
// met before ends the walk, so a damaged list cannot run forever.
std::string checkfreelist(const TreeSource& src, const std::set<PageNo>& inUse) {
  std::set<RecordNo> free;
  RecordNo r = src.freeHead;
  while (r != NoRecord) {
    if (r == 0 || r >= src.fileLength) return "free list leads to record " + std::to_string(r);
    if (inUse.count(r) != 0) return "record " + std::to_string(r) + " both in the tree and free";
    if (!free.insert(r).second) return "free list loops at record " + std::to_string(r);
    // r can be both arguments because the number is passed by value and only the second is
    // overwritten with the next link.
    if (!src.freelink(r, r)) return "free record cannot be read";
  }
  if (free.size() != src.freeCount)
    return "FreeCount " + std::to_string(src.freeCount) + " but " + std::to_string(free.size()) +
           " free";
  // Both sets lie within 1..fileLength - 1 and share no member, so matching totals prove full
  // coverage. One page in use and two free records fit a file of four records, header included.
  if (inUse.size() + free.size() != src.fileLength - 1u)
    return "pages and free records do not cover records 1.." + std::to_string(src.fileLength - 1);
  return "";
}

// Reads a low byte first word. The caller must ensure that at + 1 is still inside bytes.
std::uint16_t le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

}  // namespace

// Clears shape first, so nothing from an earlier check remains; after a failure it holds only what
// was visited so far. The free list comes last because it needs the complete set of pages in use.
// Root 0 skips the walk and gives depth 0.
std::string checktree(const TreeSource& source, TreeShape& shape) {
  shape = TreeShape{};
  Walk w{source, shape, {}, -1};
  if (source.root != 0) {
    if (std::string bad = visit(w, source.root, 1); !bad.empty()) return bad;
  }
  shape.depth = static_cast<std::uint16_t>(w.leafDepth < 0 ? 0 : w.leafDepth);
  if (std::string bad = checkorder(source, shape.entries); !bad.empty()) return bad;
  return checkfreelist(source, w.seen);
}

// The root and the free-list counters are copied now, while the two functions read through the
// reference. Make a new source after each change to the index, and keep the index alive while the
// source is used.
TreeSource indexsource(KeyIndex& index) {
  TreeSource src{index.Root,
                 filelen(index),
                 index.FreeHead,
                 index.FreeCount,
                 index.KeyLength,
                 Keyed.PageSize,
                 index.AllowDuplicates,
                 {},
                 {}};
  src.page = [&index](PageNo number, IndexPage& out) {
    PageSlot* s = nullptr;
    getpage(index, number, s);
    // The page is copied out because the walk still needs it after visiting its children, by which
    // time a small pool may have reused the slot.
    out = s->page;
    return true;
  };
  src.freelink = [&index](RecordNo number, RecordNo& next) {
    std::string record(index.RecordLength, '\0');
    getrec(index, number, record.data());
    next = le16(record, 0);
    return true;
  };
  return src;
}

std::string checkindex(KeyIndex& index, TreeShape& shape) {
  return checktree(indexsource(index), shape);
}

RecordNo IndexFile::word(RecordNo record, std::size_t offset) const {
  return le16(bytes, std::size_t{record} * recordLength + offset);
}

// Decodes one page and returns false for a number past the file or a key length that does not fit.
bool IndexFile::page(PageNo number, IndexPage& out) const {
  if (number >= records) return false;
  const std::size_t base = std::size_t{number} * recordLength;
  const std::size_t cell = keyLength + kCellHead;
  out = IndexPage{};
  out.ItemCount = static_cast<std::uint8_t>(bytes[base]);
  out.LeftChild = word(number, 1);
  // The loop stops at pageSize even if the count byte is larger, so cells are not read beyond the
  // page. ItemCount keeps the value read, which lets checkpage report it.
  for (std::size_t i = 1; i <= pageSize && i <= out.ItemCount; ++i) {
    // For KeyLength 12 the first cell starts at 3 and the second at 3 + 17 = 20.
    const std::size_t at = kPageHead + (i - 1) * cell;
    IndexItem& item = out.Items[i];
    item.DataNo = word(number, at);
    item.Child = word(number, at + 2);
    item.KeyLen = static_cast<std::uint8_t>(bytes[base + at + 4]);
    if (item.KeyLen > keyLength) return false;
    std::memcpy(item.Key, bytes.data() + base + at + kCellHead, item.KeyLen);
  }
  return true;
}

IndexFile readindexfile(const std::string& path, std::uint16_t keyLength, std::uint16_t pageSize) {
  IndexFile f;
  f.bytes = tavo::testing::read_file(path);
  f.keyLength = keyLength;
  f.pageSize = pageSize;
  f.recordLength = static_cast<std::uint16_t>((keyLength + kCellHead) * pageSize + kPageHead);
  // The division drops an incomplete record at the end. A file without even one whole record keeps
  // the defaults, which describe an empty index.
  f.records = static_cast<std::uint16_t>(f.bytes.size() / f.recordLength);
  if (f.records == 0) return f;
  f.freeHead = f.word(0, 0);
  f.freeCount = f.word(0, 2);
  f.rootPage = f.word(0, 4);
  f.spare = f.word(0, 6);
  return f;
}

TreeSource filesource(const IndexFile& file, bool duplicates) {
  TreeSource src{file.rootPage,
                 file.records,
                 file.freeHead,
                 file.freeCount,
                 file.keyLength,
                 file.pageSize,
                 duplicates,
                 {},
                 {}};
  // Both functions refer to file, which must outlive the source returned.
  src.page = [&file](PageNo number, IndexPage& out) { return file.page(number, out); };
  src.freelink = [&file](RecordNo number, RecordNo& next) {
    if (number >= file.records) return false;
    next = file.word(number, 0);
    return true;
  };
  return src;
}

namespace {

void dumppage(const TreeSource& src, PageNo number, bool withData, std::ostringstream& out,
              unsigned level) {
  IndexPage page;
  // The level limit also ends the recursion on a cyclic tree, so a damaged file can still be
  // dumped; a page that cannot be shown becomes a question mark.
  if (level > MaxPathDepth || !src.page(number, page)) {
    out << number << ": ?\n";
    return;
  }
  out << number << ":";
  if (page.LeftChild != 0) out << " <" << page.LeftChild << ">";
  for (unsigned i = 1; i <= page.ItemCount; ++i) {
    out << " " << itemkey(page.Items[i]);
    if (withData) out << "#" << page.Items[i].DataNo;
    if (page.Items[i].Child != 0) out << " <" << page.Items[i].Child << ">";
  }
  out << "\n";
  // Children follow in a second pass, so that a page's line is finished before theirs begin.
  for (unsigned i = 0; i <= page.ItemCount; ++i) {
    const PageNo child = i == 0 ? page.LeftChild : page.Items[i].Child;
    if (child != 0) dumppage(src, child, withData, out, level + 1);
  }
}

}  // namespace

std::string dumptree(const TreeSource& source, bool withData) {
  std::ostringstream out;
  if (source.root != 0) dumppage(source, source.root, withData, out, 1);
  return out.str();
}

// A stop inside body skips closeindex here and comes back as the outcome, which the caller has to
// check.
tavo::testing::Outcome runindex(const IndexSetup& setup, const std::function<void(KeyIndex&)>& body,
                                IndexFile* file) {
  tavo::testing::TempDir dir;
  KeyIndex index;  // outlives the run: a stop unwinds the body before keyedexit closes it
  auto outcome = tavo::testing::run_hosted([&] {
    keyedinit();
    config(86, setup.keyLength, setup.pageSize, setup.bufferCount, 6);
    makeindex(index, kIndexName, setup.keyLength, setup.duplicates ? 1 : 0);
    body(index);
    closeindex(index);
  });
  // The name is relative, so the file is read while the scratch directory is still in scope.
  if (file != nullptr) *file = readindexfile(kIndexName, setup.keyLength, Keyed.PageSize);
  return outcome;
}

void addkeys(KeyIndex& index, const std::vector<std::string>& keys, RecordNo firstDataNo) {
  RecordNo dataNo = firstDataNo;
  // Each key is copied because addkey takes it by reference and may cut it.
  for (std::string key : keys) addkey(index, dataNo++, key);
}

}  // namespace tavo::keyed::testing
