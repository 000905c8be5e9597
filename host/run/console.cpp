// The console: standard output through one buffer (flushed before every key wait and
// at every stop), the one-key reader that stands in for DOS service 08h, and the UTF-16
// a console is given where the system takes its text so (Windows).
#include <string>

#include "host/system.h"
#include "host/testhooks.h"

namespace tavo::host {

namespace {

constexpr std::size_t kFlushAt = 64 * 1024;

struct ConsoleState {
  std::string pending;
};
ConsoleState Console;

// set_console's answer, kept from run to run.
struct ConsoleGiven {
  int console = -1;
  ConsoleSink wide = nullptr;
};
ConsoleGiven Given;

constexpr char16_t kReplacement = 0xFFFD;

// The length of the character that starts with lead (0: no lead byte), and the least
// value it may carry (anything less is an overlong form).
std::size_t sequence_length(unsigned char lead, char32_t& least) {
  if (lead < 0x80) return least = 0, 1;
  if (lead >= 0xC2 && lead < 0xE0) return least = 0x80, 2;
  if (lead >= 0xE0 && lead < 0xF0) return least = 0x800, 3;
  if (lead >= 0xF0 && lead < 0xF5) return least = 0x10000, 4;
  return 0;
}

void put_utf16(char32_t c, std::u16string& out) {
  if (c < 0x10000) return out.push_back(static_cast<char16_t>(c));
  c -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

}  // namespace

std::size_t console_piece(std::u16string_view text, std::size_t most) {
  if (text.size() <= most) return text.size();
  const bool high = text[most - 1] >= 0xD800 && text[most - 1] < 0xDC00;
  return high && most > 1 ? most - 1 : most;
}

// Each byte of a sequence that turns out broken is one U+FFFD, and the byte that broke
// it is looked at again as a start of its own.
void console_utf16(std::string& carry, std::string_view text, std::u16string& out) {
  std::string joined;  // only when a character was cut at the end of the last write
  std::string_view bytes = text;
  if (!carry.empty()) {
    joined = carry;
    joined.append(text);
    bytes = joined;
  }
  carry.clear();
  std::size_t at = 0;
  while (at < bytes.size()) {
    char32_t least = 0;
    std::size_t len = sequence_length(static_cast<unsigned char>(bytes[at]), least);
    std::size_t have = 1;
    char32_t c = len > 1 ? static_cast<unsigned char>(bytes[at]) & (0x7F >> len) : bytes[at];
    for (; len > 1 && have < len && at + have < bytes.size(); ++have) {
      auto next = static_cast<unsigned char>(bytes[at + have]);
      if ((next & 0xC0) != 0x80) break;
      c = (c << 6) | (next & 0x3F);
    }
    if (len > 1 && have < len && at + have == bytes.size()) {  // cut short: the rest may follow
      carry = std::string(bytes.substr(at));
      return;
    }
    if (len == 0 || have < len || c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      out.append(len == 0 ? 1 : have, kReplacement);
      at += len == 0 ? 1 : have;
      continue;
    }
    put_utf16(c, out);
    at += len;
  }
}

void set_console(bool console, ConsoleSink wide) {
  Given = wide != nullptr ? ConsoleGiven{console ? 1 : 0, wide} : ConsoleGiven{};
}

int console_given() { return Given.console; }

void console_given_write(std::u16string_view text) {
  if (Given.wide != nullptr) Given.wide(text);
}

void console_reset(Handle input, Handle output, Handle error) {
  Console = ConsoleState{};
  console_attach(input, output, error);
}

void con_write(std::string_view text) {
  Console.pending.append(text);
  if (Console.pending.size() >= kFlushAt) con_flush();
}

void con_writeln(std::string_view text) {
  Console.pending.append(text);
  Console.pending.push_back('\n');
  if (Console.pending.size() >= kFlushAt) con_flush();
}

void con_flush() {
  console_put(Console.pending.data(), Console.pending.size());
  Console.pending.clear();
}

// A break seen at the console is echoed as "^C" and a line end, as DOS's console
// service did before it stopped the program.
int con_readbyte() {
  con_flush();
  int key = break_pending() ? -1 : console_key();
  if (break_pending()) {
    con_writeln("^C");
    breakpoint(Site::KeyWait);
  }
  return key;
}

}  // namespace tavo::host
