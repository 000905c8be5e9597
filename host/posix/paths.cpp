// Paths on POSIX: a DOS name as a host path (the case-insensitive lookup that lets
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

namespace {

// Empty parts are kept: "/lib//a" gives "", "lib", "", "a". The leading empty part is how
// host_path still knows, after the split, that the path was absolute.
std::vector<std::string> split_components(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(cur);
  return parts;
}

}  // namespace

// The slash stays on the result, so "/a" gives "/" and not the empty string, which stands for a
// bare name; note_created also relies on it when it cuts the name off at dir.size().
std::string host_dir(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string host_path(std::string_view name, int& err) {
  err = 0;
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  // A name that exists exactly as spelled wins over other casings and costs no directory walk.
  if (path.empty() || entry_exists(path)) return path;
  std::vector<std::string> parts = split_components(path);
  std::string resolved;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& comp = parts[i];
    std::string next = i == 0 ? comp : resolved + "/" + comp;
    if (comp.empty() || comp == "." || comp == ".." || entry_exists(next)) {
      resolved = next;
      continue;
    }
    // With "/Lib", part 0 is empty and leaves resolved empty, so at part 1 the directory to search
    // is the root, not the current one.
    std::string dir = i == 0 ? std::string() : (resolved.empty() ? std::string("/") : resolved);
    // A part without a match comes back as spelled, so a file yet to be created keeps its name
    // below the directories already matched.
    std::string spelled = match_entry(dir, comp, err);
    resolved = i == 0 ? spelled : resolved + "/" + spelled;
  }
  return resolved;
}

std::string fullpath(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  set_result(0);
  if (path.empty() || path[0] != '/') {
    char* cwd =
        sys_call<char*>(Sys::CurrentDir, path, nullptr, [] { return ::getcwd(nullptr, 0); });
    if (cwd == nullptr) {
      // errno_result has no case for ENOENT, so a current directory that was removed is mapped
      // here.
      set_result(errno == ENOENT ? kPathNotFound : errno_result(errno, Op::Open));
      return std::string(name);
    }
    path = std::string(cwd) + "/" + path;  // any length
    std::free(cwd);
  }
  std::vector<std::string> kept;
  for (const std::string& comp : split_components(path)) {
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      // Worked out on the text alone, without following links; ".." at the root is dropped.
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
  // "/lib/../src/" leaves only "src" in kept and becomes "/SRC/".
  if (!path.empty() && path.back() == '/' && out != "/") out += "/";
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string hostpath(std::string_view name, Result& err) {
  int e = 0;
  std::string path = host_path(name, e);
  // The path is returned even when err is set.
  err = e == 0 ? 0 : errno_result(e, Op::Open);
  return path;
}

}  // namespace tavo::host
