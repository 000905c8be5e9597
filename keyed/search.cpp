// Key order, the in-page binary search and the lookup that leaves a position path:
// comparekeys, searchkey and findkey, plus the helpers the other key operations share.
#include <algorithm>
#include <cstring>

#include "keyed/keyed.h"
#include "keyed/keyops.h"

namespace tavo::keyed {

namespace {}  // namespace

int comparekeys(std::string_view probeKey, std::string_view itemKey, RecordNo probeRef,
                RecordNo itemRef, bool duplicates) {
  const std::size_t common = std::min(probeKey.size(), itemKey.size());
  const int bytes = common == 0 ? 0 : std::memcmp(probeKey.data(), itemKey.data(), common);
  if (bytes != 0) return bytes < 0 ? -1 : 1;
  if (probeKey.size() != itemKey.size()) return probeKey.size() < itemKey.size() ? -1 : 1;
  if (!duplicates) return 0;
  return probeRef > itemRef ? 1 : -1;
}

// The search runs while R >= L; for the pages of a tree (never empty) that is the
// same as testing after the first probe, and an empty page is never read.
bool searchpage(const KeyIndex& index, const IndexPage& page, std::string_view key, RecordNo ref,
                std::int16_t& R, std::int16_t& K) {
  std::int16_t L = 1;
  R = page.ItemCount;
  K = 0;
  while (R >= L) {
    K = static_cast<std::int16_t>((L + R) / 2);
    const IndexItem& item = page.Items[K];
    const int cmp = comparekeys(key, itemkey(item), ref, item.DataNo, index.AllowDuplicates);
    if (cmp <= 0) R = static_cast<std::int16_t>(K - 1);
    if (cmp >= 0) L = static_cast<std::int16_t>(K + 1);
  }
  return L - R > 1;
}

void cutkey(const KeyIndex& index, std::string& key) {
  const std::size_t limit = std::min<std::size_t>(index.KeyLength, KeyCapacity);
  if (key.size() > limit) key.resize(limit);
}

IndexItem makeitem(RecordNo dataNo, PageNo child, std::string_view key) {
  IndexItem item;
  item.DataNo = dataNo;
  item.Child = child;
  item.KeyLen = static_cast<std::uint8_t>(std::min<std::size_t>(key.size(), KeyCapacity));
  std::memcpy(item.Key, key.data(), item.KeyLen);
  return item;
}

void pushpath(KeyIndex& index, PageNo page, std::uint16_t item) {
  if (index.PathDepth >= MaxPathDepth) host::runerror(host::Site::IndexTooDeep, host::kRangeError);
  ++index.PathDepth;
  index.Path[index.PathDepth] = PathEntry{page, item};
}

void searchkey(KeyIndex& index, RecordNo& dataNo, std::string& key) {
  checkopen(index);
  cutkey(index, key);
  Keyed.LastOpOK = false;
  index.PathDepth = 0;
  PageNo p = index.Root;
  while (p != 0 && !Keyed.LastOpOK) {
    pushpath(index, p, 0);
    PageSlot* s = nullptr;
    getpage(index, p, s);
    const IndexPage& page = s->page;
    std::int16_t R = 0, K = 0;
    if (searchpage(index, page, key, 0, R, K)) {
      dataNo = page.Items[K].DataNo;
      R = K;
      Keyed.LastOpOK = true;
    }
    p = childat(page, static_cast<std::uint16_t>(R));
    index.Path[index.PathDepth].ItemIndex = static_cast<std::uint16_t>(R);
  }
  if (Keyed.LastOpOK || index.PathDepth == 0) return;
  // Climb to the level whose item precedes the key.
  while (index.PathDepth > 1 && index.Path[index.PathDepth].ItemIndex == 0) --index.PathDepth;
  if (index.Path[index.PathDepth].ItemIndex == 0) index.PathDepth = 0;
}

void findkey(KeyIndex& index, RecordNo& dataNo, const std::string& key) {
  std::string copy = key.substr(0, KeyCapacity);
  searchkey(index, dataNo, copy);
  if (Keyed.LastOpOK || !index.AllowDuplicates) return;
  const std::string saved = copy;
  nextkey(index, dataNo, copy);
  Keyed.LastOpOK = Keyed.LastOpOK && copy == saved;
}

}  // namespace tavo::keyed
