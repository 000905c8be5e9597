// The directory listing behind the case-insensitive lookup. A name not found as spelled
// costs a walk over its directory; in a directory of thousands of object files one run
// would make several such walks, so during a run each directory is listed once and its
// case-folded names, kept as hashes, answer the misses that follow. What the run itself
// creates is added as it goes; what others do to the directory meanwhile is not seen.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "host/posix/posix.h"
#include "host/testhooks.h"

namespace tavo::host {

namespace {

struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  bool listed = false;
  std::vector<std::uint64_t> folded;                           // sorted; one per entry
  std::vector<std::pair<std::uint64_t, std::string>> spelled;  // matches found so far
};

// A directory of more entries is listed afresh at each miss: its hashes would cost more
// memory than a run of any library size takes.
constexpr std::size_t kMostKept = std::size_t{1} << 18;

struct ListingsState {
  bool active = false;  // only a run keeps listings: outside one every miss lists afresh
  std::vector<Listing> dirs;
};
ListingsState Listings;
std::size_t MostKept = kMostKept;

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// FNV-1a over the name in lower case: names equal ignoring case hash alike.
std::uint64_t fold_hash(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : name) {
    h ^= static_cast<unsigned char>(ascii_lower(c));
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The entry of dir that spells comp ignoring case, first in byte order (found tells
// whether there is one); into `folded`, when given, the hash of every entry. False
// when dir cannot be listed: a missing one quietly, any other failure left in err.
bool scan(const std::string& dir, const std::string& comp, int& err, std::string& best, bool& found,
          std::vector<std::uint64_t>* folded) {
  const char* where = dir.empty() ? "." : dir.c_str();
  DIR* d = sys_call<DIR*>(Sys::List, where, nullptr, [&] { return ::opendir(where); });
  found = false;
  if (d == nullptr) {
    if (errno != ENOENT && errno != ENOTDIR && err == 0) err = errno;
    return false;
  }
  // An error while listing is no end: a name missed would be made a second time.
  auto next = [&] {
    return sys_call<dirent*>(Sys::ListRead, where, nullptr, [&] {
      errno = 0;
      return ::readdir(d);
    });
  };
  while (dirent* e = next()) {
    std::string_view n = e->d_name;
    stats().entries_listed++;
    if (n == "." || n == "..") continue;
    if (folded != nullptr && folded->size() < MostKept) folded->push_back(fold_hash(n));
    if (same_ignoring_case(n, comp) && (!found || n < best)) {
      best = n;
      found = true;
    }
  }
  const int failed = errno;
  ::closedir(d);
  if (failed != 0) {
    if (err == 0) err = failed;
    return false;
  }
  return true;
}

Listing* listing_of(const std::string& dir) {
  struct stat st {};
  if (again([&] { return ::stat(dir.empty() ? "." : dir.c_str(), &st); }) != 0) return nullptr;
  for (Listing& l : Listings.dirs)
    if (l.dev == st.st_dev && l.ino == st.st_ino) return &l;
  Listings.dirs.push_back(Listing{st.st_dev, st.st_ino, false, {}, {}});
  return &Listings.dirs.back();
}

void remember(Listing& l, std::uint64_t h, const std::string& name) {
  std::erase_if(l.spelled, [h](const auto& s) { return s.first == h; });
  l.spelled.emplace_back(h, name);
}

// A hash both in the listing and among the matches found needs no walk while the match
// is still there; a walk settles every other hit (a variant, or two names sharing a hash).
std::string match_listed(Listing& l, const std::string& dir, const std::string& comp, int& err) {
  std::uint64_t h = fold_hash(comp);
  if (!std::binary_search(l.folded.begin(), l.folded.end(), h)) return comp;
  for (const auto& [k, name] : l.spelled)
    if (k == h && same_ignoring_case(name, comp) && entry_exists(join(dir, name))) return name;
  std::string best;
  bool found = false;
  if (!scan(dir, comp, err, best, found, nullptr) || !found) return comp;
  remember(l, h, best);
  return best;
}

}  // namespace

bool entry_exists(const std::string& path) {
  struct stat st {};
  return again([&] { return ::lstat(path.c_str(), &st); }) == 0;
}

std::string match_entry(const std::string& dir, const std::string& comp, int& err) {
  std::string best;
  bool found = false;
  Listing* l = Listings.active ? listing_of(dir) : nullptr;
  if (l != nullptr && l->listed) return match_listed(*l, dir, comp, err);
  std::vector<std::uint64_t> folded;
  bool listed = scan(dir, comp, err, best, found, l != nullptr ? &folded : nullptr);
  if (l != nullptr && listed && folded.size() < MostKept) {
    std::sort(folded.begin(), folded.end());
    l->folded = std::move(folded);
    l->listed = true;
    if (found) remember(*l, fold_hash(comp), best);
  }
  return found ? best : comp;
}

void note_created(const std::string& path) {
  if (!Listings.active) return;
  const std::string dir = host_dir(path);
  Listing* l = listing_of(dir);
  if (l == nullptr || !l->listed) return;
  std::uint64_t h = fold_hash(std::string_view(path).substr(dir.size()));
  auto at = std::lower_bound(l->folded.begin(), l->folded.end(), h);
  if (at == l->folded.end() || *at != h) l->folded.insert(at, h);
  // It may come before the match found so far in byte order.
  std::erase_if(l->spelled, [h](const auto& s) { return s.first == h; });
}

void listings_begin() { Listings = ListingsState{true, {}}; }

void set_listing_cap(std::size_t entries) { MostKept = entries > 0 ? entries : kMostKept; }

void listings_end() { Listings = ListingsState{}; }

}  // namespace tavo::host
