// The case-blind lookup behind hostpath where the file system tells case apart: a
// component not found as spelled is matched ignoring ASCII case in its directory's
// listing. A name not found as spelled costs a walk over its directory; in a directory of
// thousands of object files one run would make several such walks, so during a run each
// directory is listed once and its case-folded names, kept as hashes, answer the misses
// that follow. What the run itself creates is added as it goes; what others do to the
// directory meanwhile is not seen. The same listing keeps the entries named as
// temporaries, for the search for those of dead runs beside a new library (the system
// part's sweep), so that a run lists such a directory once. The system gives the listing
// and the looks at a path.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/system.h"
#include "host/testhooks.h"

namespace tavo::host {

namespace {

struct Listing {
  FileId id;  // the directory, as the system tells one from another
  bool listed = false;
  std::vector<std::uint64_t> folded;                           // sorted; one per entry
  std::vector<std::pair<std::uint64_t, std::string>> spelled;  // matches found so far
  std::vector<std::string> temps;  // entries named as temporaries are, when it was listed
};

// A directory of more entries is listed afresh at each miss: its hashes would cost more
// memory than a run of any library size takes.
constexpr std::size_t kMostKept = std::size_t{1} << 18;

struct ListingsState {
  bool active = false;  // only a run keeps listings: outside one every miss lists afresh
  std::vector<Listing> dirs;
  // Each spelling of a directory the run has looked at, and its listing in dirs: the
  // directory is told by its identity once, not at every miss.
  std::vector<std::pair<std::string, std::size_t>> spellings;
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
// whether there is one); into `folded`, when given, the hash of every entry, and into
// `temps` the names of temporaries. False when dir cannot be listed: a missing one
// quietly, any other failure left in err.
bool scan(const std::string& dir, const std::string& comp, int& err, std::string& best, bool& found,
          std::vector<std::uint64_t>* folded, std::vector<std::string>* temps = nullptr) {
  found = false;
  return list_entries(
      dir,
      [&](std::string_view n) {
        if (folded != nullptr && folded->size() < MostKept) folded->push_back(fold_hash(n));
        if (temps != nullptr && temp_named(n)) temps->emplace_back(n);
        if (same_ignoring_case(n, comp) && (!found || n < best)) {
          best = n;
          found = true;
        }
      },
      err);
}

Listing* listing_of(const std::string& dir) {
  for (const auto& [spelling, at] : Listings.spellings)
    if (spelling == dir) return &Listings.dirs[at];
  const FileId id = target_id(dir.empty() ? "." : dir);
  if (!id.known) return nullptr;
  std::size_t at = 0;
  while (at < Listings.dirs.size() && !(Listings.dirs[at].id == id)) ++at;
  if (at == Listings.dirs.size()) Listings.dirs.push_back(Listing{id, false, {}, {}, {}});
  Listings.spellings.emplace_back(dir, at);
  return &Listings.dirs[at];
}

// Lists dir for comp (see scan) and, where l is given and the listing is not too large to
// keep, keeps its hashes and temporaries in l. The temporaries listed; none when dir
// cannot be listed.
std::vector<std::string> list_into(Listing* l, const std::string& dir, const std::string& comp,
                                   int& err, std::string& best, bool& found) {
  std::vector<std::uint64_t> folded;
  std::vector<std::string> temps;
  if (!scan(dir, comp, err, best, found, l != nullptr ? &folded : nullptr, &temps)) return {};
  if (l != nullptr && folded.size() < MostKept) {
    std::sort(folded.begin(), folded.end());
    l->folded = std::move(folded);
    l->temps = temps;
    l->listed = true;
  }
  return temps;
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

// The entry of dir that spells comp ignoring ASCII case, first in byte order; comp itself
// when none does, or when dir is missing (what is made or opened there then fails for
// that). Any other failure to list dir is left in err.
std::string match_entry(const std::string& dir, const std::string& comp, int& err) {
  std::string best;
  bool found = false;
  Listing* l = Listings.active ? listing_of(dir) : nullptr;
  if (l != nullptr && l->listed) return match_listed(*l, dir, comp, err);
  list_into(l, dir, comp, err, best, found);
  if (l != nullptr && l->listed && found) remember(*l, fold_hash(comp), best);
  return found ? best : comp;
}

}  // namespace

std::vector<std::string> split_components(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(cur);
  return parts;
}

std::string case_blind_path(const std::string& path, int& err) {
  err = 0;
  if (path.empty() || entry_exists(path)) return path;
  std::vector<std::string> parts = split_components(path);
  std::string resolved;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& comp = parts[i];
    std::string next = i == 0 ? comp : resolved + "/" + comp;
    const bool looked = i + 1 == parts.size() && next == path;  // missing, just above
    if (comp.empty() || comp == "." || comp == ".." || (!looked && entry_exists(next))) {
      resolved = next;
      continue;
    }
    std::string dir = i == 0 ? std::string() : (resolved.empty() ? std::string("/") : resolved);
    std::string spelled = match_entry(dir, comp, err);
    resolved = i == 0 ? spelled : resolved + "/" + spelled;
  }
  return resolved;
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

std::vector<std::string> listed_temps(const std::string& dir) {
  // Told by the spelling the lookup uses, without the separator.
  const std::string d = dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
  Listing* l = Listings.active ? listing_of(d) : nullptr;
  if (l != nullptr && l->listed) return l->temps;
  int err = 0;
  std::string best;
  bool found = false;
  return list_into(l, d, std::string(), err, best, found);
}

void listings_begin() { Listings = ListingsState{true, {}, {}}; }

void set_listing_cap(std::size_t entries) { MostKept = entries > 0 ? entries : kMostKept; }

void listings_end() { Listings = ListingsState{}; }

}  // namespace tavo::host
