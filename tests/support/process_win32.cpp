// Child processes for tests of the real program on Windows: CreateProcess with standard
// output on a pipe, standard input empty, and the environment the test gives (with the
// few entries Windows itself needs to start a program). No pseudo-terminal here.
#include "tests/support/process.h"

#include <cstdlib>
#include <stdexcept>

#include <windows.h>

namespace tavo::testing {

namespace {

// One wide unit per byte is enough, as UTF-8 never decodes to more UTF-16 units than it has bytes.
// The length -1 makes the count include the terminator, so n - 1 is kept; a failed conversion
// gives an empty string.
std::wstring wide(const std::string& s) {
  std::wstring w(s.size() + 1, L'\0');
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), static_cast<int>(w.size()));
  w.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  return w;
}

// The program's words as CommandLineToArgvW reads them back: quoted, with the
// backslashes before a quote doubled.
std::wstring quoted(const std::string& word) {
  std::wstring w = wide(word), out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : w) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are held back until the next character shows their meaning. One before a quote
    // becomes three, two for itself and one to escape the quote; before a letter it stays one.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  // Doubled because the closing quote follows: a word ending in one backslash would otherwise
  // escape that quote and run into the next word.
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

std::wstring environment_block(const std::vector<std::string>& env) {
  std::wstring block;
  for (const std::string& e : env) block += wide(e) + L'\0';
  for (const char* keep : {"SystemRoot", "windir", "PATH", "TEMP", "TMP"}) {
    const char* v = std::getenv(keep);
    if (v != nullptr) block += wide(std::string(keep) + "=" + v) + L'\0';
  }
  // Each entry ends with a zero, and one more zero ends the block.
  return block + L'\0';
}

}  // namespace

ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const ProcessOptions& options) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  if (!::CreatePipe(&rd, &wr, &inherit, 0)) return {};
  ::SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  // A null rd also tells the code below to skip reading and closing.
  if (options.stdout_closed) {
    ::CloseHandle(rd);
    rd = nullptr;
  }
  HANDLE none = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = none;
  si.hStdOutput = wr;
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  // CreateProcessW gets no separate application name, so it takes the program from the first word
  // here; the quotes keep a path with spaces whole. It may write into this buffer, which must
  // therefore be mutable.
  std::wstring line = quoted(program);
  for (const std::string& a : args) line += L" " + quoted(a);
  std::wstring block = environment_block(env);
  PROCESS_INFORMATION pi{};
  BOOL made = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                               CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si, &pi);
  ::CloseHandle(wr);
  ::CloseHandle(none);
  ProcessResult r;
  if (made) {
    char buf[4096];
    // Emptied before the wait, or a child with much output would block on a full pipe. The loop
    // ends when the last write handle closes, which is why wr was closed above.
    for (DWORD n = 0; rd != nullptr && ::ReadFile(rd, buf, sizeof buf, &n, nullptr) && n > 0;)
      r.out.append(buf, n);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    // The code is unsigned in Windows, so one such as 0xC0000005 shows as a negative int.
    if (::GetExitCodeProcess(pi.hProcess, &code)) r.code = static_cast<int>(code);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
  }
  if (rd != nullptr) ::CloseHandle(rd);
  return r;
}

bool Terminal::wait_for(const std::string&, int) { return false; }

ProcessResult run_on_terminal(const std::string&, const std::vector<std::string>&,
                              const std::function<void(Terminal&)>&) {
  throw std::runtime_error("no pseudo-terminal on Windows");
}

}  // namespace tavo::testing
