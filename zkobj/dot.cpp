// refs --dot: the reference graph in Graphviz's language, for `dot -Tsvg`. Modules are
// boxes labelled with number, kind and name (red when another module defines the same
// name), names nothing here defines dashed ellipses, modules that refer to each other
// a cluster each. Node ids are m<number> and u<name index>, so no name needs quoting there.
#include "zkobj/commands.h"
#include "zkobj/refgraph.h"

namespace tavo::zkobj {

namespace {

std::string dotstring(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string nodeid(const RefGraph& g, std::uint32_t m) {
  return "m" + std::to_string(g.modules[m].number);
}

std::string node(const RefGraph& g, std::uint32_t m) {
  const RefModule& rm = g.modules[m];
  std::string label = std::to_string(rm.number) + " " + kindtext(rm.kind);
  if (rm.kind != 0) label += " " + shownname(rm.name);
  bool doubled = rm.defines != kNoIndex && g.names[rm.defines].definers > 1;
  return nodeid(g, m) + " [label=" + dotstring(label) +
         (doubled ? ", color=red, fontcolor=red" : "") + "];";
}

}  // namespace

void refsdot(const std::string& file, const RefGraph& g, const std::vector<bool>& pick,
             std::ostream& out) {
  std::vector<bool> drawn(pick), placed(g.modules.size(), false), ghost(g.names.size(), false);
  for (std::uint32_t m = 0; m < g.modules.size(); ++m)
    for (std::uint64_t k = g.modules[m].refsAt; pick[m] && k < g.refsend(m); ++k) {
      std::uint32_t d = g.names[g.refs[k]].definer;
      if (d != kNoIndex)
        drawn[d] = true;
      else
        ghost[g.refs[k]] = true;
    }
  out << "digraph " << dotstring(file) << " {\n  node [shape=box];\n";
  std::size_t clusters = 0;
  for (const std::vector<std::uint32_t>& cycle : cycles(g)) {
    std::string inside;
    for (std::uint32_t m : cycle)
      if (drawn[m]) inside += "    " + node(g, m) + "\n", placed[m] = true;
    if (inside.empty()) continue;
    out << "  subgraph cluster_" << clusters++ << " {\n    label=\"cycle\";\n    style=dashed;\n"
        << inside << "  }\n";
  }
  for (std::uint32_t m = 0; m < g.modules.size(); ++m)
    if (drawn[m] && !placed[m]) out << "  " << node(g, m) << "\n";
  for (std::uint32_t n = 0; n < g.names.size(); ++n)
    if (ghost[n])
      out << "  u" << n << " [label=" << dotstring(shownname(keytext(g, n)))
          << ", shape=ellipse, style=dashed];\n";
  for (std::uint32_t m = 0; m < g.modules.size(); ++m)
    for (std::uint64_t k = g.modules[m].refsAt; pick[m] && k < g.refsend(m); ++k) {
      std::uint32_t d = g.names[g.refs[k]].definer;
      out << "  " << nodeid(g, m) << " -> "
          << (d != kNoIndex ? nodeid(g, d) : "u" + std::to_string(g.refs[k])) << ";\n";
    }
  out << "}\n";
}

}  // namespace tavo::zkobj
