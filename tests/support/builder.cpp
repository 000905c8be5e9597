// Encoder and walker of ZK9100 files for the tests, from the layout alone; shares no
// code with the librarian. Patterned bytes are seeded per module so copies that take
// bytes from the wrong place differ from the original.
#include "tests/support/builder.h"

#include <algorithm>

namespace tavo::testing {

namespace {

constexpr std::size_t kNameBytes = 12;
// 10 bytes up to kind, 12 of name, 12 for words 11-16, 6 for date, time and version, and 4 for
// words 20-21.
constexpr std::size_t kFullHead = 44;
constexpr std::size_t kSumHead = 10;

// Hashes kind, version and name, so modules that agree in these three share one pattern whatever
// their dates. The final |1 keeps the seed odd: a zero seed would leave bytes that depend on salt
// and position alone.
std::uint8_t seed_of(const ZkModule& m) {
  unsigned h = m.kind * 31u + m.version;
  for (char c : m.name) h = h * 131u + static_cast<unsigned char>(c);
  return static_cast<std::uint8_t>(h | 1u);
}

// n bytes of a pattern that depends on seed and on where it is used (salt).
std::string pattern(std::size_t n, std::uint8_t seed, unsigned salt) {
  std::string out(n, '\0');
  // seed * (i + 1) repeats after 256 bytes, and i / 251 breaks that period. With seed 1 and salt
  // 1, byte 0 is 98 but byte 256 is 99, so a copy shifted by 256 bytes still differs.
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<char>((seed * (i + 1) + salt * 97 + i / 251) & 0xFF);
  return out;
}

// Works in 64 bits because the product can exceed 32 bits. Pages 3, 512, 17 give 2*512+17 = 1041;
// zero pages can give a negative size, which callers must handle.
std::int64_t code_size(std::uint16_t pages, std::uint16_t length, std::uint16_t last) {
  return (std::int64_t{pages} - 1) * length + last;
}

std::string body_of(const ZkModule& m) {
  std::uint8_t seed = seed_of(m);
  // A negative size is encoded as no code bytes, so a test can still build a module with such a
  // head.
  std::int64_t code =
      std::max<std::int64_t>(0, code_size(m.page_count, m.page_length, m.last_page));
  std::string out = pattern(static_cast<std::size_t>(code), seed, 1);
  // The override changes the written word alone. The loop below still writes the real externals,
  // so count and contents disagree on purpose.
  out += zk_word(m.externals_word.value_or(static_cast<std::uint16_t>(m.externals.size())));
  // The code used salt 1. Every item list and then the links take the next value, so equal-sized
  // parts of one module differ.
  unsigned salt = 2;
  for (const ZkExternal& e : m.externals) {
    out += zk_name(e.name);
    out += zk_word(e.first) + pattern(4u * e.first, seed, salt++);
    out += zk_word(e.second) + pattern(4u * e.second, seed, salt++);
  }
  return out + zk_word(m.links_word.value_or(m.link_count)) +
         pattern(8u * m.link_count, seed, salt);
}

// Reads big-endian words from a byte string; a read past the end marks it cut.
struct Cursor {
  // A reference, so the string must outlive the cursor. at never passes its size, which keeps the
  // subtraction in has() from wrapping, and once cut is set every later read that goes through
  // has() fails.
  const std::string& bytes;
  std::size_t at = 0;
  bool cut = false;
  bool has(std::size_t n) const { return !cut && bytes.size() - at >= n; }
  std::uint16_t word() {
    if (!has(2)) {
      cut = true;
      return 0;
    }
    std::uint16_t w = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                                 static_cast<unsigned char>(bytes[at + 1]));
    at += 2;
    return w;
  }
  std::string take(std::int64_t n) {
    // The sign is tested before the cast, which would turn a negative length into a huge one. A
    // length of 0 succeeds even at the end of the bytes.
    if (n < 0 || !has(static_cast<std::size_t>(n))) {
      cut = true;
      return {};
    }
    std::string s = bytes.substr(at, static_cast<std::size_t>(n));
    at += static_cast<std::size_t>(n);
    return s;
  }
};

ZkHead read_head(Cursor& c, std::uint16_t desc_length) {
  ZkHead h;
  h.desc_length = desc_length;
  h.page_count = c.word();
  h.page_length = c.word();
  h.last_page = c.word();
  h.kind = c.word();
  if (h.kind == 0) return h;
  h.raw_name = c.take(kNameBytes);
  // A full 12-character name has no '#'; find then returns npos and substr keeps the whole name.
  h.name = h.raw_name.substr(0, h.raw_name.find('#'));
  for (auto& w : h.carried) w = c.word();
  h.date = c.word();
  h.time = c.word();
  h.version = c.word();
  for (auto& w : h.trailer) w = c.word();
  return h;
}

void pass_body(Cursor& c, const ZkHead& h) {
  c.take(code_size(h.page_count, h.page_length, h.last_page));
  // Testing cut ends the loop at the first failed read, so a corrupt E of 65535 does not run all
  // its rounds.
  for (std::uint16_t e = c.word(); e > 0 && !c.cut; --e) {
    c.take(kNameBytes);
    c.take(4 * std::int64_t{c.word()});
    c.take(4 * std::int64_t{c.word()});
  }
  c.take(8 * std::int64_t{c.word()});
}

}  // namespace

