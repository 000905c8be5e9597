// Paths on Windows: a DOS name is its own host path, since the file system matches names
// without regard to case itself (so no directory is listed for it), with drive letters,
// UNC names and both separators as the system takes them; the upper-case full path shown
// in headers (its separators '/', as everywhere), and a path's directory part.
#include <string>

#include "host/win32/win32.h"

namespace tavo::host {

std::string host_dir(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string hostpath(std::string_view name, Result& err) {
  err = 0;
  return std::string(name);
}

std::string absolute_path(std::string_view name, Result& err) {
  err = 0;
  const std::wstring wide = widen(name.empty() ? std::string_view(".") : name);
  DWORD n = 0;
  std::wstring full;
  if (!faulted(Sys::CurrentDir, name)) {
    n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    full.resize(n);
    if (n != 0) n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  }
  if (n == 0) {
    DWORD e = ::GetLastError();
    err = e == ERROR_FILE_NOT_FOUND ? kPathNotFound : win_result(e, Op::Open);
    return std::string(name);
  }
  full.resize(n);
  return narrow(full);
}

std::string fullpath(std::string_view name) {
  Result err = 0;
  std::string out = absolute_path(name, err);
  set_result(err);
  if (err == 0)
    for (char& c : out) c = c == '\\' ? '/' : ascii_upper(c);
  return out;
}

std::string temp_dir() {
  wchar_t wide[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, wide);
  if (n == 0 || n > MAX_PATH) return ".";
  std::string path = narrow(std::wstring(wide, n));
  // "C:\" keeps its separator: without it the name is the drive's current directory.
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

// hostpath never walks a directory here, the file system matching names itself.
bool list_entries(const std::string&, const std::function<void(std::string_view)>&, int&) {
  return false;
}

}  // namespace tavo::host
