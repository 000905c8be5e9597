// The process's words and environment on Windows: taken in UTF-16 from the system and
// given on in UTF-8, so that names beyond ASCII reach the file system as they were typed
// (the words main receives are in the ANSI code page, which may not hold them).
#include <cwchar>
#include <string>
#include <vector>

#include "host/win32/win32.h"

#include <shellapi.h>

namespace tavo::host {

std::vector<std::string> process_words(int, char**) {
  std::vector<std::string> words;
  int n = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  for (int i = 1; wide != nullptr && i < n; ++i) words.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return words;
}

std::vector<std::string> process_environment() {
  std::vector<std::string> env;
  LPWCH block = ::GetEnvironmentStringsW();
  for (const wchar_t* e = block; e != nullptr && *e != L'\0'; e += std::wcslen(e) + 1)
    if (*e != L'=') env.push_back(narrow(e));  // "=C:=C:\..." are the drives' own directories
  ::FreeEnvironmentStringsW(block);
  return env;
}

void standard_streams_open() {}

bool env_names_caseless() { return true; }

}  // namespace tavo::host
