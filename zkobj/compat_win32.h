// The few POSIX calls zkobj's reader and writer make, for a Windows build, until they go
// through the host layer: a read at an offset, no mode bits, descriptors in binary mode,
// a rename that replaces its target as rename(2) does, and standard streams that write
// "\n" as it is, as on Linux. Included before each source.
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/types.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#define O_CLOEXEC _O_BINARY
#define O_NONBLOCK 0

inline ssize_t pread(int fd, void* buf, size_t n, long long at) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
  o.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(at) >> 32);
  DWORD got = 0;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (ReadFile(h, buf, static_cast<DWORD>(n > (1u << 30) ? (1u << 30) : n), &got, &o)) return got;
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
}

inline int fchmod(int, int) { return 0; }

inline int zkobj_rename(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
  errno = EACCES;
  return -1;
}
#define rename(from, to) zkobj_rename(from, to)

[[maybe_unused]] static const int zkobj_binary_streams =
    (_setmode(1, _O_BINARY), _setmode(2, _O_BINARY), 0);
#endif
