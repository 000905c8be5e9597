// The life of a temporary on Windows: a new library made beside its target under a name
// of its own and marked delete-pending at once, so that nobody else can open it and a
// run that dies leaves nothing (the system deletes it with its last handle), until the
// move that makes it the library (replace.cpp) clears the mark; and the spool's
// delete-on-close copies.
#include <string>

#include "host/win32/win32.h"

namespace tavo::host {

namespace {

constexpr int kUniqueTries = 100;

}  // namespace

bool set_pending(HANDLE h, bool pending) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = pending ? TRUE : FALSE;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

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

// Written out first: a file whose data did not all reach it stays delete-pending. With
// a handle of its own past the close it stays so, nobody else able to open it, until
// its move names it; without one it must be named now, for the move by its name.
Result give_name(File& f) {
  auto& w = io(f);
  drain_target(f);
  if (Result rc = flush_window(f)) return rc;
  if (!keep_open(w.temp, handle_of(f)) &&
      (faulted(Sys::Name, w.temp) || !set_pending(handle_of(f), false)))
    return last_result(Op::Close);
  w.unnamed = false;
  track_temp(w.temp);
  return 0;
}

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
