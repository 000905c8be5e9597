// The reference graph: names interned in one hash map as the walk meets them, then
// the groups that refer to each other (Tarjan's, without recursion, so a long chain
// needs no stack) and a stable order of those groups (Kahn's, the ready group that
// stands first in the library taken first). Linear in modules and references, but for
// the heap of ready groups.
#include "zkobj/refgraph.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>

#include "zkobj/commands.h"
#include "zkobj/zkobj.h"

namespace tavo::zkobj {

objunit::EntryName namekey(const objunit::EntryName& stored) {
  objunit::EntryName key;
  key.fill(' ');
  auto end = std::find(stored.begin(), stored.end(), objunit::NameEnd);
  std::copy(stored.begin(), end, key.begin());
  return key;
}

namespace {

std::uint64_t namehash(const objunit::EntryName& k) {
  std::uint64_t a = 0;
  std::uint32_t b = 0;
  std::memcpy(&a, k.data(), 8);
  std::memcpy(&b, k.data() + 8, 4);
  std::uint64_t x = a ^ (std::uint64_t{b} * 0x9E3779B97F4A7C15ull);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

std::size_t NameTable::at(const objunit::EntryName& key) const {
  std::size_t mask = slots.size() - 1;
  for (std::size_t i = namehash(key) & mask;; i = (i + 1) & mask)
    if (slots[i].index == kNoIndex || slots[i].key == key) return i;
}

void NameTable::grow() {
  std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots.size()));
  old.swap(slots);
  for (const Slot& s : old)
    if (s.index != kNoIndex) slots[at(s.key)] = s;
}

std::string keytext(const RefGraph& g, std::uint32_t n) {
  objunit::EntryName key = namekey(g.names[n].shown);
  return trimright(std::string_view(key.data(), key.size()));
}

std::uint32_t RefGraph::find(const objunit::EntryName& stored) const {
  return index.slots.empty() ? kNoIndex : index.slots[index.at(namekey(stored))].index;
}

namespace {

std::uint32_t intern(RefGraph& g, const objunit::EntryName& stored) {
  NameTable& t = g.index;
  if (2 * (t.count + 1) > t.slots.size()) t.grow();
  objunit::EntryName key = namekey(stored);
  NameTable::Slot& s = t.slots[t.at(key)];
  if (s.index == kNoIndex) {
    s = {key, static_cast<std::uint32_t>(g.names.size())};
    t.count++;
    g.names.push_back(RefName{stored});
  }
  return s.index;
}

}  // namespace

int readgraph(Walk& w, RefGraph& g, std::ostream& err) {
  std::uint32_t current = 0;
  PartSink sink;
  sink.head = [&](const ModuleInfo& info, const unsigned char*) {
    current = static_cast<std::uint32_t>(g.modules.size());
    RefModule m{info.number, info.offset, info.head.kind, info.head.name};
    m.refsAt = g.refs.size();
    if (m.kind != 0) {
      m.defines = intern(g, m.name);
      RefName& n = g.names[m.defines];
      if (n.definers++ == 0) n.definer = current;
    }
    g.modules.push_back(m);
  };
  sink.part = [&](objunit::BodyPart, std::uint64_t, const unsigned char* b, std::size_t) {
    std::uint32_t n = intern(g, rawname(b));
    if (g.names[n].lastModule == current) return;
    g.names[n].lastModule = current;
    g.refs.push_back(n);
  };
  sink.only = [](objunit::BodyPart p) { return p == objunit::BodyPart::ExternalName; };
  const int code = eachmodule(w, &sink, [](const ModuleInfo&) {}, err);
  if (code != kExitOk) return code;
  g.endMark = w.endMark;
  g.endAt = w.endAt;
  g.endWord = w.endWord;
  return kExitOk;
}

int GraphFile::read(const std::string& path, bool objectFile, std::ostream& err) {
  if (!openreport(src, path, err)) return kExitTrouble;
  walk.objectFile = objectFile;
  return readgraph(walk, graph, err);
}

namespace {

// The "must stand before" edges: each reference to the module it resolves to, and from
// each module that defines a name to the next module defining it.
struct Edges {
  const RefGraph& g;
  std::vector<std::uint32_t> next;

