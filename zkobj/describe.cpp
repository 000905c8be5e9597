// list -d: each module walked twice, once for its head and sizes and once with a sink
// that writes its bytes as description lines, so memory holds one external at most.
#include "zkobj/describe.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "format/coding.h"

#include "zkobj/commands.h"
#include "zkobj/zkobj.h"

namespace tavo::zkobj {

namespace {

using objunit::BodyPart;

constexpr std::size_t kHexPerLine = 32;  // bytes on one desc, code, items, ... line

// The name as the text before its '#' when the 12 bytes are what build makes of that text.
std::string nametoken(const objunit::EntryName& name) {
  std::string text = objunit::namestr(name);
  bool plain = !text.empty() && text.rfind("x:", 0) != 0;
  for (char c : text) plain = plain && c > ' ' && c < 0x7F;
  std::string back = text.size() < name.size() ? text + "#" : text;
  back.resize(name.size(), ' ');
  if (plain && back == std::string(name.begin(), name.end())) return text;
  return "x:" + hexbytes(reinterpret_cast<const unsigned char*>(name.data()), name.size());
}

// Writes byte runs as "keyword HEX" lines of kHexPerLine bytes.
struct HexLines {
  std::ostream& out;
  std::string keyword;
  std::vector<unsigned char> line{};
  void flush() {
    if (!line.empty()) out << keyword << " " << hexbytes(line.data(), line.size()) << "\n";
    line.clear();
  }
  void add(std::string_view kw, const unsigned char* b, std::size_t n) {
    if (kw != keyword) flush(), keyword = kw;
    for (std::size_t i = 0; i < n; ++i) {
      line.push_back(b[i]);
      if (line.size() == kHexPerLine) flush();
    }
  }
};

void headlines(const ModuleInfo& m, bool body, std::ostream& out) {
  const objunit::ModuleHead& h = m.head;
  bool sum = h.kind == 0;
  out << "module " << h.kind << (sum ? "" : " " + nametoken(h.name)) << "\n";
  bool derived = sum && !body ? h.pageCount == 1 && h.pageLength == 0 && h.lastPageLength == 0
                              : h.pageCount == 1 && h.pageLength == h.lastPageLength;
  if (sum && h.descLength != objunit::SumHeadBytes) out << "desc-length " << h.descLength << "\n";
  if (!derived)
    out << "pages " << h.pageCount << " " << h.pageLength << " " << h.lastPageLength << "\n";
  if (sum && body) out << "body\n";
  if (sum) return;
  std::string stamp = objunit::datestr(h.sourceDate) + " ";
  stamp += h.sourceTime >> 11 == 0 ? objunit::timestr(h.sourceTime) : wordtext(h.sourceTime);
  out << "stamp " << stamp << "\n"
      << "version " << objunit::versionstr(h.version) << "\n";
  auto words = [&](std::string_view kw, const std::uint16_t* w, std::size_t n) {
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) any = any || w[i] != 0;
    if (!any) return;
    out << kw;
    for (std::size_t i = 0; i < n; ++i) out << " " << wordtext(w[i]);
    out << "\n";
  };
  words("carried", h.carried, 6);
  words("trailer", h.trailer, 2);
}

// The sink of the second walk: externals are gathered whole (their line needs both
// counts, which stand before and after the first items), everything else streams.
struct Describer {
  std::ostream& out;
  HexLines hex{out, ""};
  objunit::EntryName extName{};
  std::uint16_t first = 0;
  std::vector<unsigned char> items{};

  void external(std::uint16_t second) {
    hex.flush();
    out << "external " << nametoken(extName) << " " << first << " " << second << "\n";
  }
  void part(BodyPart p, const unsigned char* b, std::size_t n) {
    switch (p) {
      case BodyPart::Rest: hex.add("desc", b, n); break;
      case BodyPart::Code: hex.add("code", b, n); break;
      case BodyPart::ExternalCount: break;
      case BodyPart::ExternalName: extName = rawname(b); break;
      case BodyPart::FirstCount: first = objunit::get16be(b); break;
      case BodyPart::FirstItems: items.insert(items.end(), b, b + n); break;
      case BodyPart::SecondCount:
        external(objunit::get16be(b));
        hex.add("items", items.data(), items.size());
        items.clear();
        break;
      case BodyPart::SecondItems: hex.add("items", b, n); break;
      case BodyPart::LinkCount:
        hex.flush();
        out << "links " << objunit::get16be(b) << "\n";
        break;
      case BodyPart::Links: hex.add("link-bytes", b, n); break;
    }
  }
};

// list -ld: where the module stands and its parts, as list -l gives them, in a comment
// before its module line, so the description still builds.
void placeline(const ModuleInfo& m, std::ostream& out) {
  out << "; module " << m.number << ": offset " << m.offset << ", size " << m.size
      << "; descriptor " << m.headBytes + m.descRest << ", code " << m.code << ", externals "
      << m.externals << ", links " << m.links << "\n";
}

}  // namespace

Step describemodule(Walk& w, std::uint64_t offset, std::uint32_t number, bool offsets,
                    std::ostream& out) {
  ModuleInfo m, again;
  w.src.pos = offset;
  w.number = number - 1;
  Step step = nextmodule(w, m);
  if (step != Step::Module) return step;
  w.src.pos = m.offset;
  w.number--;
  Describer d{out};
  PartSink sink;
  sink.head = [&](const ModuleInfo& info, const unsigned char*) {
    if (offsets) placeline(m, out);  // the first walk's: its sizes are whole
    headlines(info, w.objectFile, out);
  };
  sink.part = [&](BodyPart p, std::uint64_t, const unsigned char* b, std::size_t n) {
    d.part(p, b, n);
  };
  step = nextmodule(w, again, &sink);
  d.hex.flush();
  return step;
}

bool describetail(Walk& w, bool offsets, std::ostream& out) {
  if (offsets) out << "; end mark: offset " << w.endAt << "\n";
  out << "end" << (w.endWord == 0 ? "" : " " + wordtext(w.endWord)) << "\n";
  w.src.pos = w.endAt + 2;
  HexLines hex{out, ""};
  bool ok = pass(w.src, w.src.size - w.src.pos,
                 [&](const unsigned char* b, std::size_t n) { hex.add("trailing", b, n); });
  hex.flush();
  if (!ok) w.fault = {w.src.pos, w.src.error};
  return ok;
}

void describetitle(const std::string& path, std::ostream& out) {
  out << "; zkobj description of " << shownpath(path) << "\n";  // one line, whatever the name
}

int describefile(const std::string& path, bool objectFile, bool offsets, std::ostream& out,
                 std::ostream& err) {
  Source src;
  if (!openreport(src, path, err)) return kExitTrouble;
  SourceGuard guard{src};
  describetitle(path, out);
  Walk w{src, objectFile};
  for (;;) {
    Step step = describemodule(w, src.pos, w.number + 1, offsets, out);
    if (step == Step::Module) continue;
    if (step == Step::End && (!w.endMark || describetail(w, offsets, out))) return kExitOk;
    walkreport(err, w, step);
    return step == Step::Fault ? kExitFaults : kExitTrouble;
  }
}

}  // namespace tavo::zkobj
