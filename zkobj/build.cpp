// build: reads a description (drawn in describe.h) and writes the file it describes.
// A regular OUT is written as a new file beside it and renamed into place when complete,
// as tavo makes a new library, so a bad description or a full disk leaves an existing
// OUT as it was; a device or pipe is written into, and "-" is standard output. The
// description and the file are bounded (built.h holds the file), so memory is too.
#include <array>
#include <charconv>
#include <optional>
#include <sstream>
#include <vector>

#include "format/coding.h"
#include "host/host.h"
#include "zkobj/built.h"
#include "zkobj/commands.h"
#include "zkobj/describe.h"
#include "zkobj/zkobj.h"

namespace tavo::zkobj {

namespace {

using Bytes = std::vector<unsigned char>;
struct External {
  objunit::EntryName name{};
  std::uint16_t first = 0, second = 0;
  Bytes items;
};

struct Draft {
  std::size_t line = 0;      // where the module began
  objunit::ModuleHead head;  // descLength and the page words are set when it is written
  std::optional<std::uint16_t> descLength;
  std::optional<std::array<std::uint16_t, 3>> pages;
  Bytes desc, code;
  std::vector<External> externals;
  std::uint16_t links = 0;
  Bytes linkBytes;
  bool body = false;  // a sum module with code and tables, as in an object file
};

// A description fault: the line, what is wrong with it, and the word at fault as the line
// spells it (empty: the line or module as a whole) with the fault's place inside it, and
// which of the line's words it is where two may read the same (0: the first that does).
struct Bad {
  std::size_t line;
  std::string what;
  std::string word{};
  std::size_t within = 0;
  std::size_t index = 0;
};

// A description's text in a message: never a control byte raw.
std::string quoted(const std::string& t) { return "\"" + shownname(t) + "\""; }

// The file grows by n bytes or zeros for the module or line at `line`.
void grow(const Built& out, std::uint64_t n, std::size_t line) {
  if (!room(out, n))
    throw Bad{line, "the file would be over " + std::to_string(kMaxBuilt >> 30) + " GiB"};
}

void put(Built& out, const Bytes& bytes, std::size_t line) {
  grow(out, bytes.size(), line);
  put(out, bytes.data(), bytes.size());
}

void zeros(Built& out, std::uint64_t n, std::size_t line) {
  grow(out, n, line);
  putzeros(out, n);
}

void put16(Built& out, std::uint16_t w, std::size_t line) {
  Bytes b(2);
  objunit::put16be(b.data(), w);
  put(out, b, line);
}

std::uint64_t number(const std::string& t, std::uint64_t max, std::size_t line) {
  bool hex = t.rfind("0x", 0) == 0;
  std::uint64_t v = 0;
  const char* b = t.data() + (hex ? 2 : 0);
  auto [end, ec] = std::from_chars(b, t.data() + t.size(), v, hex ? 16 : 10);
  if (ec != std::errc() || end != t.data() + t.size() || b == end || v > max)
    throw Bad{line, quoted(t) + " is no number from 0 to " + std::to_string(max), t};
  return v;
}

// The number that is the part of the word t from `at` up to the next dot: its faults
// are placed there.
std::uint64_t numberin(const std::string& t, std::size_t at, std::uint64_t max, std::size_t line) {
  try {
    return number(t.substr(at, t.find('.', at) - at), max, line);
  } catch (Bad& bad) {
    bad.word = t;
    bad.within = at;
    throw;
  }
}

std::uint16_t word(const std::string& t, std::size_t line) {
  return static_cast<std::uint16_t>(number(t, 0xFFFF, line));
}

int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void hex(const std::string& t, Bytes& out, std::size_t line) {
  for (std::size_t i = 0; i < t.size(); ++i)
    if (hexdigit(t[i]) < 0)
      throw Bad{line, "'" + shownname(t.substr(i, 1)) + "' is no hex digit", t, i};
  if (t.size() % 2 != 0) throw Bad{line, "hex bytes come in pairs of digits", t, t.size() - 1};
  for (std::size_t i = 0; i < t.size(); i += 2)
    out.push_back(static_cast<unsigned char>(hexdigit(t[i]) << 4 | hexdigit(t[i + 1])));
}

// NAME: text up to 11 bytes ended by '#' and filled with blanks, 12 bytes as they are,
// or x: and 24 hex digits.
objunit::EntryName name(const std::string& t, std::size_t line) {
  objunit::EntryName n;
  n.fill(' ');
  if (t.rfind("x:", 0) == 0) {
    Bytes raw;
    hex(t.substr(2), raw, line);
    if (raw.size() != n.size()) throw Bad{line, "x: names are 12 bytes", t};
    std::copy(raw.begin(), raw.end(), n.begin());
    return n;
  }
  if (t.size() > n.size() || t.find('#') != std::string::npos)
    throw Bad{line, "a name is at most 12 characters, without '#'", t};
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] <= ' ' || t[i] >= 0x7F)
      throw Bad{line, "a name is printable ASCII; x: and 24 hex digits give any bytes", t, i};
  std::copy(t.begin(), t.end(), n.begin());
  if (t.size() < n.size()) n[t.size()] = objunit::NameEnd;
  return n;
}

