// What the Win32 files of the host layer share: the Windows headers, UTF-8 names as the
// UTF-16 paths the system takes (long ones through \\?\), its error numbers in the DOS
// numbering, handles, and the break-aware wait.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "host/system.h"

namespace tavo::host {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Since Windows 10 (1607); the headers name them only for a build that requires it.
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

inline HANDLE win_handle(Handle h) { return reinterpret_cast<HANDLE>(h); }
inline Handle host_handle(HANDLE h) { return reinterpret_cast<Handle>(h); }
inline HANDLE handle_of(const File& f) { return win_handle(io(f).handle); }

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
// The path the system is given for a host path: UTF-16, and where its full path passes
// 259 characters, that full path behind \\?\ (\\?\UNC\ for a share), where no length
// limit holds.
std::wstring sys_path(const std::string& path);

// GetLastError's number (or a fault rule's code, which is one) for op in the DOS
// numbering: 2 to 6 as they are, sharing and lock violations 5, a full disk 101 on a
// write or a close, bad names 3.
Result win_result(DWORD err, Op op);
bool win_disk_full(DWORD err);
// The last error for op; a fault rule's code for the call stands in for it first.
inline Result last_result(Op op) { return win_result(::GetLastError(), op); }
// A fault rule's code for the next call of a kind on path, as the call's own failure:
// set as the last error, and true when the call is not to be made.
bool faulted(Sys call, std::string_view path);

// Waits until the handle is signalled (nullptr: nothing but a break) or timeout_ms runs
// out (< 0: no limit). Returns 1 ready, 0 timed out, -1 on a pending break or an error.
int wait_ready(HANDLE h, int timeout_ms);
// Makes call (true: it succeeded) again while the system answers that another program
// holds the file without sharing (a virus scanner or an indexer, for a moment), for at
// most 2 s in all; a break ends the wait. The last error is the call's own.
bool held_for_now(DWORD err);
template <class F>
bool retried(F&& call) {
  constexpr int kHeldTries = 40;
  constexpr int kHeldWaitMs = 50;
  for (int attempt = 1;; ++attempt) {
    if (call()) return true;
    DWORD e = ::GetLastError();
    if (!held_for_now(e) || attempt >= kHeldTries || wait_ready(nullptr, kHeldWaitMs) < 0) {
      ::SetLastError(e);
      return false;
    }
  }
}

// Fails with the handle of an open file or INVALID_HANDLE_VALUE (the last error set);
// opened with every sharing, and tried again while another program holds it.
HANDLE open_path(const std::string& path, DWORD access, DWORD how, DWORD flags = 0);
// Work files (fresh.cpp): create_fresh makes path anew with CREATE_NEW, a stale file or
// link at the name removed first (remove_stale: a system error number, 0 once gone) and
// anything else refused, 5, with the system's reason.
DWORD remove_stale(const std::string& path);
Result create_fresh(File& f, const std::string& path, Op op);
// Marks the open file for deletion with its last handle (pending), or clears the mark;
// while marked, nobody can open it.
bool set_pending(HANDLE h, bool pending);
// A temporary closing keeps a handle of its own (replace.cpp), and stays pending while
// it is kept, so that replace flushes, names and renames it through that handle just
// before its move. False when no handle could be kept.
bool keep_open(const std::string& path, HANDLE h);
// A kept temporary at path is given up by its name: its handle goes; true when it was
// still pending, and has gone with the handle.
bool drop_kept(const std::string& path);
// Makes f the file of the open handle (closed again on failure).
Result adopt(File& f, HANDLE h, const std::string& path, Op op, bool writable, bool text);

// One positioned read or write: what moved, or -1 with the system's error in err. The
// end of a file reads as 0.
std::int64_t win_pread(HANDLE h, void* buf, std::int64_t n, std::int64_t at, DWORD& err);
std::int64_t win_pwrite(HANDLE h, const void* buf, std::int64_t n, std::int64_t at, DWORD& err);

}  // namespace tavo::host
