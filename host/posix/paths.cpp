// Paths on POSIX: a DOS name as a host path (through the case-blind lookup that lets
// LIB-MYLIB find MYLIB.P22), the upper-case full path shown in headers, and a path's
// directory part.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/posix/posix.h"

namespace tavo::host {

// The slash stays on, so a file name can be appended directly: "LIB/A.P22" gives "LIB/", and a
// bare "A.P22" gives an empty string.
std::string host_dir(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string host_path(std::string_view name, int& err) {
  // Cleared first because list_entries stores an error only while err is still 0; a leftover value
  // would pass for a failed lookup.
  err = 0;
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return case_blind_path(path, err);
}

// Works on the text alone, so links are not followed and the path need not exist. On failure the
// name comes back as spelled, backslashes included.
std::string absolute_path(std::string_view name, Result& err) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  err = 0;
  if (path.empty() || path[0] != '/') {
    char* cwd =
        sys_call<char*>(Sys::CurrentDir, path, nullptr, [] { return ::getcwd(nullptr, 0); });
    if (cwd == nullptr) {
      err = errno == ENOENT ? kPathNotFound : errno_result(errno, Op::Open);
      return std::string(name);
    }
    path = std::string(cwd) + "/" + path;  // any length
    std::free(cwd);
  }
  std::vector<std::string> kept;
  for (const std::string& comp : split_components(path)) {
    if (comp.empty() || comp == ".") continue;
    // At the root there is nothing left to drop, so "/a/../../b" becomes "/b".
    if (comp == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(comp);
  }
  std::string out;
  for (const std::string& comp : kept) {
    out += '/';
    out += comp;
  }
  if (out.empty()) out.push_back('/');
  // The rebuilding loses a final slash. An empty name, by now the current directory plus "/", also
  // ends in one.
  if (!path.empty() && path.back() == '/' && out != "/") out += "/";
  return out;
}

std::string fullpath(std::string_view name) {
  Result err = 0;
  std::string out = absolute_path(name, err);
  set_result(err);
  if (err == 0)
    for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string path = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string hostpath(std::string_view name, Result& err) {
  int e = 0;
  std::string path = host_path(name, e);
  err = e == 0 ? 0 : errno_result(e, Op::Open);
  return path;
}

}  // namespace tavo::host
