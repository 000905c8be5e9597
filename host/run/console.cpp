// The console: standard output through one buffer (flushed before every key wait and
// at every stop), and the one-key reader that stands in for DOS service 08h.
#include <string>

#include "host/system.h"

namespace tavo::host {

namespace {

constexpr std::size_t kFlushAt = 64 * 1024;

struct ConsoleState {
  std::string pending;
};
ConsoleState Console;

}  // namespace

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
