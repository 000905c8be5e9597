// What the key operations share and nobody else calls: the in-page search, the
// cutting of keys, item building and the guarded growth of the position path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "keyed/keyed.h"

namespace tavo::keyed {

// Binary search of one page for the probe (key, ref), with L, R and K signed 16-bit like
// the item positions callers compute from them. Returns true when Items[K] matches (then
// R = K - 1); otherwise R (0..ItemCount) counts the items sorting before the probe.
bool searchpage(const KeyIndex& index, const IndexPage& page, std::string_view key, RecordNo ref,
                std::int16_t& R, std::int16_t& K);

// The subtree left of item r + 1: LeftChild for r = 0, else Items[r].Child.
inline PageNo childat(const IndexPage& page, std::uint16_t r) {
  return r == 0 ? page.LeftChild : page.Items[r].Child;
}

// Cuts key to the index's key length; never beyond the key room of an item, so a key
// compares exactly as it is stored.
void cutkey(const KeyIndex& index, std::string& key);

// A fresh item; key bytes beyond the key are zero.
IndexItem makeitem(RecordNo dataNo, PageNo child, std::string_view key);

// Appends level (page, item) to the position path. A tree deeper than the path can
// describe stops the program with run-time error 201 rather than overrun Path.
void pushpath(KeyIndex& index, PageNo page, std::uint16_t item);

}  // namespace tavo::keyed
