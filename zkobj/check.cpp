// check: walks each file with the update pass's rules and reports every fault and
// warning with its byte offset. Faults make the exit code 1; warnings (names no word can
// give, two modules of one name and kind, a descriptor that makes TAVO wait for a key)
// do not. The first fault that would stop a TAVO run over the file is marked.
#include <unordered_map>

#include "format/words.h"

#include "zkobj/commands.h"
#include "zkobj/json.h"
#include "zkobj/zkobj.h"

namespace tavo::zkobj {

namespace {

constexpr std::uint32_t kMaxModules = 65535;  // TAVO's module number is 16 bits

struct Checked {
  const std::string& file;
  const Options& o;
  std::ostream& out;
  std::uint32_t faults = 0, warnings = 0;
  bool marked = false;  // the fault that stops TAVO has been named
  std::unordered_map<std::string, std::uint32_t> names{};  // name and kind -> first module
};

void finding(Checked& c, bool fault, std::uint64_t offset, std::uint32_t module,
             const std::string& what, bool stops = false) {
  (fault ? c.faults : c.warnings)++;
  bool mark = stops && !c.marked;
  c.marked |= mark;
  if (c.o.json) {
    JsonObject j;
    j.str("type", fault ? "fault" : "warning").str("file", c.file);
    j.num("offset", static_cast<std::int64_t>(offset));
    j.raw("module", module == 0 ? "null" : std::to_string(module));
    c.out << j.str("message", what).flag("stops_tavo", mark).done() << "\n";
    return;
  }
  c.out << shownpath(c.file) << ": offset " << offset << (fault ? ": fault: " : ": warning: ") << what
        << (mark ? " (TAVO stops here)" : "") << "\n";
}

// Why no TAVO word can name the module; empty when one can.
std::string unnameable(const std::string& name) {
  if (name.empty()) return "its name is empty";
  for (char c : name) {
    if (c >= 'A' && c <= 'Z')
      return "its name has upper-case letters, and words are folded to lower case";
    if (static_cast<unsigned char>(c) <= ' ')
      return "its name has a blank or control byte, which no word holds";
  }
  if (objunit::wordkind(name) != objunit::Word::Name)
    return "TAVO takes a word of this form as a parameter of its own";
  return {};
}

void checkmodule(Checked& c, const ModuleInfo& m) {
  if (m.number == kMaxModules + 1)
    finding(c, true, m.offset, m.number, "more than 65535 modules", true);
  if (m.head.kind == 0) return;
  std::string name = objunit::namestr(m.head.name);
  auto label = [&] { return "module " + std::to_string(m.number) + " (" + shownname(name) + ")"; };
  if (std::string why = unnameable(name); !why.empty())
    finding(c, false, m.offset, m.number,
            label() + " is reachable only by ENTRY-" + std::to_string(m.number) + ": " + why);
  if (m.head.descLength > objunit::WarnDescLength)
    finding(c, false, m.offset, m.number,
            label() + ": descriptor length " + std::to_string(m.head.descLength) +
                " is above 32000, and TAVO waits for a key at it");
  if (m.number > kMaxModules) return;
  std::string key = name + '\0' + std::to_string(m.head.kind);
  auto [it, fresh] = c.names.try_emplace(key, m.number);
  if (!fresh)
    finding(c, false, m.offset, m.number,
            label() + " has the name and kind of module " + std::to_string(it->second) +
                ": TAVO replaces only module " + std::to_string(it->second));
}

void checkend(Checked& c, const Walk& w) {
  if (w.src.size == 0) {  // tavo reads it as a library of no modules
    finding(c, false, 0, 0, "an empty file: an empty library without an end mark");
    return;
  }
  if (!w.endMark) {
    finding(c, true, w.endAt, 0, "no end mark: the file ends where a head would start");
    return;
  }
  std::uint64_t after = w.endAt + 2;
  if (w.src.size > after)
    finding(c, true, after, 0, std::to_string(w.src.size - after) + " bytes after the end mark");
}

void summary(Checked& c, std::uint32_t modules) {
  if (c.o.json) {
    JsonObject j;
    j.str("type", "result").str("file", c.file).num("modules", modules);
    c.out << j.num("faults", c.faults).num("warnings", c.warnings).done() << "\n";
    return;
  }
  c.out << shownpath(c.file) << ": " << modules << (modules == 1 ? " module, " : " modules, ") << c.faults
        << (c.faults == 1 ? " fault, " : " faults, ") << c.warnings
        << (c.warnings == 1 ? " warning" : " warnings") << "\n";
}

int checkfile(const std::string& path, const Options& o, std::ostream& out, std::ostream& err) {
  Source src;
  if (!openreport(src, path, err)) return kExitTrouble;
  SourceGuard guard{src};
  Checked c{path, o, out};
  Walk w{src, o.objectFile};
  Step step;
  ModuleInfo m;
  while ((step = nextmodule(w, m)) == Step::Module) checkmodule(c, m);
  if (step == Step::Unreadable) {
    walkreport(err, w, step);
    return kExitTrouble;
  }
  if (step == Step::Fault) finding(c, true, w.fault.offset, w.number, w.fault.what, true);
  if (step == Step::End) checkend(c, w);
  summary(c, w.number);
  return c.faults == 0 ? kExitOk : kExitFaults;
}

}  // namespace

int checkcmd(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.operands.empty()) return usagefault(err, "check: no FILE given");
  int code = kExitOk;
  for (const std::string& file : o.operands) code = std::max(code, checkfile(file, o, out, err));
  return code;
}

}  // namespace tavo::zkobj
