// Text as Windows takes it: UTF-8 as UTF-16 and back, and a host path as the path the
// system is given, in the long form (\\?\) where its full path passes MAX_PATH.
#include <string>
#include <string_view>

#include "host/win32/win32.h"

namespace tavo::host {

namespace {

constexpr std::size_t kShortPath = 259;  // MAX_PATH less its terminating zero

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A drive's full path or a share's: the system takes it as it is.
bool is_full(std::wstring_view w) {
  return (w.size() >= 3 && w[1] == L':' && is_separator(w[2])) ||
         (w.size() >= 2 && is_separator(w[0]) && is_separator(w[1]));
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

// A short name in a deep current directory is long all the same: the limit holds for
// the full path.
std::wstring sys_path(const std::string& path) {
  std::wstring w = widen(path);
  if (w.rfind(L"\\\\?\\", 0) == 0 || (w.size() <= kShortPath && is_full(w))) return w;
  DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  full.resize(::GetFullPathNameW(w.c_str(), n, full.data(), nullptr));
  if (full.size() <= kShortPath) return w;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace tavo::host
