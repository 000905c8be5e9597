// The index page's file form and its conversion to and from the working form held in
// the page pool. Items are stored with KeyLength key bytes instead of the working
// form's 30, so a page record is (KeyLength + 5) * PageSize + 3 bytes.
//
// Page record (words little-endian):
//
//   Offset                       Size           Meaning
//   0                            1              ItemCount: items in use, 0..PageSize
//   1                            2              LeftChild: subtree below item 1, 0 = none
//   3 + (i - 1) * (KeyLength+5)  KeyLength + 5  cell i, for i = 1..PageSize
//
// Cell:
//
//   Offset  Size       Meaning
//   0       2          DataNo: the data record the key refers to
//   2       2          Child: subtree above this item, 0 = none
//   4       1          L: key length, 0..KeyLength
//   5       KeyLength  key characters, the first L significant
//
// All PageSize cells are written every time; cells above ItemCount and key bytes beyond
// L are not significant.
#include <cassert>
#include <cstring>

#include "keyed/keyed.h"
#include "format/coding.h"

namespace tavo::keyed {

namespace {

constexpr std::size_t kPageHead = 3;  // ItemCount, LeftChild
constexpr std::size_t kCellHead = 5;  // DataNo, Child, L

std::size_t cellbytes(std::uint16_t keyLength) { return kCellHead + keyLength; }

}  // namespace

std::uint16_t pagebytes(std::uint16_t keyLength) {
  return static_cast<std::uint16_t>(kPageHead + cellbytes(keyLength) * Keyed.PageSize);
}

void packpage(const IndexPage& page, std::uint16_t keyLength, unsigned char* fileForm) {
  assert(keyLength >= 1 && keyLength <= KeyCapacity);
  fileForm[0] = page.ItemCount;
  objunit::put16le(fileForm + 1, page.LeftChild);
  unsigned char* cell = fileForm + kPageHead;
  for (std::uint16_t i = 1; i <= Keyed.PageSize; ++i, cell += cellbytes(keyLength)) {
    const IndexItem& item = page.Items[i];
    objunit::put16le(cell + 0, item.DataNo);
    objunit::put16le(cell + 2, item.Child);
    cell[4] = item.KeyLen;
    std::memcpy(cell + kCellHead, item.Key, keyLength);
  }
}

void unpackpage(IndexPage& page, std::uint16_t keyLength, const unsigned char* fileForm) {
  assert(keyLength >= 1 && keyLength <= KeyCapacity);
  const std::uint8_t count = fileForm[0];
  if (count > Keyed.PageSize) host::runerror(host::Site::PageCount, host::kRangeError);
  page.ItemCount = count;
  page.LeftChild = objunit::get16le(fileForm + 1);
  for (std::uint16_t i = Keyed.PageSize; i >= 1; --i) {
    const unsigned char* cell = fileForm + kPageHead + (i - 1) * cellbytes(keyLength);
    const std::uint8_t length = cell[4];
    if (length > (i <= count ? keyLength : KeyCapacity))
      host::runerror(host::Site::PageKey, host::kRangeError);
    IndexItem& item = page.Items[i];
    item.DataNo = objunit::get16le(cell + 0);
    item.Child = objunit::get16le(cell + 2);
    item.KeyLen = length;
    std::memcpy(item.Key, cell + kCellHead, keyLength);
  }
}

}  // namespace tavo::keyed
