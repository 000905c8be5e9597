// The life of a temporary new library on Windows: made beside its target under a name of
// its own and marked delete-pending at once, so that a run that dies leaves nothing (the
// system deletes it with its last handle); cleared when it closes complete, flushed and
// moved onto its target with the move written through. A target that another program
// holds open is tried again for a moment, then refused.
#include <string>

#include "host/win32/win32.h"

namespace tavo::host {

namespace {

constexpr int kUniqueTries = 100;
constexpr int kHeldTries = 40;  // a target held open: 2 s in all
constexpr int kHeldWaitMs = 50;

bool set_pending(HANDLE h, bool pending) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = pending ? TRUE : FALSE;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

}  // namespace

std::uint64_t process_id() { return ::GetCurrentProcessId(); }

// Made exclusively under a fresh name, with the right to delete it kept for its
// disposition. Where the disposition cannot be set, the name is deleted at the end of
// the run instead.
Result make_temp(File& f, const std::string& dir) {
  for (int attempt = 0; attempt < kUniqueTries; ++attempt, f.name = temp_name(dir)) {
    HANDLE h = open_path(f.name, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) continue;
    if (h == INVALID_HANDLE_VALUE) return last_result(Op::Create);
    bool pending = !faulted(Sys::Unnamed, f.name) && set_pending(h, true);
    if (Result rc = adopt(f, h, f.name, Op::Create, true, false)) {
      if (!pending) ::DeleteFileW(sys_path(f.name).c_str());
      return rc;
    }
    io(f).temp = f.name;
    io(f).unnamed = pending;
    if (!pending) track_temp(f.name);
    return 0;
  }
  return kAccessDenied;
}

// Written out first: a file whose data did not all reach it stays delete-pending.
Result give_name(File& f) {
  auto& w = io(f);
  drain_target(f);
  if (Result rc = flush_window(f)) return rc;
  if (faulted(Sys::Name, w.temp) || !set_pending(handle_of(f), false))
    return last_result(Op::Close);
  w.unnamed = false;
  track_temp(w.temp);
  return 0;
}

// Any entry at the name is replaced; the system keeps no permissions apart.
Standing standing_at(const std::string& path) { return {.exists = entry_exists(path)}; }

// A file system that cannot flush is left as it is.
Result sync_file(const std::string& path) {
  drain_all();  // the file's bytes are all written before they are flushed
  HANDLE h = faulted(Sys::SyncOpen, path) ? INVALID_HANDLE_VALUE
                                          : open_path(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return last_result(Op::Rename);
  bool ok = !faulted(Sys::Sync, path) && ::FlushFileBuffers(h);
  DWORD err = ok ? 0 : ::GetLastError();
  stats().sys_syncs++;
  ::CloseHandle(h);
  if (!ok && err != ERROR_INVALID_FUNCTION && err != ERROR_WRITE_PROTECT)
    return win_result(err, Op::Write);
  return 0;
}

void take_mode(const std::string&, const Standing&) {}

// Delete-pending, it went with its handle.
void forget_temp(const std::string&) {}

// A target held open by another program (a viewer, a virus scanner) is refused for a
// moment only; a break ends the wait.
Result move_onto(const std::string& src, const std::string& dst) {
  const std::wstring from = sys_path(src), to = sys_path(dst);
  for (int attempt = 1;; ++attempt) {
    if (faulted(Sys::Rename, src)) return last_result(Op::Rename);
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return 0;
    DWORD e = ::GetLastError();
    bool held = e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION ||
                (e == ERROR_ACCESS_DENIED && entry_exists(dst));
    if (!held || attempt >= kHeldTries || wait_ready(nullptr, kHeldWaitMs) < 0)
      return win_result(e, Op::Rename);
  }
}

// The move is written through.
void sync_moved(const std::string&) {}

// Delete-on-close: it goes with the last handle to it, however the run ends.
Result spool_temp(File& f, const std::string& dir) {
  std::string at = dir == "." ? std::string() : dir;
  if (!at.empty() && at.find_last_of("\\/:") + 1 != at.size()) at += '\\';
  for (int attempt = 0; attempt < kUniqueTries; ++attempt) {
    f.name = temp_name(at);
    HANDLE h = faulted(Sys::Unnamed, f.name)
                   ? INVALID_HANDLE_VALUE
                   : open_path(f.name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) continue;
    if (h == INVALID_HANDLE_VALUE) return last_result(Op::Create);
    return adopt(f, h, f.name, Op::Create, true, false);
  }
  return kAccessDenied;
}

Handle duplicate(Handle h) {
  HANDLE self = ::GetCurrentProcess(), copy = nullptr;
  if (!::DuplicateHandle(self, win_handle(h), self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return kNoHandle;
  return host_handle(copy);
}

void close_raw(Handle h) { ::CloseHandle(win_handle(h)); }

}  // namespace tavo::host
