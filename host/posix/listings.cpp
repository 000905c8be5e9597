// The directory listing behind the case-blind lookup (host/names/lookup.cpp) and the
// look at whether a path names an entry.
#include <cerrno>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

#include "host/posix/posix.h"

namespace tavo::host {

bool entry_exists(const std::string& path) {
  struct stat st {};
  return again([&] { return ::lstat(path.c_str(), &st); }) == 0;
}

// An error while listing is no end: a name missed would be made a second time.
bool list_entries(const std::string& dir, const std::function<void(std::string_view)>& each,
                  int& err) {
  const char* where = dir.empty() ? "." : dir.c_str();
  DIR* d = sys_call<DIR*>(Sys::List, where, nullptr, [&] { return ::opendir(where); });
  if (d == nullptr) {
    if (errno != ENOENT && errno != ENOTDIR && err == 0) err = errno;
    return false;
  }
  auto next = [&] {
    return sys_call<dirent*>(Sys::ListRead, where, nullptr, [&] {
      errno = 0;
      return ::readdir(d);
    });
  };
  while (dirent* e = next()) {
    std::string_view n = e->d_name;
    stats().entries_listed++;
    if (n != "." && n != "..") each(n);
  }
  const int failed = errno;
  ::closedir(d);
  if (failed != 0) {
    if (err == 0) err = failed;
    return false;
  }
  return true;
}

}  // namespace tavo::host
