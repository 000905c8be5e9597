// Key deletion: deletekey removes an entry, replacing an inner entry by its in-order
// predecessor, and repairs pages that fall below Order items by borrowing from or
// merging with a neighbour; merges travel up and an emptied root is dropped.
#include "keyed/keyed.h"
#include "keyed/keyops.h"

namespace tavo::keyed {

namespace {

// State of one deletekey call, shared by every level of its descent.
struct Deletion {
  KeyIndex& index;
  RecordNo& dataNo;  // the probe's data reference; the removed entry's on success
  std::string_view key;
  bool Underflow = false;
};

// In-page search for the entry to remove. With duplicates the probe never compares
// equal, so the entry is the first item not below (key, dataNo) when both match.
bool findentry(const Deletion& del, const IndexPage& page, std::int16_t& R, std::int16_t& K) {
  if (searchpage(del.index, page, del.key, del.dataNo, R, K)) return true;
  if (!del.index.AllowDuplicates || R >= page.ItemCount) return false;
  const IndexItem& next = page.Items[R + 1];
  if (next.DataNo != del.dataNo || itemkey(next) != del.key) return false;
  K = static_cast<std::int16_t>(R + 1);
  return true;
}

// Refills child q (Order - 1 items) of p at position S from its right-hand neighbour.
void repairright(Deletion& del, IndexPage& P, IndexPage& Q, PageNo b, std::int16_t S) {
  const std::int16_t order = static_cast<std::int16_t>(Keyed.Order);
  PageSlot* bs = nullptr;
  getpage(del.index, b, bs);
  IndexPage& B = bs->page;
  const std::int16_t N = static_cast<std::int16_t>((B.ItemCount - order + 1) / 2);
  Q.Items[order] = P.Items[S];  // the separator comes down
  Q.Items[order].Child = B.LeftChild;
  if (N > 0) {
    for (std::int16_t i = 1; i <= N - 1; ++i) Q.Items[order + i] = B.Items[i];
    P.Items[S] = B.Items[N];
    P.Items[S].Child = b;
    B.LeftChild = B.Items[N].Child;
    B.ItemCount = static_cast<std::uint8_t>(B.ItemCount - N);
    for (std::int16_t i = 1; i <= B.ItemCount; ++i) B.Items[i] = B.Items[N + i];
    Q.ItemCount = static_cast<std::uint8_t>(order - 1 + N);
    del.Underflow = false;
    updatepage(bs);
  } else {  // B holds exactly Order items: merge it into Q
    for (std::int16_t i = 1; i <= order; ++i) Q.Items[order + i] = B.Items[i];
    for (std::int16_t i = S; i <= P.ItemCount - 1; ++i) P.Items[i] = P.Items[i + 1];
    Q.ItemCount = static_cast<std::uint8_t>(Keyed.PageSize);
    --P.ItemCount;
    deletepage(bs);
    del.Underflow = P.ItemCount < Keyed.Order;
  }
}

// Refills the last child q (Order - 1 items) of p, at position S, from its left-hand
// neighbour.
void repairleft(Deletion& del, IndexPage& P, IndexPage& Q, PageSlot* qs, PageNo q, std::int16_t S) {
  const std::int16_t order = static_cast<std::int16_t>(Keyed.Order);
  PageSlot* as = nullptr;
  getpage(del.index, childat(P, static_cast<std::uint16_t>(S - 1)), as);
  IndexPage& A = as->page;
  std::int16_t M = static_cast<std::int16_t>(A.ItemCount + 1);
  const std::int16_t N = static_cast<std::int16_t>((M - order) / 2);
  if (N > 0) {
    for (std::int16_t i = order - 1; i >= 1; --i) Q.Items[i + N] = Q.Items[i];
    Q.Items[N] = P.Items[S];  // the separator comes down
    Q.Items[N].Child = Q.LeftChild;
    M = static_cast<std::int16_t>(M - N);
    for (std::int16_t i = N - 1; i >= 1; --i) Q.Items[i] = A.Items[M + i];
    Q.LeftChild = A.Items[M].Child;
    P.Items[S] = A.Items[M];
    P.Items[S].Child = q;
    A.ItemCount = static_cast<std::uint8_t>(M - 1);
    Q.ItemCount = static_cast<std::uint8_t>(order - 1 + N);
    del.Underflow = false;
    updatepage(qs);
  } else {  // A holds exactly Order items: merge Q into A
    A.Items[M] = P.Items[S];
    A.Items[M].Child = Q.LeftChild;
    for (std::int16_t i = 1; i <= order - 1; ++i) A.Items[M + i] = Q.Items[i];
    A.ItemCount = static_cast<std::uint8_t>(Keyed.PageSize);
    --P.ItemCount;
    deletepage(qs);
    del.Underflow = P.ItemCount < Keyed.Order;
  }
  updatepage(as);
}

// Repairs child q standing at position S of parent p after q fell to Order - 1 items.
// Sets Underflow for p.
void repair(Deletion& del, PageNo p, PageNo q, std::int16_t S) {
  PageSlot* ps = nullptr;
  PageSlot* qs = nullptr;
  getpage(del.index, p, ps);
  getpage(del.index, q, qs);
  IndexPage& P = ps->page;
  IndexPage& Q = qs->page;
  // A page other than the root holds Order items at least, so one removal leaves it one
  // below; any other count was read from a damaged file.
  if (Q.ItemCount + 1 != Keyed.Order) host::runerror(host::Site::IndexRepair, host::kRangeError);
  if (S < P.ItemCount) {
    ++S;
    repairright(del, P, Q, P.Items[S].Child, S);
    updatepage(qs);
  } else {
    repairleft(del, P, Q, qs, q, S);
  }
  updatepage(ps);
}

// Puts into Items[K] of p the greatest entry of subtree q, the entry's in-order
// predecessor. Sets Underflow for q.
void replace(Deletion& del, PageNo p, std::int16_t K, PageNo q) {
  PageSlot* qs = nullptr;
  getpage(del.index, q, qs);
  const PageNo below = qs->page.Items[qs->page.ItemCount].Child;
  if (below != 0) {
    const std::int16_t S = qs->page.ItemCount;
    replace(del, p, K, below);
    if (del.Underflow) repair(del, q, below, S);
    return;
  }
  PageSlot* ps = nullptr;
  getpage(del.index, p, ps);  // fetched again after the deeper levels
  IndexPage& P = ps->page;
  IndexPage& Q = qs->page;
  IndexItem& last = Q.Items[Q.ItemCount];
  last.Child = P.Items[K].Child;  // the predecessor arrives with P's own child
  P.Items[K] = last;
  --Q.ItemCount;
  del.Underflow = Q.ItemCount < Keyed.Order;
  updatepage(ps);
  updatepage(qs);
}

// Deletes the probe from the subtree at p. Sets Underflow for p.
void deleteat(Deletion& del, PageNo p) {
  if (p == 0) {
    Keyed.LastOpOK = false;
    del.Underflow = false;
    return;
  }
  PageSlot* s = nullptr;
  getpage(del.index, p, s);
  IndexPage& P = s->page;
  std::int16_t R = 0, K = 0;
  const bool found = findentry(del, P, R, K);
  const PageNo q = childat(P, static_cast<std::uint16_t>(R));
  if (!found) {
    deleteat(del, q);
  } else {
    del.dataNo = P.Items[K].DataNo;
    if (q == 0) {  // a leaf: close the gap
      --P.ItemCount;
      del.Underflow = P.ItemCount < Keyed.Order;
      for (std::int16_t i = K; i <= P.ItemCount; ++i) P.Items[i] = P.Items[i + 1];
      updatepage(s);
      return;
    }
    replace(del, p, K, q);
  }
  if (del.Underflow) repair(del, p, q, R);
}

}  // namespace

void deletekey(KeyIndex& index, RecordNo& dataNo, std::string& key) {
  checkopen(index);
  cutkey(index, key);
  Keyed.LastOpOK = true;
  Deletion del{index, dataNo, key, false};
  deleteat(del, index.Root);
  if (del.Underflow) {
    PageSlot* s = nullptr;
    getpage(index, index.Root, s);
    if (s->page.ItemCount == 0) {  // the tree is one level lower (or empty)
      index.Root = s->page.LeftChild;
      deletepage(s);
    }
  }
  index.PathDepth = 0;
}

}  // namespace tavo::keyed
