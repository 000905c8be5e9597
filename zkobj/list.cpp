// list: one line per module in file order, short or long, or one JSON object each; a
// last line with the module count and where the sequence ended. -d hands over to the
// description writer (-ld: with offsets and part sizes in comments).
#include <string>

#include "zkobj/commands.h"
#include "zkobj/describe.h"
#include "zkobj/json.h"
#include "zkobj/zkobj.h"

namespace tavo::zkobj {

namespace {

// A column width changed in textline has to be changed here and in kLongHeader too, since nothing
// ties the headings to the rows.
constexpr std::string_view kShortHeader =
    "      nr  kind      name          source date       version        size";
constexpr std::string_view kLongHeader =
    "      nr      offset        size  kind      name          source date       version"
    "  descriptor        code   externals       links";

using objunit::leftaligned;
using objunit::rightaligned;

// A sum module (kind 0) gets blanks for name, stamp and version, not shorter text, so its size
// still falls under the same heading as the others'.
std::string textline(const ModuleInfo& m, bool longForm) {
  std::string line = rightaligned(std::to_string(m.number), 8);
  if (longForm)
    line += rightaligned(std::to_string(m.offset), 12) + rightaligned(std::to_string(m.size), 12);
  line += "  " + leftaligned(kindtext(m.head.kind), 10);
  line += leftaligned(m.head.kind == 0 ? "" : shownname(m.head.name), 12) + "  ";
  line += m.head.kind == 0 ? std::string(16, ' ') : objunit::stampstr(m.head);
  line += rightaligned(m.head.kind == 0 ? "" : objunit::versionstr(m.head.version), 8);
  if (!longForm) return line + rightaligned(std::to_string(m.size), 12);
  // Same order as the last four headings of kLongHeader. The braced list compiles only while its
  // values share one type. The descriptor figure counts the head as well as the rest.
  for (std::uint64_t part : {m.headBytes + m.descRest, m.code, m.externals, m.links})
    line += rightaligned(std::to_string(part), 12);
  return line;
}

// For kind 0 the record stops after kind_word: name, date, version and part sizes are absent keys,
// not nulls, so a reader has to test for them.
std::string jsonline(const std::string& file, const ModuleInfo& m) {
  JsonObject j;
  jsonmodule(j, file, m);
  j.num("kind", m.head.kind).str("kind_word", kindtext(m.head.kind));
  if (m.head.kind == 0) return j.done();
  // The plain name, not shownname as in textline: jsonstring does the escaping.
  j.str("name", objunit::namestr(m.head.name));
  j.str("date", objunit::datestr(m.head.sourceDate))
      .str("time", objunit::timestr(m.head.sourceTime));
  j.str("version", objunit::versionstr(m.head.version));
  j.num("descriptor", static_cast<std::int64_t>(m.headBytes + m.descRest));
  j.num("code", static_cast<std::int64_t>(m.code));
  j.num("externals", static_cast<std::int64_t>(m.externals)).num("external_count", m.externalCount);
  j.num("links", static_cast<std::int64_t>(m.links)).num("link_count", m.linkCount);
  return j.done();
}

}  // namespace

// Call it only after the walk has reached Step::End, when w.number is the module count and endAt
// is final. One module and a mark at 300 give "1 module, end mark at offset 300".
std::string endline(const std::string& file, const Walk& w, bool json) {
  if (json) {
    JsonObject j;
    j.str("type", "end").str("file", file).num("modules", w.number);
    j.raw("end_mark", w.endMark ? std::to_string(w.endAt) : "null");
    return j.num("file_size", static_cast<std::int64_t>(w.src.size)).done();
  }
  std::string s = std::to_string(w.number) + (w.number == 1 ? " module, " : " modules, ");
  if (w.endMark) return s + "end mark at offset " + std::to_string(w.endAt);
  return s + "no end mark: the file ends at offset " + std::to_string(w.endAt);
}

namespace {

// Rows go out while the walk runs, so a file that fails midway keeps the rows already written but
// gets no closing line; that absence marks a partial listing.
int listfile(const std::string& path, const Options& o, std::ostream& out, std::ostream& err) {
  Source src;
  if (!openreport(src, path, err)) return kExitTrouble;
  SourceGuard guard{src};
  if (!o.json) out << (o.longForm ? kLongHeader : kShortHeader) << "\n";
  Walk w{src, o.objectFile};
  int code = eachmodule(
      w, nullptr,
      [&](const ModuleInfo& m) {
        out << (o.json ? jsonline(path, m) : textline(m, o.longForm)) << "\n";
      },
      err);
  if (code == kExitOk) out << endline(path, w, o.json) << "\n";
  return code;
}

}  // namespace

int listcmd(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.operands.empty()) return usagefault(err, "list: no FILE given");
  if (o.describe) {
    if (o.operands.size() != 1 || o.json)
      return usagefault(err, "list: -d takes one FILE and no --json");
    return describefile(o.operands[0], o.objectFile, o.longForm, out, err);
  }
  int code = kExitOk;
  for (std::size_t i = 0; i < o.operands.size(); ++i) {
    // JSON needs no heading, as each record carries its file.
    if (o.operands.size() > 1 && !o.json) out << (i > 0 ? "\n" : "") << shownpath(o.operands[i]) << ":\n";
    // A file that fails does not stop the ones after it; the largest code is returned.
    code = std::max(code, listfile(o.operands[i], o, out, err));
  }
  return code;
}

}  // namespace tavo::zkobj
