// diff: what changed from one library to another, module by module. Modules are paired
// by kind and name (the nth of a name with the nth; sum modules by their order); a pair
// whose bytes differ is changed, with the first part that differs; a pair that left the
// order of the others is moved. Each part's bytes are kept as a hash only (XXH3, 64
// bits), so a walk holds one window of each file whatever their sizes, and hashes as
// fast as the file is read.
#include <algorithm>
#include <map>
#include <memory>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "zkobj/commands.h"
#include "zkobj/json.h"
#include "zkobj/zkobj.h"

namespace tavo::zkobj {

namespace {

using objunit::BodyPart;

enum Part { Rest, Code, Externals, Links, PartCount };

struct Entry {
  ModuleInfo info;
  std::uint64_t hash[PartCount] = {};
  std::uint64_t bytes[PartCount] = {};
  std::size_t pair = SIZE_MAX;  // the other file's module of the pair
  bool moved = false;
};

Part partof(BodyPart p) {
  switch (p) {
    case BodyPart::Rest: return Rest;
    case BodyPart::Code: return Code;
    case BodyPart::LinkCount:
    case BodyPart::Links: return Links;
    default: return Externals;
  }
}

// The parts' hashes while their pieces arrive.
struct PartHashes {
  XXH3_state_t state[PartCount];
  void reset() {
    for (XXH3_state_t& s : state) XXH3_64bits_reset(&s);
  }
  void add(Part p, const unsigned char* b, std::size_t n) { XXH3_64bits_update(&state[p], b, n); }
  void into(Entry& e) {
    for (int p = 0; p < PartCount; ++p) e.hash[p] = XXH3_64bits_digest(&state[p]);
  }
};

// Every module of the file with its parts' hashes; false after a report.
bool modules(const std::string& path, bool objectFile, std::vector<Entry>& all,
             std::ostream& err) {
  Source src;
  if (!openreport(src, path, err)) return false;
  SourceGuard guard{src};
  Walk w{src, objectFile};
  auto hashes = std::make_unique<PartHashes>();
  Entry e;
  PartSink sink;
  sink.head = [&](const ModuleInfo&, const unsigned char*) {
    e = Entry{};
    hashes->reset();
  };
  sink.part = [&](BodyPart p, std::uint64_t, const unsigned char* b, std::size_t n) {
    hashes->add(partof(p), b, n);
    e.bytes[partof(p)] += n;
  };
  auto keep = [&](const ModuleInfo& m) {
    e.info = m;
    hashes->into(e);
    all.push_back(e);
  };
  return eachmodule(w, &sink, keep, err) == kExitOk;
}

std::string key(const ModuleInfo& m) {
  if (m.head.kind == 0) return "0";
  return std::to_string(m.head.kind) + ":" + std::string(m.head.name.begin(), m.head.name.end());
}

void pairup(std::vector<Entry>& old, std::vector<Entry>& now) {
  std::map<std::string, std::vector<std::size_t>> waiting;  // NEW's modules by key, in order
  for (std::size_t i = now.size(); i-- > 0;) waiting[key(now[i].info)].push_back(i);
  for (std::size_t i = 0; i < old.size(); ++i) {
    auto it = waiting.find(key(old[i].info));
    if (it == waiting.end() || it->second.empty()) continue;
    old[i].pair = it->second.back();
    now[old[i].pair].pair = i;
    it->second.pop_back();
  }
}

// The pairs kept in order are the longest run whose NEW positions rise with the OLD ones;
// every other pair has moved.
void markmoved(std::vector<Entry>& old, std::vector<Entry>& now) {
  std::vector<std::size_t> pairs;  // OLD indexes of paired modules, in OLD order
  for (std::size_t i = 0; i < old.size(); ++i)
    if (old[i].pair != SIZE_MAX) pairs.push_back(i);
  std::vector<std::size_t> tails, before(pairs.size(), SIZE_MAX), tailAt;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    std::size_t pos = old[pairs[k]].pair;
    auto it = std::lower_bound(tails.begin(), tails.end(), pos);
    auto len = static_cast<std::size_t>(it - tails.begin());
    if (len > 0) before[k] = tailAt[len - 1];
    if (it == tails.end()) {
      tails.push_back(pos);
      tailAt.push_back(k);
    } else {
      *it = pos;
      tailAt[len] = k;
    }
  }
  std::vector<bool> kept(pairs.size(), false);
  for (std::size_t k = tailAt.empty() ? SIZE_MAX : tailAt.back(); k != SIZE_MAX; k = before[k])
    kept[k] = true;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    old[pairs[k]].moved = !kept[k];
    now[old[pairs[k]].pair].moved = !kept[k];
  }
}