// yyyy.mm.dd, hh.mm or a word.
std::uint16_t stampword(const std::string& t, bool date, std::size_t line) {
  if (t.find('.') == std::string::npos) return word(t, line);
  std::size_t b = t.find('.') + 1, c = t.find('.', b);
  c = c == std::string::npos ? t.size() : c + 1;
  if (!date) {
    auto hour = static_cast<unsigned>(numberin(t, 0, objunit::MaxHour, line));
    return objunit::packtime(hour, static_cast<unsigned>(numberin(t, b, objunit::MaxMinute, line)));
  }
  auto year = static_cast<unsigned>(numberin(t, 0, objunit::LastYear, line));
  if (year < objunit::BaseYear)
    throw Bad{line, "a year is from " + std::to_string(objunit::BaseYear) + " to " +
                        std::to_string(objunit::LastYear), t};
  auto month = static_cast<unsigned>(numberin(t, b, objunit::MaxMonth, line));
  return objunit::packdate(year, month, static_cast<unsigned>(numberin(t, c, objunit::MaxDay, line)));
}

// pageCount, pageLength and lastPageLength into a head.
void setpages(objunit::ModuleHead& h, const std::array<std::uint16_t, 3>& p) {
  h.pageCount = p[0];
  h.pageLength = p[1];
  h.lastPageLength = p[2];
}

std::int64_t codelength(const std::array<std::uint16_t, 3>& p) {
  objunit::ModuleHead h;
  setpages(h, p);
  return objunit::codelength(h);
}

// The line's word i read with read: a fault in it is placed there, not at an earlier
// word that reads the same (stamp 1990.01.01 1990.01.01).
template <class Read>
auto valueat(const std::vector<std::string>& w, std::size_t i, Read read) -> decltype(read(w[i])) {
  try {
    return read(w[i]);
  } catch (Bad& bad) {
    if (bad.word == w[i]) bad.index = i;
    throw;
  }
}

std::uint16_t wordat(const std::vector<std::string>& w, std::size_t i, std::size_t line) {
  return valueat(w, i, [&](const std::string& t) { return word(t, line); });
}

void need(const std::vector<std::string>& w, std::size_t least, std::size_t most,
          std::size_t line) {
  if (w.size() - 1 < least || w.size() - 1 > most)
    throw Bad{line, w[0] + " takes " + std::to_string(least) +
                        (least == most ? "" : " to " + std::to_string(most)) + " values"};
}

}  // namespace