  explicit Edges(const RefGraph& graph) : g(graph), next(graph.modules.size(), kNoIndex) {
    std::vector<std::uint32_t> last(g.names.size(), kNoIndex);
    for (std::uint32_t m = 0; m < g.modules.size(); ++m) {
      std::uint32_t n = g.modules[m].defines;
      if (n == kNoIndex) continue;
      if (last[n] != kNoIndex) next[last[n]] = m;
      last[n] = m;
    }
  }
  // Edge k of module m, k from refsAt up to and including refsend (the next definer);
  // kNoIndex where that edge leads nowhere.
  std::uint32_t at(std::uint32_t m, std::uint64_t k) const {
    return k == g.refsend(m) ? next[m] : target(g, m, g.refs[k]);
  }
  template <class F>
  void each(std::uint32_t m, F f) const {
    for (std::uint64_t k = g.modules[m].refsAt, end = g.refsend(m); k <= end; ++k)
      if (std::uint32_t t = at(m, k); t != kNoIndex) f(t);
  }
};

// Each module's group: the modules that can reach each other share one number.
std::vector<std::uint32_t> groups(const Edges& e, std::uint32_t& count) {
  const RefGraph& g = e.g;
  auto n = static_cast<std::uint32_t>(g.modules.size());
  std::vector<std::uint32_t> seen(n, kNoIndex), low(n), group(n, kNoIndex), stack;
  struct Frame {
    std::uint32_t m;
    std::uint64_t k;
  };
  std::vector<Frame> calls;
  std::uint32_t counter = 0;
  count = 0;
  auto enter = [&](std::uint32_t m) {
    seen[m] = low[m] = counter++;
    stack.push_back(m);
    calls.push_back({m, g.modules[m].refsAt});
  };
  for (std::uint32_t s = 0; s < n; ++s) {
    if (seen[s] != kNoIndex) continue;
    enter(s);
    while (!calls.empty()) {
      std::uint32_t m = calls.back().m;
      if (calls.back().k <= g.refsend(m)) {
        std::uint32_t t = e.at(m, calls.back().k++);
        if (t == kNoIndex) continue;
        if (seen[t] == kNoIndex)
          enter(t);
        else if (group[t] == kNoIndex)  // still on the stack
          low[m] = std::min(low[m], seen[t]);
        continue;
      }
      if (low[m] == seen[m]) {
        std::uint32_t top;
        do {
          top = stack.back();
          stack.pop_back();
          group[top] = count;
        } while (top != m);
        ++count;
      }
      calls.pop_back();
      if (!calls.empty()) low[calls.back().m] = std::min(low[calls.back().m], low[m]);
    }
  }
  return group;
}

// The members of each group in library order: members[first[c], first[c + 1]).
struct Members {
  std::vector<std::uint32_t> first, members;
  Members(const std::vector<std::uint32_t>& group, std::uint32_t count)
      : first(count + 1, 0), members(group.size()) {
    for (std::uint32_t c : group) ++first[c + 1];
    for (std::uint32_t c = 0; c < count; ++c) first[c + 1] += first[c];
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    for (std::uint32_t m = 0; m < group.size(); ++m) members[fill[group[m]]++] = m;
  }
  std::uint32_t size(std::uint32_t c) const { return first[c + 1] - first[c]; }
  std::uint32_t lead(std::uint32_t c) const { return members[first[c]]; }
};

std::vector<std::vector<std::uint32_t>> cyclesof(const Members& ms, std::uint32_t count) {
  std::vector<std::uint32_t> leads;
  for (std::uint32_t c = 0; c < count; ++c)
    if (ms.size(c) > 1) leads.push_back(c);
  std::sort(leads.begin(), leads.end(),
            [&](std::uint32_t a, std::uint32_t b) { return ms.lead(a) < ms.lead(b); });
  std::vector<std::vector<std::uint32_t>> out;
  for (std::uint32_t c : leads)
    out.emplace_back(ms.members.begin() + ms.first[c], ms.members.begin() + ms.first[c + 1]);
  return out;
}

}  // namespace

std::vector<std::vector<std::uint32_t>> cycles(const RefGraph& g) {
  Edges e(g);
  std::uint32_t count = 0;
  std::vector<std::uint32_t> group = groups(e, count);
  return cyclesof(Members(group, count), count);
}

LinkOrder linkorder(const RefGraph& g) {
  Edges e(g);
  std::uint32_t count = 0;
  std::vector<std::uint32_t> group = groups(e, count);
  Members ms(group, count);
  std::vector<std::uint32_t> waiting(count, 0);  // edges into the group from outside it
  for (std::uint32_t m = 0; m < group.size(); ++m)
    e.each(m, [&](std::uint32_t t) { waiting[group[t]] += group[t] != group[m]; });
  // Ready groups by their first member's place in the library.
  using Ready = std::pair<std::uint32_t, std::uint32_t>;  // lead, group
  std::priority_queue<Ready, std::vector<Ready>, std::greater<>> ready;
  for (std::uint32_t c = 0; c < count; ++c)
    if (waiting[c] == 0) ready.push({ms.lead(c), c});
  LinkOrder out;
  out.order.reserve(group.size());
  while (!ready.empty()) {
    std::uint32_t c = ready.top().second;
    ready.pop();
    for (std::uint32_t i = ms.first[c]; i < ms.first[c + 1]; ++i) {
      std::uint32_t m = ms.members[i];
      out.order.push_back(m);
      e.each(m, [&](std::uint32_t t) {
        std::uint32_t d = group[t];
        if (d != c && --waiting[d] == 0) ready.push({ms.lead(d), d});
      });
    }
  }
  out.cycles = cyclesof(ms, count);
  return out;
}

}  // namespace tavo::zkobj
