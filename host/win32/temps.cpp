// The life of a temporary new library on Windows: made beside its target under a name of
// its own and marked delete-pending at once, so a run that dies leaves nothing (the
// system deletes it with the last handle); cleared when it closes complete, and moved
// onto the target with the move written through. A target another program holds open
// is tried again for a while, then refused.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include <fcntl.h>

#include "host/internal.h"
#include "host/win32/win.h"

namespace tavo::host {

namespace {

constexpr int kUniqueTries = 100;
constexpr int kHeldTries = 40;  // a target held open: 2 s in all
constexpr int kHeldWaitMs = 50;

std::string temp_name(const std::string& dir) {
  static std::mt19937_64 gen(
      std::random_device{}() ^ static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32 ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  char tag[32];
  std::snprintf(tag, sizeof tag, ".tavo-%012llx.tmp",
                static_cast<unsigned long long>(gen() & 0xFFFFFFFFFFFFull));
  return dir + tag;
}

bool set_pending(HANDLE h, bool pending) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = pending ? TRUE : FALSE;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// Made exclusive under a fresh name, with the right to delete it kept for the disposition.
Result make_temp(File& f, const std::string& dir) {
  for (int attempt = 0; attempt < kUniqueTries; ++attempt, f.name = temp_name(dir)) {
    if (sys_fault(Sys::Tmpfile, f.name) != 0) return kAccessDenied;
    HANDLE h = ::CreateFileW(sys_path(f.name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return win_result(::GetLastError(), Op::Create);
    }
    note_created(f.name);
    int err = 0;
    if (Result rc = adopt(f, host_fd(h), f.name, Op::Create, O_RDWR, err)) {
      ::DeleteFileW(sys_path(f.name).c_str());
      return rc;
    }
    io(f).temp = f.name;
    io(f).unnamed = set_pending(h, true);
    if (!io(f).unnamed) track_temp(f.name);
    return 0;
  }
  return kAccessDenied;
}

// Pushes a closed file's data to the disk before it replaces a library; a file system
// that cannot flush is left as it is.
Result sync_file(const std::string& path) {
  copier_drain();  // the file's bytes are all written before they are synced
  if (DWORD e = sys_fault(Sys::SyncOpen, path)) return win_result(e, Op::Rename);
  HANDLE h = ::CreateFileW(sys_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win_result(::GetLastError(), Op::Rename);
  bool ok = sys_fault(Sys::Sync, path) == 0 && ::FlushFileBuffers(h);
  DWORD err = ok ? 0 : ::GetLastError();
  stats().sys_syncs++;
  ::CloseHandle(h);
  if (!ok && err != ERROR_INVALID_FUNCTION && err != ERROR_WRITE_PROTECT)
    return win_result(err == 0 ? ERROR_GEN_FAILURE : err, Op::Write);
  return 0;
}

bool exists(const std::string& path) {
  return ::GetFileAttributesW(sys_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::string host_dir(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

Result create_unique(File& f, std::string_view beside) {
  if (is_open(f)) close_quietly(f);
  std::string path;
  Result unlisted = resolve(beside, Op::Create, path);
  std::string dir = host_dir(path);
  f.name = temp_name(dir);
  Injected inj = check_fault(Op::Create, f.name);
  if (inj.code != 0) return done_with(inj.code);
  if (unlisted != 0) return done_with(unlisted);
  return done_with(make_temp(f, dir));
}

// Written out first: a file whose data did not all reach it stays delete-pending.
Result give_name(File& f) {
  auto& w = io(f);
  drain_target(f);
  if (Result rc = flush_window(f)) return rc;
  if (DWORD e = sys_fault(Sys::Link, w.temp)) return win_result(e, Op::Close);
  if (!set_pending(os_handle(w.fd), false)) return win_result(::GetLastError(), Op::Close);
  w.unnamed = false;
  track_temp(w.temp);
  return 0;
}

void discard(File& f) {
  if (!is_open(f)) return;
  const std::string temp = io(f).unnamed ? std::string() : io(f).temp;
  drop_window(f);  // nothing of it is kept, so nothing is written back
  close_quietly(f);
  if (temp.empty()) return;
  unlink_path(temp);
  untrack_temp(temp);
}

// A target that another program holds open is refused for a moment only (a virus
// scanner, an indexer); a break ends the wait.
int rename_path(const std::string& src, const std::string& dst) {
  const std::wstring from = sys_path(src), to = sys_path(dst);
  for (int attempt = 0;; ++attempt) {
    if (DWORD e = sys_fault(Sys::Rename, src)) {
      ::SetLastError(e);
      return -1;
    }
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      note_created(dst);
      return 0;
    }
    DWORD e = ::GetLastError();
    bool held = e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION ||
                (e == ERROR_ACCESS_DENIED && exists(dst));
    if (!held || attempt + 1 >= kHeldTries || wait_ready(-1, kHeldWaitMs) < 0) {
      ::SetLastError(e);
      return -1;
    }
  }
}

int unlink_path(const std::string& path) {
  if (DWORD e = sys_fault(Sys::Unlink, path)) {
    ::SetLastError(e);
    return -1;
  }
  return ::DeleteFileW(sys_path(path).c_str()) ? 0 : -1;
}

Result rename_result(int, const std::string&, const std::string&) {
  return win_result(::GetLastError(), Op::Rename);
}

Result replace(std::string_view from, std::string_view to) {
  std::string src, dst;
  if (Result rc = resolve_rename(from, to, src, dst)) return done_with(rc);
  copier_drain();
  // Only a file that takes an existing one's place is flushed: a crash must not cost the
  // earlier library. A new name has nothing to lose.
  if (exists(dst)) {
    if (Result rc = sync_file(src)) return done_with(rc);
  }
  if (rename_path(src, dst) != 0) return done_with(rename_result(0, src, dst));
  untrack_temp(src);
  return done_with(0);
}

}  // namespace tavo::host
