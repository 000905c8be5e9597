// Directory locks on Windows: a run that works in a directory holds LockFileEx on the
// lock file TAVOWRK.LCK there until the run ends, so two runs on one work directory take
// turns (never through a link planted at its name, nor onto a device); the file goes with the last handle to it (delete on close), so a run that finds
// it on its way out waits for the run still holding it. The wait polls, so that a break
// is seen within one step, and says once on stderr what it waits for (stdout carries
// only the run's own report).
#include <string>
#include <vector>

#include "host/win32/win32.h"

namespace tavo::host {

namespace {

constexpr int kPollMs = 20;
constexpr int kDeniedTries = 100;  // a lock file refused for another reason: 2 s, then unlocked
constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);
constexpr const char* kLockName = "TAVOWRK.LCK";

struct HeldLock {
  HANDLE h;
  DWORD volume;
  DWORD index_high;
  DWORD index_low;
};

struct LockState {
  std::vector<HeldLock> held;
};
LockState Locks;

// The directory's identity, so that two spellings of one directory lock it once.
DWORD dir_id(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = open_path(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
  bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  DWORD err = ok ? 0 : ::GetLastError();
  ::CloseHandle(h);
  if (ok && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) err = ERROR_DIRECTORY;
  return err;
}

bool already_held(const BY_HANDLE_FILE_INFORMATION& d) {
  for (const HeldLock& h : Locks.held)
    if (h.volume == d.dwVolumeSerialNumber && h.index_high == d.nFileIndexHigh &&
        h.index_low == d.nFileIndexLow)
      return true;
  return false;
}

// On the run's error stream, as every note.
void say_waiting(const std::string& dir) {
  note("", "waiting for another run in the work directory " + dir);
}

// Whether the open just refused met a file on its way out: Win32 says only "access
// denied", the system's own status says which.
bool refused_as_delete_pending() {
  using LastStatus = LONG(WINAPI*)();
  static const auto last_status = reinterpret_cast<LastStatus>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));
  return last_status != nullptr && last_status() == kStatusDeletePending;
}

// A lock file is a plain file of one name that a run made: a link planted at the name, or
// a device it reaches, is no run's lock.
bool plain_lock_file(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
         info.nNumberOfLinks == 1;
}

// A lock file whose holder has ended while another run still has it open is on its way
// out, and cannot be opened until that run ends too: that is waited for like a lock.
// Anything else at the name is removed as a stale work file would be, once.
HANDLE open_lock_file(const std::string& path, const std::string& dir, bool& told) {
  for (int denied = 0, stale = 0;;) {
    HANDLE h = open_path(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h != INVALID_HANDLE_VALUE && plain_lock_file(h)) return h;
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
      DWORD gone = stale++ > 0 ? ERROR_ACCESS_DENIED : remove_stale(path);  // a link may go at close
      if (gone != 0 && gone != ERROR_FILE_NOT_FOUND) return nullptr;
      continue;
    }
    DWORD e = ::GetLastError();
    if (e == ERROR_DELETE_PENDING || (e == ERROR_ACCESS_DENIED && refused_as_delete_pending())) {
      if (!told) say_waiting(dir);
      told = true;
    } else if (e != ERROR_ACCESS_DENIED || ++denied > kDeniedTries) {
      return nullptr;
    }
    if (wait_ready(nullptr, kPollMs) < 0 && break_pending()) breakpoint(Site::LockFileWait);
  }
}

// Takes the lock, waiting while another holder has it. False: the file system cannot
// lock here, so the run goes on unlocked. A break during the wait stops the run with 250.
bool take_lock(HANDLE h, const std::string& dir, bool told) {
  for (;;) {
    OVERLAPPED at{};
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
      return true;
    if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING)
      return false;
    if (!told) say_waiting(dir);
    told = true;
    if (wait_ready(nullptr, kPollMs) < 0 && break_pending()) {
      ::CloseHandle(h);
      breakpoint(Site::LockRangeWait);
    }
  }
}

}  // namespace

Result lockdir(std::string_view dir) {
  Result unlisted = 0;
  std::string path = hostpath(dir.empty() ? std::string_view(".") : dir, unlisted);
  BY_HANDLE_FILE_INFORMATION info{};
  if (DWORD e = dir_id(path, info))
    return done_with(e == ERROR_FILE_NOT_FOUND ? kPathNotFound : win_result(e, Op::Open));
  if (already_held(info)) return done_with(0);
  std::string lock = path;
  if (lock.find_last_of("\\/:") + 1 != lock.size()) lock += '\\';
  bool told = false;  // the wait is said once, whichever part of it comes first
  HANDLE h = open_lock_file(lock + kLockName, path, told);
  if (h == nullptr) return done_with(0);
  if (!take_lock(h, path, told)) {
    ::CloseHandle(h);
    return done_with(0);
  }
  Locks.held.push_back({h, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow});
  return done_with(0);
}

void locks_release() {
  for (const HeldLock& h : Locks.held) ::CloseHandle(h.h);
  Locks.held.clear();
}

}  // namespace tavo::host