namespace {

// The page words: as given, or one page of the code bytes; checked against the code.
std::array<std::uint16_t, 3> codepages(const Draft& d) {
  auto n = static_cast<std::uint16_t>(d.code.size());
  std::array<std::uint16_t, 3> pages = d.pages.value_or(std::array<std::uint16_t, 3>{1, n, n});
  if (!d.pages && d.code.size() > 0xFFFF)
    throw Bad{d.line, "code of more than 65535 bytes needs a pages line"};
  std::int64_t code = codelength(pages);
  if (code < 0) throw Bad{d.line, "the pages give a negative code length"};
  if (!d.code.empty() && static_cast<std::int64_t>(d.code.size()) != code)
    throw Bad{d.line, "the code bytes are not the length the pages give"};
  return pages;
}

void encodecode(const Draft& d, const std::array<std::uint16_t, 3>& pages, Built& out) {
  put(out, d.code, d.line);
  if (d.code.empty()) zeros(out, static_cast<std::uint64_t>(codelength(pages)), d.line);
}

// The head, its descLength and page words filled in, then the descriptor rest.
void puthead(const Draft& d, const std::array<std::uint16_t, 3>& pages, Built& out) {
  bool sum = d.head.kind == 0;
  std::uint64_t least = sum ? 1 : objunit::HeadBytes + d.desc.size();
  std::uint64_t descLength = d.descLength.value_or(sum ? objunit::SumHeadBytes : least);
  if (descLength < least || descLength >= objunit::FirstEndWord) {
    const std::string most = std::to_string(objunit::FirstEndWord - 1);
    throw Bad{d.line, sum ? "desc-length of 0 or above " + most + " would end the sequence"
                          : "desc-length is below " + std::to_string(objunit::HeadBytes) +
                                " and the desc bytes, or above " + most};
  }
  objunit::ModuleHead h = d.head;
  h.descLength = static_cast<std::uint16_t>(descLength);
  setpages(h, pages);
  Bytes head(static_cast<std::size_t>(objunit::headbytes(h)));
  objunit::encodehead(h, head.data());
  put(out, head, d.line);
  if (sum) return;
  put(out, d.desc, d.line);
  zeros(out, descLength - objunit::HeadBytes - d.desc.size(), d.line);
}

// An external's items: as given, or zeros.
void putitems(const Bytes& items, std::size_t from, std::size_t to, Built& out, std::size_t line) {
  if (items.empty()) return zeros(out, to - from, line);
  put(out, Bytes(items.begin() + static_cast<std::ptrdiff_t>(from),
                 items.begin() + static_cast<std::ptrdiff_t>(to)), line);
}

void encodetables(const Draft& d, Built& out) {
  if (d.externals.size() > 0xFFFF) throw Bad{d.line, "more than 65535 externals"};
  put16(out, static_cast<std::uint16_t>(d.externals.size()), d.line);
  constexpr auto kItem = static_cast<std::size_t>(objunit::ReferenceBytes);
  constexpr auto kLink = static_cast<std::size_t>(objunit::LinkBytes);
  for (const External& e : d.externals) {
    std::size_t firstBytes = kItem * e.first, all = firstBytes + kItem * e.second;
    if (!e.items.empty() && e.items.size() != all)
      throw Bad{d.line, "the items of an external are not " + std::to_string(kItem) +
                            " bytes for each of its M + N"};
    put(out, Bytes(e.name.begin(), e.name.end()), d.line);
    put16(out, e.first, d.line);
    putitems(e.items, 0, firstBytes, out, d.line);
    put16(out, e.second, d.line);
    putitems(e.items, firstBytes, all, out, d.line);
  }
  if (!d.linkBytes.empty() && d.linkBytes.size() != kLink * d.links)
    throw Bad{d.line, "the link bytes are not " + std::to_string(kLink) + " for each link"};
  put16(out, d.links, d.line);
  put(out, d.linkBytes, d.line);
  if (d.linkBytes.empty()) zeros(out, kLink * d.links, d.line);
}

// A sum module without a body is its head alone, its pages 1 0 0 unless given.
void encode(const Draft& d, Built& out) {
  if (d.head.kind == 0 && !d.body)
    return puthead(d, d.pages.value_or(std::array<std::uint16_t, 3>{1, 0, 0}), out);
  std::array<std::uint16_t, 3> pages = codepages(d);
  puthead(d, pages, out);
  encodecode(d, pages, out);
  encodetables(d, out);
}

struct Parse {
  Built out;
  Draft module{};
  bool open = false;  // a module line has been read and not yet encoded
  bool ended = false;

