// show: one module, found by name (the first of that name, as TAVO finds it) or by
// number, walked again with a sink that prints each part as it passes: head fields with
// their meaning, hex dumps with file offsets, the tables decoded. --json gives one object.
#include <algorithm>
#include <cstdio>

#include "format/coding.h"

#include "zkobj/commands.h"
#include "zkobj/json.h"
#include "zkobj/zkobj.h"

namespace tavo::zkobj {

namespace {

using objunit::BodyPart;

// Sets both where a line breaks and how far a short line is padded.
constexpr std::size_t kDumpWidth = 16;

// "1 page", "2 pages".
std::string counted(std::uint64_t n, const std::string& what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Dump lines: the file offset in decimal, like every offset zkobj shows, 16 bytes in
// hex, their printable form.
struct Dump {
  // Collects bytes across calls until a line is full, so one line may join two pieces. With 10
  // bytes at 100 and 10 at 110, a full line goes out at 100 and four bytes wait for the line at
  // 116. Pieces must therefore follow each other in the file unless flush is called between them.
  std::ostream& out;
  std::uint64_t at = 0;
  std::string bytes{};
  void flush() {
    // Lets callers flush before every title without checking whether anything is waiting.
    if (bytes.empty()) return;
    char off[24];
    std::snprintf(off, sizeof off, "  %10llu  ", static_cast<unsigned long long>(at));
    std::string hex, text;
    for (char c : bytes) {
      hex += hexbytes(reinterpret_cast<const unsigned char*>(&c), 1) + " ";
      // Bytes from 0x80 up become a dot whether char is signed or not: negative values fail the
      // first test, large ones the second.
      text += c >= 0x20 && c < 0x7F ? c : '.';
    }
    // Pads a short last line to 48 columns so that the printable form stays aligned.
    hex.resize(3 * kDumpWidth, ' ');
    out << off << hex << " |" << text << "|\n";
    // Moves to the next line's offset, since add sets it only when it starts with an empty buffer.
    at += bytes.size();
    bytes.clear();
  }
  void add(std::uint64_t offset, const unsigned char* b, std::size_t n) {
    if (bytes.empty()) at = offset;
    for (std::size_t i = 0; i < n; ++i) {
      bytes.push_back(static_cast<char>(b[i]));
      if (bytes.size() == kDumpWidth) flush();
    }
  }
};

void headtext(const ModuleInfo& m, std::ostream& out) {
  const objunit::ModuleHead& h = m.head;
  // Names in 16 columns (the longest is 14), values in 14 or followed by one blank.
  auto field = [&](std::string_view name, std::string value, std::string_view meaning) {
    // A value of one digit fills 14 columns; one of 20 characters gets 21, so the meaning never
    // touches it. The name must not exceed 16 characters, or the unsigned subtraction below wraps.
    value.resize(std::max<std::size_t>(value.size() + 1, 14), ' ');
    out << "  " << name << std::string(16 - name.size(), ' ') << value << meaning << "\n";
  };
  out << "head, " << m.headBytes << " bytes at offset " << m.offset << ":\n";
  field("descLength", std::to_string(h.descLength), "head and descriptor rest, bytes");
  field("pageCount", std::to_string(h.pageCount), "code pages");
  field("pageLength", std::to_string(h.pageLength), "bytes of each full page");
  field("lastPageLength", std::to_string(h.lastPageLength), "bytes of the last page");
  field("kind", std::to_string(h.kind), kindtext(h.kind));
  // For kind 0 the listing ends here; the name, dates and version are shown for other kinds only.
  if (h.kind == 0) return;
  auto raw = reinterpret_cast<const unsigned char*>(h.name.data());
  field("name", shownname(h.name), "entry name; bytes " + hexbytes(raw, h.name.size()));
  std::string words;
  for (std::uint16_t w : h.carried) words += wordtext(w) + " ";
  field("words 11-16", words, "carried unchanged");
  field("sourceDate", wordtext(h.sourceDate), objunit::datestr(h.sourceDate));
  field("sourceTime", wordtext(h.sourceTime), objunit::timestr(h.sourceTime));
  field("version", wordtext(h.version), objunit::versionstr(h.version));
  field("words 20-21", wordtext(h.trailer[0]) + " " + wordtext(h.trailer[1]), "carried unchanged");
}

// The text sink: a title line where each part begins, the bytes as a dump.
struct TextShow {
  // Must stay declared before dump, whose initializer uses it.
  std::ostream& out;
  const ModuleInfo& m;
  bool code;
  Dump dump{out};
  // Counts up over one module, so each module shown needs a new TextShow.
  std::uint32_t external = 0;

  // Depends on the parts arriving in file order. Titles that can follow dumped bytes flush first,
  // or the last partial line of the previous part would appear below the new title.
  void part(BodyPart p, std::uint64_t at, const unsigned char* b, std::size_t n) {
    switch (p) {
      case BodyPart::Rest:
        // The rest may arrive in several pieces; only the one starting right behind the head gets
        // the title.
        if (at == m.offset + m.headBytes)
          out << "descriptor rest, " << m.descRest << " bytes at offset " << at << ":\n";
        return dump.add(at, b, n);
      case BodyPart::Code:
        // The same test for code, which begins behind the head and the rest. Without --code the
        // title still gives the size, and the bytes are dropped.
        if (at == m.offset + m.headBytes + m.descRest) {
          dump.flush();
          out << "code, " << m.code << " bytes in " << counted(m.head.pageCount, "page")
              << " at offset " << at << (code ? ":\n" : " (--code shows them)\n");
        }
        return code ? dump.add(at, b, n) : void();
      case BodyPart::ExternalCount:
        dump.flush();
        out << "externals table, " << counted(objunit::get16be(b), "external") << " at offset " << at
            << ":\n";
        return;
      case BodyPart::ExternalName:
        dump.flush();
        // Leaves the line open; the first item count that follows completes it, so nothing may be
        // printed between the two.
        out << "  external " << ++external << " at offset " << at << ": name "
            << shownname(rawname(b)) << ", ";
        return;
      case BodyPart::FirstCount: out << counted(objunit::get16be(b), "first item") << ":\n"; return;
      case BodyPart::SecondCount:
        dump.flush();
        out << "  and " << counted(objunit::get16be(b), "second item") << " at offset " << at << ":\n";
        return;
      case BodyPart::LinkCount:
        dump.flush();
        out << "links table, " << counted(objunit::get16be(b), "link") << " at offset " << at << ":\n";
        return;
      // Items and links have no title of their own here and are dumped under the last one printed.
      default: return dump.add(at, b, n);
    }
  }
};

// The JSON sink: gathers the parts as hex strings for one object.
struct JsonShow {
  // Nothing is printed while parts arrive, so a walk that fails midway leaves no broken object on
  // the output.
  const ModuleInfo& m;
  bool code;
  // externals is JSON text in the making, left inside an open string between parts, whereas the
  // other three are plain hex.
  std::string desc{}, codehex{}, links{}, externals{};
  void part(BodyPart p, const unsigned char* b, std::size_t n) {
    switch (p) {
      case BodyPart::Rest: desc += hexbytes(b, n); return;
      case BodyPart::Code: return code ? void(codehex += hexbytes(b, n)) : void();
      case BodyPart::ExternalCount: return;
      case BodyPart::ExternalName:
        // The first name opens the array, a later one closes the object before it. One external
        // grows as [{"name":...,"first":" then hex, then ","second":" then hex, until the next
        // name or the link count adds "}.
        externals += externals.empty() ? "[" : "\"},";
        externals += "{\"name\":" + jsonstring(objunit::namestr(rawname(b))) +
                     ",\"name_bytes\":\"" + hexbytes(b, n) + "\",\"first\":\"";
        return;
      case BodyPart::FirstCount: return;
      case BodyPart::SecondCount: externals += "\",\"second\":\""; return;
      // Closes the last external, or opens the array when there was none, so that the bracket
      // added in done gives [].
      case BodyPart::LinkCount: externals += externals.empty() ? "[" : "\"}"; return;
      // Needs its own case: the default would append the links to externals, which is already
      // closed by then.
      case BodyPart::Links: links += hexbytes(b, n); return;
      default: externals += hexbytes(b, n);
    }
  }
  // For kinds other than 0, call it only after the walk has passed the link count; before that
  // externals is not closed.
  std::string done(const std::string& file) const {
    const objunit::ModuleHead& h = m.head;
    JsonObject j;
    jsonmodule(j, file, m);
    j.num("desc_length", h.descLength).num("page_count", h.pageCount);
    j.num("page_length", h.pageLength).num("last_page_length", h.lastPageLength);
    j.num("kind", h.kind).str("kind_word", kindtext(h.kind));
    if (h.kind == 0) return j.done();
    auto raw = reinterpret_cast<const unsigned char*>(h.name.data());
    j.str("name", objunit::namestr(h.name)).str("name_bytes", hexbytes(raw, h.name.size()));
    std::string carried = "[";
    // The opening bracket makes the size 1, so only the first number goes without a comma.
    for (std::uint16_t w : h.carried)
      carried += (carried.size() > 1 ? "," : "") + std::to_string(w);
    j.raw("carried", carried + "]");
    j.num("source_date", h.sourceDate).str("date", objunit::datestr(h.sourceDate));
    j.num("source_time", h.sourceTime).str("time", objunit::timestr(h.sourceTime));
    j.num("version_word", h.version).str("version", objunit::versionstr(h.version));
    j.raw("trailer", "[" + std::to_string(h.trailer[0]) + "," + std::to_string(h.trailer[1]) + "]");
    j.str("descriptor_rest", desc).num("code_bytes", static_cast<std::int64_t>(m.code));
    // Without --code the key is absent, not empty; code_bytes still tells the size.
    if (code) j.str("code", codehex);
    j.raw("externals", externals + "]").str("links", links);
    return j.done();
  }
};

// The module that NAME or #N selects: false when there is none or the walk faults first.
bool findmodule(Walk& w, const std::string& which, ModuleInfo& m, std::ostream& err) {
  bool bynumber = which.size() > 1 && which[0] == '#' &&
                  which.find_first_not_of("0123456789", 1) == std::string::npos;
  std::uint64_t wanted = bynumber ? std::stoull(which.substr(1, 12)) : 0;
  for (;;) {
    Step step = nextmodule(w, m);
    if (step == Step::Module) {
      // A module of kind 0 can be found by number only.
      if (bynumber ? m.number == wanted
                   : m.head.kind != 0 && objunit::namestr(m.head.name) == which)
        return true;
      continue;
    }
    // Reaching the end means no such module; any other step is a fault or failed read met before a
    // match, and is reported as that.
    if (step == Step::End)
      report(err, w.src.path, "no module " + shownname(which));
    else
      walkreport(err, w, step);
    return false;
  }
}

}  // namespace

// Walks twice: once without a sink to find the module, then over that module alone with the sink.
// A module that cannot be found or read whole thus prints nothing.
int showcmd(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.operands.size() != 2)
    return usagefault(err, "show: takes FILE and NAME or #N");
  const std::string& path = o.operands[0];
  Source src;
  if (!openreport(src, path, err)) return kExitTrouble;
  SourceGuard guard{src};
  Walk w{src, o.objectFile};
  // The second reading goes into again, because both sinks hold references to m and compare
  // offsets with it.
  ModuleInfo m, again;
  // findmodule returns only false, so the source's error text tells a failed read from a fault or
  // a missing module.
  if (!findmodule(w, o.operands[1], m, err)) return !src.error.empty() ? kExitTrouble : kExitFaults;
  // Back to the module's start, with the count one lower so that reading it again gives it the
  // same number.
  src.pos = m.offset;
  w.number = m.number - 1;
  TextShow text{out, m, o.code};
  JsonShow json{m, o.code};
  PartSink sink;
  sink.head = [&](const ModuleInfo& info, const unsigned char*) {
    if (!o.json) headtext(info, out);
  };
  sink.part = [&](BodyPart p, std::uint64_t at, const unsigned char* b, std::size_t n) {
    o.json ? json.part(p, b, n) : text.part(p, at, b, n);
  };
  if (!o.json) out << "module " << m.number << " of " << shownpath(path) << ", " << m.size << " bytes\n";
  Step step = nextmodule(w, again, &sink);
  // Writes the last partial line, ahead of any report. With --json the dump is empty and this does
  // nothing.
  text.dump.flush();
  if (step != Step::Module) {  // read once already: a read failed, or the file changed
    walkreport(err, w, step);
    return step == Step::Unreadable ? kExitTrouble : kExitFaults;
  }
  // The object is written only once the second walk has succeeded, whereas text has gone out piece
  // by piece.
  if (o.json) out << json.done(path) << "\n";
  return kExitOk;
}

}  // namespace tavo::zkobj
