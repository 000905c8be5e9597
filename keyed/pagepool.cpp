// Index files and the page pool that all open indexes share: pages are read only on a
// miss, replaced least recently used first, and a changed page is written once, when
// its slot is taken for another page or its index is closed.
#include <cassert>

#include "keyed/keyed.h"

namespace tavo::keyed {

namespace {

// Writes the page of a dirty slot back to its owner's file.
void writeback(PageSlot& s) {
  assert(s.Owner != nullptr && s.Dirty);
  packpage(s.page, s.Owner->KeyLength, Keyed.RecordBuffer);
  putrec(*s.Owner, s.OwnerPage, Keyed.RecordBuffer);
}

// Makes slot s free for another page, saving what it held first. Freed before the new
// page arrives, so a stop during the read cannot later write a half-read page.
void evict(PageSlot& s) {
  if (s.Dirty) writeback(s);
  s.Owner = nullptr;
  s.Dirty = false;
}

void claim(PageSlot& s, KeyIndex& index, PageNo page) {
  s.Owner = &index;
  s.OwnerPage = page;
  s.Dirty = false;
}

// The slot that holds page of index, 0 when none does.
std::uint16_t findslot(const KeyIndex& index, PageNo page) {
  for (std::uint16_t s = 1; s <= Keyed.BufferCount; ++s)
    if (slot(s).Owner == &index && slot(s).OwnerPage == page) return s;
  return 0;
}

}  // namespace

void makeindex(KeyIndex& index, std::string_view name, std::uint16_t keyLength,
               std::uint16_t duplicates) {
  if (keyLength == 0 || keyLength > KeyCapacity) {
    Keyed.LastOpOK = false;
    return;
  }
  makerecfile(index, name, pagebytes(keyLength));
  index.AllowDuplicates = duplicates != 0;
  index.KeyLength = keyLength;
  index.Root = 0;
  index.PathDepth = 0;
}

void closeindex(KeyIndex& index) {
  checkopen(index);
  for (std::uint16_t s = 1; Keyed.PagePool != nullptr && s <= Keyed.BufferCount; ++s) {
    if (slot(s).Owner == &index) evict(slot(s));
  }
  index.RootPage = index.Root;
  closerecfile(index);
}

void getpage(KeyIndex& index, PageNo page, PageSlot*& out) {
  assert(Keyed.PagePool != nullptr);
  std::uint16_t s = findslot(index, page);
  if (s == 0) {
    s = Keyed.RecencyList[1];
    PageSlot& ps = slot(s);
    evict(ps);
    getrec(index, page, Keyed.RecordBuffer);
    unpackpage(ps.page, index.KeyLength, Keyed.RecordBuffer);
    claim(ps, index, page);
  }
  touchslot(s);
  out = &slot(s);
}

void newpage(KeyIndex& index, PageNo& page, PageSlot*& out) {
  assert(Keyed.PagePool != nullptr);
  const std::uint16_t s = Keyed.RecencyList[1];
  PageSlot& ps = slot(s);
  evict(ps);
  takerec(index, page);
  claim(ps, index, page);
  touchslot(s);
  out = &ps;
}

void updatepage(PageSlot* s) {
  assert(s->Owner != nullptr);
  s->Dirty = true;
}

void deletepage(PageSlot* s) {
  assert(s->Owner != nullptr);
  delrec(*s->Owner, s->OwnerPage);
  s->Owner = nullptr;
  s->Dirty = false;
}

// Searched from the most recent end: a lookup touches pages it touched a moment ago.
void touchslot(std::uint16_t s) {
  std::uint16_t i = Keyed.BufferCount;
  while (i > 1 && Keyed.RecencyList[i] != s) --i;
  assert(Keyed.RecencyList[i] == s);
  for (; i < Keyed.BufferCount; ++i) Keyed.RecencyList[i] = Keyed.RecencyList[i + 1];
  Keyed.RecencyList[Keyed.BufferCount] = s;
}

}  // namespace tavo::keyed