// The first part in which two modules of a pair differ; empty when they are the same.
std::string firstdifference(const Entry& a, const Entry& b) {
  const objunit::ModuleHead &x = a.info.head, &y = b.info.head;
  const std::pair<const char*, bool> fields[] = {
      {"descLength", x.descLength != y.descLength},
      {"pageCount", x.pageCount != y.pageCount},
      {"pageLength", x.pageLength != y.pageLength},
      {"lastPageLength", x.lastPageLength != y.lastPageLength},
      {"words 11-16", x.kind != 0 && !std::equal(std::begin(x.carried), std::end(x.carried), std::begin(y.carried))},
      {"sourceDate", x.kind != 0 && x.sourceDate != y.sourceDate},
      {"sourceTime", x.kind != 0 && x.sourceTime != y.sourceTime},
      {"version", x.kind != 0 && x.version != y.version},
      {"words 20-21", x.kind != 0 && !std::equal(std::begin(x.trailer), std::end(x.trailer), std::begin(y.trailer))},
  };
  for (const auto& [field, differs] : fields)
    if (differs) return std::string("head: ") + field;
  static constexpr const char* kParts[] = {"descriptor", "code", "externals", "links"};
  for (int p = 0; p < PartCount; ++p)
    if (a.hash[p] != b.hash[p] || a.bytes[p] != b.bytes[p]) return kParts[p];
  return {};
}

struct Differ {
  const Options& o;
  std::ostream& out;
  std::map<std::string, std::uint32_t> counts{};

  // One finding: a module of OLD (old), of NEW (now) or a pair of both.
  void line(std::string_view what, const Entry* old, const Entry* now, const std::string& part) {
    counts[std::string(what)]++;
    const ModuleInfo& m = (old != nullptr ? old : now)->info;
    if (o.json) {
      JsonObject j;
      j.str("type", what).str("file", o.operands[1]);
      j.raw("old", old != nullptr ? std::to_string(old->info.number) : "null");
      j.raw("new", now != nullptr ? std::to_string(now->info.number) : "null");
      j.num("kind", m.head.kind).str("kind_word", kindtext(m.head.kind));
      if (m.head.kind != 0) j.str("name", objunit::namestr(m.head.name));
      if (!part.empty()) j.str("part", part);
      out << j.done() << "\n";
      return;
    }
    std::string numbers = old == nullptr    ? "       -> " + std::to_string(now->info.number)
                          : now == nullptr ? std::to_string(old->info.number)
                                           : std::to_string(old->info.number) + " -> " +
                                                 std::to_string(now->info.number);
    numbers.resize(std::max<std::size_t>(numbers.size(), 16), ' ');
    std::string label = std::string(what);
    label.resize(9, ' ');
    out << label << numbers << kindtext(m.head.kind)
        << (m.head.kind == 0 ? "" : " " + shownname(m.head.name))
        << (part.empty() ? "" : ": " + part) << "\n";
  }

  void summary(std::size_t same) {
    auto n = [&](const char* w) { return counts.count(w) != 0 ? counts[w] : 0; };
    if (o.json) {
      JsonObject j;
      j.str("type", "result").str("file", o.operands[1]).str("old_file", o.operands[0]);
      j.num("added", n("added")).num("removed", n("removed")).num("changed", n("changed"));
      out << j.num("moved", n("moved")).num("same", static_cast<std::int64_t>(same)).done() << "\n";
      return;
    }
    out << shownpath(o.operands[0]) << " -> " << shownpath(o.operands[1]) << ": " << n("added") << " added, "
        << n("removed") << " removed, " << n("changed") << " changed, " << n("moved")
        << " moved, " << same << " the same\n";
  }
};

}  // namespace

int diffcmd(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.operands.size() != 2) return usagefault(err, "diff: takes OLD and NEW");
  std::vector<Entry> old, now;
  if (!modules(o.operands[0], o.objectFile, old, err) ||
      !modules(o.operands[1], o.objectFile, now, err))
    return kExitTrouble;
  pairup(old, now);
  markmoved(old, now);
  Differ d{o, out};
  std::size_t same = 0;
  for (const Entry& e : old) {
    if (e.pair == SIZE_MAX) {
      d.line("removed", &e, nullptr, {});
      continue;
    }
    const Entry& other = now[e.pair];
    std::string part = firstdifference(e, other);
    if (!part.empty())
      d.line("changed", &e, &other, part);
    else if (e.moved)
      d.line("moved", &e, &other, {});
    else
      ++same;
  }
  for (const Entry& e : now)
    if (e.pair == SIZE_MAX) d.line("added", nullptr, &e, {});
  d.summary(same);
  return d.counts.empty() ? kExitOk : kExitFaults;
}

}  // namespace tavo::zkobj
