// What the Win32 half of the host layer shares: the Windows headers, UTF-8 names as the
// UTF-16 paths the system takes (long ones through \\?\), and the system's error numbers
// in the DOS numbering its users see.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

namespace tavo::host {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
// The path the system is given for a host path: UTF-16, and past 259 characters the
// full path behind \\?\ (\\?\UNC\ for a share), where no length limit holds.
std::wstring sys_path(const std::string& path);
// GetLastError's number for op in the DOS numbering: 2 to 6 as they are, sharing and
// lock violations 5, a full disk 101 (on a write or close), bad names 3.
Result win_result(DWORD err, Op op);
// True for the numbers of a disk that has no room left.
bool win_disk_full(DWORD err);

// A file's handle kept where the host layer keeps a descriptor: Windows keeps handle
// values within 32 bits, and INVALID_HANDLE_VALUE is -1 there too.
inline HANDLE os_handle(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }
inline int host_fd(HANDLE h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)); }
// 0, 1 and 2 are the process's standard handles; anything else a handle's value.
HANDLE std_handle(int fd);

// One positioned read, plain read (a pipe) or positioned write: what moved, or -1 with
// the system's error in err. The end of a file or pipe reads as 0.
std::int64_t sys_pread(int fd, void* buf, std::int64_t n, std::int64_t at, DWORD& err);
std::int64_t sys_read(int fd, void* buf, std::int64_t n, DWORD& err);
std::int64_t sys_pwrite(int fd, const void* buf, std::int64_t n, std::int64_t at, DWORD& err);

}  // namespace tavo::host
