// The few POSIX file calls the tests make to lay out a case, for a Windows build: times
// set, directories made and files linked as the tests ask. Included before each test
// source there; what has no Windows form is left out of the build (tests/CMakeLists.txt).
#pragma once

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <windows.h>

inline int utimes(const char* path, const timeval tv[2]) {
  std::error_code ec;
  std::filesystem::last_write_time(
      path,
      std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(tv[1].tv_sec)), ec);
  return ec ? -1 : 0;
}

inline int mkdir(const char* path, int) { return ::_mkdir(path); }

inline int link(const char* from, const char* to) {
  return ::CreateHardLinkA(to, from, nullptr) ? 0 : -1;
}

// Made without the right to make links where the system allows it (developer mode);
// Wine makes them as the file system's own.
inline int symlink(const char* target, const char* path) {
  DWORD kind = (::GetFileAttributesA(target) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                       ::GetFileAttributesA(target) != INVALID_FILE_ATTRIBUTES
                   ? SYMBOLIC_LINK_FLAG_DIRECTORY
                   : 0;
  return ::CreateSymbolicLinkA(path, target, kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ? 0 : -1;
}

inline int pipe(int fds[2]) { return ::_pipe(fds, 1 << 16, _O_BINARY); }

// No FIFO can be made here: the cases that make one are skipped.
inline int mkfifo(const char*, int) {
  errno = ENOSYS;
  return -1;
}

// A directory cannot be opened or locked as a file here: the cases that do are skipped.
#define O_DIRECTORY 0
#define O_CLOEXEC 0
#define LOCK_EX 2
#define LOCK_NB 4
inline int flock(int, int) { return -1; }
#endif
