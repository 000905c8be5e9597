// Walking an index in key order from its position path: nextkey, prevkey, clearkey.
// Running off an end delivers the entry at that end again and leaves no position.
#include <cassert>

#include "keyed/keyed.h"
#include "keyed/keyops.h"

namespace tavo::keyed {

namespace {

// The last level of the path: the current entry once a walk is done.
PathEntry& current(KeyIndex& index) { return index.Path[index.PathDepth]; }

// Hands the entry reached to the caller.
void deliver(const IndexItem& item, RecordNo& dataNo, std::string& key) {
  key.assign(itemkey(item));
  dataNo = item.DataNo;
}

// The page of the current entry into s (checked open first); false without a position.
bool positioned(KeyIndex& index, PageSlot*& s) {
  checkopen(index);
  if (index.PathDepth == 0) return false;
  getpage(index, current(index).Page, s);
  return true;
}

}  // namespace

void nextkey(KeyIndex& index, RecordNo& dataNo, std::string& key) {
  PageSlot* s = nullptr;
  PageNo p = positioned(index, s) ? s->page.Items[current(index).ItemIndex].Child : index.Root;
  while (p != 0) {  // leftmost leaf of the subtree right of the current entry
    pushpath(index, p, 0);
    getpage(index, p, s);
    p = s->page.LeftChild;
  }
  if (index.PathDepth > 0) {
    while (index.PathDepth > 1 && current(index).ItemIndex == s->page.ItemCount) {
      --index.PathDepth;  // that page is used up: its parent's next item follows
      getpage(index, current(index).Page, s);
    }
    PathEntry& at = current(index);
    if (at.ItemIndex < s->page.ItemCount) {
      ++at.ItemIndex;
      deliver(s->page.Items[at.ItemIndex], dataNo, key);
    } else {
      index.PathDepth = 0;
    }
  }
  Keyed.LastOpOK = index.PathDepth > 0;
  if (Keyed.LastOpOK) return;
  if (index.Root == 0 || Keyed.EdgeGuard) {
    dataNo = 1;
  } else {
    prevkey(index, dataNo, key);
  }
  index.PathDepth = 0;
  Keyed.LastOpOK = false;
}

void prevkey(KeyIndex& index, RecordNo& dataNo, std::string& key) {
  PageSlot* s = nullptr;
  PageNo p = index.Root;
  if (positioned(index, s)) {
    PathEntry& at = current(index);
    assert(at.ItemIndex > 0 && "a position always names an entry");
    --at.ItemIndex;
    p = childat(s->page, at.ItemIndex);
  }
  while (p != 0) {  // rightmost leaf of the subtree left of the current entry
    getpage(index, p, s);
    pushpath(index, p, s->page.ItemCount);
    p = s->page.Items[s->page.ItemCount].Child;
  }
  if (index.PathDepth > 0) {
    while (index.PathDepth > 1 && current(index).ItemIndex == 0) {
      --index.PathDepth;  // left the parent's subtree: the parent's item precedes
      getpage(index, current(index).Page, s);
    }
    if (current(index).ItemIndex > 0) {
      deliver(s->page.Items[current(index).ItemIndex], dataNo, key);
    } else {
      index.PathDepth = 0;
    }
  }
  Keyed.LastOpOK = index.PathDepth > 0;
  if (Keyed.LastOpOK) return;
  Keyed.EdgeGuard = true;  // the walk below must not turn back to prevkey
  nextkey(index, dataNo, key);
  Keyed.EdgeGuard = false;
  index.PathDepth = 0;
  Keyed.LastOpOK = false;
}

void clearkey(KeyIndex& index) { index.PathDepth = 0; }

}  // namespace tavo::keyed
