// Reads and writes at an offset on Windows: ReadFile and WriteFile with the offset in
// their OVERLAPPED, on handles opened for plain (synchronous) use, so each call is one
// positioned transfer as pread and pwrite are on Linux.
#include <algorithm>

#include "host/internal.h"
#include "host/win32/win.h"

namespace tavo::host {

namespace {

constexpr std::int64_t kMostPerCall = 1 << 30;

OVERLAPPED at_offset(std::int64_t at) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(at) & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
  return o;
}

}  // namespace

// The end of a file or of a pipe reads as 0 bytes.
std::int64_t sys_pread(int fd, void* buf, std::int64_t n, std::int64_t at, DWORD& err) {
  OVERLAPPED o = at_offset(at);
  DWORD got = 0;
  err = 0;
  if (::ReadFile(os_handle(fd), buf, static_cast<DWORD>(std::min(n, kMostPerCall)), &got, &o))
    return got;
  err = ::GetLastError();
  if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return err = 0, 0;
  return -1;
}

std::int64_t sys_read(int fd, void* buf, std::int64_t n, DWORD& err) {
  DWORD got = 0;
  err = 0;
  if (::ReadFile(os_handle(fd), buf, static_cast<DWORD>(std::min(n, kMostPerCall)), &got, nullptr))
    return got;
  err = ::GetLastError();
  if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return err = 0, 0;
  return -1;
}

std::int64_t sys_pwrite(int fd, const void* buf, std::int64_t n, std::int64_t at, DWORD& err) {
  OVERLAPPED o = at_offset(at);
  DWORD put = 0;
  err = 0;
  if (::WriteFile(os_handle(fd), buf, static_cast<DWORD>(std::min(n, kMostPerCall)), &put, &o))
    return put;
  err = ::GetLastError();
  return -1;
}

}  // namespace tavo::host