  void finish() {
    if (open) encode(module, out);
    open = false;
  }
  Draft& current(const std::string& kw, std::size_t line) {
    if (!open) throw Bad{line, shownname(kw) + " before the first module line"};
    return module;
  }
  void startmodule(const std::vector<std::string>& w, std::size_t line) {
    need(w, 1, 2, line);
    finish();
    module = Draft{};
    open = true;
    module.line = line;
    module.head.kind = word(w[1], line);
    if ((module.head.kind == 0) != (w.size() == 2))
      throw Bad{line, "a module of kind 0 has no name, every other module has one"};
    if (w.size() == 3) module.head.name = name(w[2], line);
  }
  void line(const std::vector<std::string>& w, std::size_t line);
  void headfield(Draft& d, const std::vector<std::string>& w, std::size_t line);
  void bodyfield(Draft& d, const std::vector<std::string>& w, std::size_t line);
};

void Parse::line(const std::vector<std::string>& w, std::size_t n) {
  const std::string& kw = w[0];
  if (kw == "trailing" && ended) {
    need(w, 1, 1, n);
    Bytes bytes;
    hex(w[1], bytes, n);
    return put(out, bytes, n);
  }
  if (ended) throw Bad{n, "only trailing lines follow the end line"};
  if (kw == "module") return startmodule(w, n);
  if (kw == "end") {
    need(w, 0, 1, n);
    std::uint16_t mark = w.size() == 2 ? word(w[1], n) : 0;
    if (!objunit::endsequence(mark))
      throw Bad{n, "an end word is 0 or 0x8000 and up", w[1]};
    finish();
    put16(out, mark, n);
    ended = true;
    return;
  }
  Draft& d = current(kw, n);
  if (kw == "body") {
    need(w, 0, 0, n);
    if (d.head.kind != 0) throw Bad{n, "only a module of kind 0 takes a body line"};
    d.body = true;
    return;
  }
  bool headonly =
      kw == "stamp" || kw == "version" || kw == "carried" || kw == "trailer" || kw == "desc";
  bool sumfield = kw == "desc-length" || kw == "pages" || (d.body && !headonly);
  if (d.head.kind == 0 && !sumfield)
    throw Bad{n,
              "a module of kind 0 has only desc-length, pages and body, and after body its "
              "code and tables"};
  headfield(d, w, n);
}

void Parse::headfield(Draft& d, const std::vector<std::string>& w, std::size_t n) {
  const std::string& kw = w[0];
  if (kw == "stamp") {
    need(w, 2, 2, n);
    d.head.sourceDate = stampword(w[1], true, n);
    d.head.sourceTime = valueat(w, 2, [&](const std::string& t) { return stampword(t, false, n); });
  } else if (kw == "version") {
    need(w, 1, 1, n);
    std::size_t dot = w[1].find('.');
    if (dot == std::string::npos) throw Bad{n, "a version is MAJOR.MINOR", w[1]};
    auto major = static_cast<unsigned>(numberin(w[1], 0, objunit::MaxVersionPart, n));
    d.head.version = objunit::packversion(
        major, static_cast<unsigned>(numberin(w[1], dot + 1, objunit::MaxVersionPart, n)));
  } else if (kw == "carried" || kw == "trailer") {
    std::size_t count = kw == "carried" ? 6 : 2;
    need(w, count, count, n);
    for (std::size_t i = 0; i < count; ++i)
      (kw == "carried" ? d.head.carried : d.head.trailer)[i] = wordat(w, i + 1, n);
  } else if (kw == "desc-length") {
    need(w, 1, 1, n);
    d.descLength = word(w[1], n);
  } else if (kw == "pages" || kw == "code-length") {
    need(w, kw == "pages" ? 3 : 1, kw == "pages" ? 3 : 1, n);
    std::uint16_t a = word(w[1], n);
    d.pages = kw == "pages" ? std::array<std::uint16_t, 3>{a, wordat(w, 2, n), wordat(w, 3, n)}
                            : std::array<std::uint16_t, 3>{1, a, a};
    if (std::int64_t code = codelength(*d.pages); code > 0)  // checked before it is built
      grow(out, static_cast<std::uint64_t>(code), n);
  } else {
    bodyfield(d, w, n);
  }
}

void Parse::bodyfield(Draft& d, const std::vector<std::string>& w, std::size_t n) {
  const std::string& kw = w[0];
  if (kw == "desc" || kw == "code" || kw == "link-bytes") {
    need(w, 1, 1, n);
    hex(w[1], kw == "desc" ? d.desc : kw == "code" ? d.code : d.linkBytes, n);
  } else if (kw == "external") {
    need(w, 3, 3, n);
    d.externals.push_back({name(w[1], n), wordat(w, 2, n), wordat(w, 3, n), {}});
  } else if (kw == "items") {
    need(w, 1, 1, n);
    if (d.externals.empty()) throw Bad{n, "items before the first external line"};
    hex(w[1], d.externals.back().items, n);
  } else if (kw == "links") {
    need(w, 1, 1, n);
    d.links = word(w[1], n);
  } else {
    throw Bad{n, "unknown line " + quoted(kw)};
  }
}

// The words of a line and the column (from 0) each starts at.
struct Words {
  std::vector<std::string> text;
  std::vector<std::size_t> at;
};

// No line takes more than 7 words (carried and its 6 values), so a line's words past the
// 8th change nothing but the memory they would take.
constexpr std::size_t kMostWords = 8;

Words words(const std::string& line) {
  Words w;
  for (std::size_t i = 0; i < line.size() && w.text.size() < kMostWords;) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\v' || line[i] == '\f') {
      ++i;
      continue;
    }
    std::size_t end = line.find_first_of(" \t\r\v\f", i);
    if (end == std::string::npos) end = line.size();
    w.text.push_back(line.substr(i, end - i));
    w.at.push_back(i);
    i = end;
  }
  return w;
}