ZkModule zk(std::uint16_t kind, std::string name) {
  ZkModule m;
  m.kind = kind;
  m.name = std::move(name);
  return m;
}

// Without a body not even the E and L words follow the head. zk(0, name) keeps its body and gives
// the object-file form instead.
ZkModule zk_sum() {
  ZkModule m;
  m.kind = 0;
  m.name.clear();
  m.body = false;
  return m;
}

std::string zk_word(std::uint16_t word) {
  return {static_cast<char>(word >> 8), static_cast<char>(word & 0xFF)};
}

std::string zk_name(const std::string& name) {
  std::string raw = name.substr(0, kNameBytes);
  // MAIN becomes MAIN# and seven blanks, while a name of 12 or more characters fills the field and
  // gets no '#'.
  if (raw.size() < kNameBytes) raw += '#';
  raw.resize(kNameBytes, ' ');
  return raw;
}

std::string zk_head(const ZkModule& m) {
  std::size_t length = m.kind == 0 ? kSumHead : kFullHead + m.desc_rest.size();
  std::string out = zk_word(m.desc_word.value_or(static_cast<std::uint16_t>(length)));
  out += zk_word(m.page_count) + zk_word(m.page_length) + zk_word(m.last_page) + zk_word(m.kind);
  if (m.kind == 0) return out;
  out += zk_name(m.name);
  for (std::uint16_t w : m.carried) out += zk_word(w);
  out += zk_word(m.date) + zk_word(m.time) + zk_word(m.version);
  for (std::uint16_t w : m.trailer) out += zk_word(w);
  return out;
}

std::string zk_module(const ZkModule& m) {
  std::string out = zk_head(m);
  if (m.kind != 0) out += m.desc_rest;
  return m.body ? out + body_of(m) : out;
}

std::string zk_file(const std::vector<ZkModule>& modules, bool end_mark) {
  std::string out;
  for (const ZkModule& m : modules) out += zk_module(m);
  return end_mark ? out + zk_word(0) : out;
}

ZkWalk zk_walk(const std::string& bytes, ZkForm form) {
  ZkWalk walk;
  Cursor c{bytes};
  for (;;) {
    std::size_t begin = c.at;
    walk.end_at = begin;
    // Tested before a word is read, so an end between modules is told apart from a cut. One
    // leftover byte fails in word() and counts as Truncated.
    if (c.at == bytes.size()) {
      walk.end = ZkEnd::PhysicalEnd;
      return walk;
    }
    std::uint16_t first = c.word();
    // word() returns 0 on a cut as well, so cut must be ruled out before 0 is taken as the end
    // mark.
    if (!c.cut && (first == 0 || first >= 0x8000)) {
      walk.end = ZkEnd::EndMark;
      return walk;
    }
    ZkHead h = read_head(c, first);
    // A desc_length below 44 makes this length negative, which take() turns into a cut.
    if (h.kind != 0)
      c.take(static_cast<std::int64_t>(h.desc_length) - static_cast<std::int64_t>(kFullHead));
    if (h.kind != 0 || form == ZkForm::Object) pass_body(c, h);
    // An incomplete module is not added to the list, and end_at stays at its first byte. This also
    // catches a cut head whose kind was read as 0.
    if (c.cut) {
      walk.end = ZkEnd::Truncated;
      return walk;
    }
    walk.modules.push_back({h, begin, c.at});
  }
}

}  // namespace tavo::testing
