// refs: each module's externals and the module of this library each stands for; then
// the names nothing here defines and the names defined twice or more. --who NAME gives
// the modules that refer to NAME, --json records, --dot the graph in Graphviz's language.
// Everything is printed after the whole walk, so a damaged file prints no half answer.
#include <algorithm>

#include "zkobj/commands.h"
#include "zkobj/json.h"
#include "zkobj/refgraph.h"
#include "zkobj/zkobj.h"

namespace tavo::zkobj {

namespace {

using objunit::leftaligned;
using objunit::rightaligned;

// The widths match what columns and textmodule print: 8 for the number, two blanks, 10 for the
// kind, 12 for the name, then 12 for the referred name with two blanks on each side. Change them
// together.
constexpr std::string_view kHeader = "      nr  kind      name          refers to     module";

// Holds references only, so the path, the graph and the stream must outlive it.
struct Refs {
  const std::string& file;
  const RefGraph& g;
  std::ostream& out;
  bool json;
};

// A module of kind 0 has no entry name, so its column stays blank and its name index is kNoIndex.
std::string modulename(const RefModule& m) { return m.kind == 0 ? "" : shownname(m.name); }

// Number, kind and name, as list's columns show them.
std::string columns(const RefModule& m) {
  return rightaligned(std::to_string(m.number), 8) + "  " + leftaligned(kindtext(m.kind), 10) +
         leftaligned(modulename(m), 12);
}

// The first reference shares the module's own line and each later one gets a line indented to the
// same column. A module without references gives its columns alone, with the padding trimmed.
std::string textmodule(const RefGraph& g, std::uint32_t m) {
  std::string lines = columns(g.modules[m]);
  std::string lead = lines;
  for (std::uint64_t k = g.modules[m].refsAt; k < g.refsend(m); ++k) {
    // This reads the definer directly instead of calling target, so a module that refers to its
    // own name is shown with its own number, not as unresolved.
    std::uint32_t n = g.refs[k], d = g.names[n].definer;
    std::string what = d == kNoIndex ? "not in this library"
                                     : std::to_string(g.modules[d].number) + "  " +
                                           leftaligned(kindtext(g.modules[d].kind), 10) +
                                           modulename(g.modules[d]);
    if (k != g.modules[m].refsAt) lines += "\n" + std::string(lead.size(), ' ');
    lines += "  " + leftaligned(shownname(keytext(g, n)), 12) + "  " + what;
  }
  return trimright(lines);
}

// One record per module. Each name in refers is the compared form without its padding, while the
// module's own name comes from the stored bytes.
std::string jsonmodule(const Refs& r, std::uint32_t m) {
  const RefModule& rm = r.g.modules[m];
  JsonObject j;
  j.str("type", "module").str("file", r.file).num("number", rm.number);
  j.num("offset", static_cast<std::int64_t>(rm.offset));
  j.num("kind", rm.kind).str("kind_word", kindtext(rm.kind));
  if (rm.kind != 0) j.str("name", objunit::namestr(rm.name));
  std::string refers = "[";
  for (std::uint64_t k = rm.refsAt; k < r.g.refsend(m); ++k) {
    std::uint32_t n = r.g.refs[k], d = r.g.names[n].definer;
    JsonObject e;
    e.str("name", keytext(r.g, n));
    // Written raw so that it stays a JSON number or null, not a quoted string.
    e.raw("module", d == kNoIndex ? "null" : std::to_string(r.g.modules[d].number));
    refers += (k == rm.refsAt ? "" : ",") + e.done();
  }
  return j.raw("refers", refers + "]").done();
}

// For each name, the modules that refer to it (unresolved: true) or define it, in
// library order: list[first[n], first[n + 1]).
struct ByName {
  // Has one entry more than there are names, so first[n + 1] is valid for the last name too.
  std::vector<std::uint64_t> first;
  std::vector<std::uint32_t> list;
};

// A counting sort in three passes: count, sum, fill. Referrer counts 2, 0 and 1 make first 0, 2,
// 2, 3, so name 1 has an empty range and name 2 owns list[2]. Names that some module defines are
// not counted and get empty ranges.
ByName referrers(const RefGraph& g) {
  ByName b{std::vector<std::uint64_t>(g.names.size() + 1, 0), {}};
  auto wanted = [&](std::uint32_t n) { return g.names[n].definer == kNoIndex; };
  // Counted one place up, so that the running sum leaves in first[n] the start of name n and not
  // its end.
  for (std::uint32_t n : g.refs) b.first[n + 1] += wanted(n);
  for (std::size_t n = 0; n < g.names.size(); ++n) b.first[n + 1] += b.first[n];
  b.list.resize(b.first.back());
  // A write cursor for each name; first itself must stay as it is for the readers.
  std::vector<std::uint64_t> fill(b.first.begin(), b.first.end() - 1);
  // Going through the modules in ascending order is what puts each range in library order.
  // readgraph keeps a name once per module, so no module appears twice in a range.
  for (std::uint32_t m = 0; m < g.modules.size(); ++m)
    for (std::uint64_t k = g.modules[m].refsAt; k < g.refsend(m); ++k)
      if (wanted(g.refs[k])) b.list[fill[g.refs[k]]++] = m;
  return b;
}

// Like referrers, but the counts are already in the graph. They must equal the number of modules
// whose defines is n, which readgraph ensures by setting both together; otherwise the fill would
// run past a range.
ByName definers(const RefGraph& g) {
  ByName b{std::vector<std::uint64_t>(g.names.size() + 1, 0), {}};
  for (std::size_t n = 0; n < g.names.size(); ++n)
    b.first[n + 1] = b.first[n] + g.names[n].definers;
  b.list.resize(b.first.back());
  std::vector<std::uint64_t> fill(b.first.begin(), b.first.end() - 1);
  for (std::uint32_t m = 0; m < g.modules.size(); ++m)
    if (g.modules[m].defines != kNoIndex) b.list[fill[g.modules[m].defines]++] = m;
  return b;
}

// The names of one section: unresolved ones with their referrers, or doubled ones with
// their definers.
void section(const Refs& r, const ByName& b, bool unresolved) {
  // The flag must match the table passed in: true with referrers, false with definers. As JSON
  // each name is a record of its own and no title is written.
  const RefGraph& g = r.g;
  bool any = false;
  for (std::uint32_t n = 0; n < g.names.size(); ++n) {
    bool in = unresolved ? g.names[n].definer == kNoIndex : g.names[n].definers > 1;
    if (!in) continue;
    std::string text, array = "[";
    for (std::uint64_t i = b.first[n]; i < b.first[n + 1]; ++i) {
      const RefModule& m = g.modules[b.list[i]];
      std::string sep = i == b.first[n] ? "" : ", ";
      // Unresolved names list their referrers as number and name; doubled names list numbers only,
      // since those modules share the name that begins the line.
      text += sep + std::to_string(m.number) + (unresolved ? " " + modulename(m) : "");
      array += (i == b.first[n] ? "" : ",") + std::to_string(m.number);
    }
    if (r.json) {
      JsonObject j;
      j.str("type", unresolved ? "unresolved" : "doubled").str("file", r.file);
      r.out << j.str("name", keytext(g, n)).raw("modules", array + "]").done() << "\n";
      continue;
    }
    // The title waits for the first name that qualifies, so a section with no names prints
    // nothing.
    if (!any)
      r.out << (unresolved ? "\nnot defined in this library, and the modules that refer to it:\n"
                           : "\ndefined more than once (tavo finds the first):\n");
    any = true;
    r.out << "  " << leftaligned(shownname(keytext(g, n)), 12) << "  " << text << "\n";
  }
}

// Uses the same two tests as section, so the totals agree with the lines listed there.
std::uint64_t countif(const RefGraph& g, bool unresolved) {
  return static_cast<std::uint64_t>(std::count_if(g.names.begin(), g.names.end(), [&](auto& n) {
    return unresolved ? n.definer == kNoIndex : n.definers > 1;
  }));
}

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Counts the whole library, even when only some modules were picked. A name that one module refers
// to twice is one reference.
void summary(const Refs& r, const Walk& w) {
  if (r.json) {
    r.out << endline(r.file, w, true) << "\n";
    return;
  }
  r.out << plural(r.g.modules.size(), "module, ", "modules, ")
        << plural(r.g.refs.size(), "reference, ", "references, ")
        << plural(countif(r.g, true), "name", "names") << " not defined here, "
        << countif(r.g, false) << " defined more than once\n";
}

// The modules NAME or #N selects (every module of that name), in library order; false
// after a report when one selects none.
bool selected(const RefGraph& g, const std::vector<std::string>& which, std::vector<bool>& pick,
              const std::string& file, std::ostream& err) {
  // With no NAME given every module starts out picked; otherwise none does.
  pick.assign(g.modules.size(), which.empty());
  for (const std::string& w : which) {
    // A lone # or one followed by anything but digits is taken as a name: #12 is a number, #1a is
    // not.
    bool bynumber =
        w.size() > 1 && w[0] == '#' && w.find_first_not_of("0123456789", 1) == std::string::npos;
    // A name may have an index just because something refers to it; then no module matches and it
    // is reported.
    std::uint32_t n = bynumber ? kNoIndex : g.find(objunit::entryname(w));
    // At most 12 digits are converted, which fits 64 bits, so stoull cannot throw for range.
    std::uint64_t wanted = bynumber ? std::stoull(w.substr(1, 12)) : 0;  // as show reads #N
    bool found = false;
    for (std::uint32_t m = 0; m < g.modules.size(); ++m) {
      // The kNoIndex test is needed because modules of kind 0 have kNoIndex in defines and would
      // all match an unknown name.
      bool match =
          bynumber ? g.modules[m].number == wanted : n != kNoIndex && g.modules[m].defines == n;
      if (match) pick[m] = found = true;
    }
    if (!found) return report(err, file, "no module " + w), false;
  }
  return true;
}

// Searches each module's references in turn, which is enough for a single name. An unknown name
// skips the loop and ends as "no module refers to", not as an error.
void who(const Refs& r, const std::string& name) {
  const RefGraph& g = r.g;
  std::uint32_t n = g.find(objunit::entryname(name));
  std::uint64_t count = 0;
  for (std::uint32_t m = 0; m < g.modules.size() && n != kNoIndex; ++m) {
    auto begin = g.refs.begin() + static_cast<std::ptrdiff_t>(g.modules[m].refsAt);
    auto end = g.refs.begin() + static_cast<std::ptrdiff_t>(g.refsend(m));
    // The range is one module's references, so a hit means this module refers to the name.
    if (std::find(begin, end, n) == end) continue;
    ++count;
    r.out << (r.json ? jsonmodule(r, m) : trimright(columns(g.modules[m]))) << "\n";
  }
  if (!r.json)
    r.out << (count == 0 ? "no module" : plural(count, "module", "modules"))
          << (count == 1 || count == 0 ? " refers to " : " refer to ") << shownname(name) << "\n";
}

}  // namespace

// Option conflicts are refused before the file is opened. After that --who answers and returns
// first, then the names are resolved to picks, then --dot or the listing is written.
int refscmd(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.operands.empty()) return usagefault(err, "refs: no LIB given");
  if (o.dot && (o.json || o.whoGiven))
    return usagefault(err, "refs: --dot takes no --json or --who");
  if (o.whoGiven && o.operands.size() > 1)
    return usagefault(err, "refs: --who takes one LIB and no NAME");
  const std::string& path = o.operands[0];
  GraphFile file;
  if (int code = file.read(path, o.objectFile, err); code != kExitOk) return code;
  Walk& w = file.walk;
  const RefGraph& g = file.graph;
  Refs r{path, g, out, o.json};
  if (o.whoGiven) {
    who(r, o.who);
    if (o.json) summary(r, w);
    return kExitOk;
  }
  std::vector<bool> pick;
  std::vector<std::string> which(o.operands.begin() + 1, o.operands.end());
  // Comes before any output, so an unknown name leaves standard output empty.
  if (!selected(g, which, pick, path, err)) return kExitFaults;
  if (o.dot) return refsdot(path, g, pick, out), kExitOk;
  if (!o.json) out << kHeader << "\n";
  for (std::uint32_t m = 0; m < g.modules.size(); ++m)
    if (pick[m]) out << (o.json ? jsonmodule(r, m) : textmodule(g, m)) << "\n";
  // The two sections describe the library as a whole, so they are left out when modules were
  // named.
  if (which.empty()) {
    section(r, referrers(g), true);
    section(r, definers(g), false);
  }
  summary(r, w);
  return kExitOk;
}

}  // namespace tavo::zkobj