// "line N, column C" where the word at fault stands in the line just read, else "line N".
std::string place(const Bad& bad, std::size_t n, const Words& w) {
  std::string where = "line " + std::to_string(bad.line);
  if (bad.line != n || bad.word.empty()) return where;
  for (std::size_t i = bad.index; i < w.text.size(); ++i)
    if (w.text[i] == bad.word) return where + ", column " + std::to_string(w.at[i] + bad.within + 1);
  return where;
}

// The most a description may hold, as a parameter file of tavo's.
constexpr std::size_t kMaxDescription = std::size_t{16} << 20;

// Every byte of the description: a file, or standard input for "-".
bool readall(const std::string& name, std::string& text, std::string& why) {
  host::File f;
  host::Result rc = name == "-" ? host::open_input(f) : host::open_text(f, name);
  char buf[64 * 1024];
  for (std::size_t n = 1; rc == 0 && n > 0 && text.size() <= kMaxDescription;) {
    rc = host::read(f, buf, sizeof buf, n);
    text.append(buf, n);
  }
  const bool over = rc == 0 && text.size() > kMaxDescription;
  if (over) why = "is over 16 MiB, more than a description may hold";
  if (rc != 0) why = host::system_reason(f.name, rc);
  if (host::is_open(f)) host::close(f);
  host::ioresult();
  return rc == 0 && !over;
}

}  // namespace

int buildcmd(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.operands.size() != 2) return usagefault(err, "build: takes DESCRIPTION and OUT");
  const std::string &from = o.operands[0], &to = o.operands[1];
  bool itself = from == "-" ? host::is_standard_input(to) : host::same_file(from, to);
  if (to != "-" && itself)
    return report(err, to, "is the description itself, which it would destroy"), kExitTrouble;
  std::string text, why;
  InHand = from;
  if (!readall(from, text, why)) return report(err, from, why), kExitTrouble;
  Parse p;
  std::size_t n = 0;
  Words w;
  try {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      ++n;
      w = words(text.substr(at, end - at));
      at = end + 1;
      if (!w.text.empty() && w.text[0][0] != ';') p.line(w.text, n);
    }
    p.finish();
  } catch (const Bad& bad) {
    std::string where = place(bad, n, w);
    err << "zkobj: " << shownpath(from) << ": " << where << ": " << bad.what << "\n";
    record("error", &from, nullptr, where + ": " + bad.what);
    return kExitTrouble;
  }
  // A standard stream is written into, whatever name leads there (/dev/stdout, /dev/fd/2):
  // replacing the name would replace the system's link.
  if (to == "-" || host::is_standard_output(to))
    return tostream(p.out, out) ? kExitOk
                                : (report(err, to, "standard output refused the bytes"), kExitTrouble);
  if (host::is_standard_error(to))
    return tostream(p.out, err) ? kExitOk
                                : (report(err, to, "standard error refused the bytes"), kExitTrouble);
  InHand = to;
  if (!writeout(to, p.out, why)) return report(err, to, why), kExitTrouble;
  return kExitOk;
}

}  // namespace tavo::zkobj
