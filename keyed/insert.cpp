// Key insertion: addkey descends to a leaf, places the new item and splits full pages
// on the way back up, carrying the middle item up and growing a new root when needed.
#include "keyed/keyed.h"
#include "keyed/keyops.h"

namespace tavo::keyed {

namespace {

// State of one addkey call, shared by every level of its descent.
struct Insertion {
  KeyIndex& index;
  RecordNo dataNo;
  std::string_view key;
  IndexItem PendingItem;
  bool Grow = false;
};

// Splits full page P around PendingItem placed after R items: the first
// Order items stay, item Order + 1 goes up as the new PendingItem, the rest move to a
// new right-hand neighbour N.
void split(Insertion& in, IndexPage& P, std::int16_t R) {
  const std::int16_t order = static_cast<std::int16_t>(Keyed.Order);
  PageNo n = 0;
  PageSlot* ns = nullptr;
  newpage(in.index, n, ns);
  IndexPage& N = ns->page;
  IndexItem V;
  if (R < order) {
    V = P.Items[order];
    for (std::int16_t i = order - 1; i >= R + 1; --i) P.Items[i + 1] = P.Items[i];
    P.Items[R + 1] = in.PendingItem;
    for (std::int16_t i = 1; i <= order; ++i) N.Items[i] = P.Items[order + i];
  } else if (R == order) {
    V = in.PendingItem;
    for (std::int16_t i = 1; i <= order; ++i) N.Items[i] = P.Items[order + i];
  } else {
    const std::int16_t S = static_cast<std::int16_t>(R - order);
    V = P.Items[order + 1];
    for (std::int16_t i = 1; i <= S - 1; ++i) N.Items[i] = P.Items[order + 1 + i];
    N.Items[S] = in.PendingItem;
    for (std::int16_t i = S + 1; i <= order; ++i) N.Items[i] = P.Items[R + i - S];
  }
  P.ItemCount = static_cast<std::uint8_t>(order);
  N.ItemCount = static_cast<std::uint8_t>(order);
  N.LeftChild = V.Child;
  V.Child = n;
  in.PendingItem = V;
  updatepage(ns);
}

// Puts PendingItem into page P after its first R items, splitting P when it is full.
void place(Insertion& in, PageNo p, std::int16_t R) {
  PageSlot* s = nullptr;
  getpage(in.index, p, s);  // the deeper levels may have taken P's slot
  IndexPage& P = s->page;
  if (P.ItemCount < Keyed.PageSize) {
    ++P.ItemCount;
    for (std::int16_t i = static_cast<std::int16_t>(P.ItemCount - 1); i >= R + 1; --i)
      P.Items[i + 1] = P.Items[i];
    P.Items[R + 1] = in.PendingItem;
    in.Grow = false;
  } else {
    split(in, P, R);
  }
  updatepage(s);
}

// Descends at page p; on the way back places what the level below handed up.
void descend(Insertion& in, PageNo p) {
  if (p == 0) {
    in.Grow = true;
    in.PendingItem = makeitem(in.dataNo, 0, in.key);
    return;
  }
  PageSlot* s = nullptr;
  getpage(in.index, p, s);
  std::int16_t R = 0, K = 0;
  if (searchpage(in.index, s->page, in.key, in.dataNo, R, K)) {
    Keyed.LastOpOK = false;  // present, and duplicates are not allowed
    in.Grow = false;
    return;
  }
  descend(in, childat(s->page, static_cast<std::uint16_t>(R)));
  if (in.Grow) place(in, p, R);
}

}  // namespace

void addkey(KeyIndex& index, RecordNo dataNo, std::string& key) {
  checkopen(index);
  cutkey(index, key);
  Keyed.LastOpOK = true;
  Insertion in{index, dataNo, key, IndexItem{}, false};
  descend(in, index.Root);
  if (in.Grow) {  // empty index, or the root split: one level taller
    PageNo n = 0;
    PageSlot* ns = nullptr;
    newpage(index, n, ns);
    ns->page.ItemCount = 1;
    ns->page.LeftChild = index.Root;
    ns->page.Items[1] = in.PendingItem;
    updatepage(ns);
    index.Root = n;
  }
  index.PathDepth = 0;
}

}  // namespace tavo::keyed
