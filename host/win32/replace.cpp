// A finished temporary taking its target's place on Windows: kept open past its close
// and still delete-pending, so that nobody else can open it and a run that dies leaves
// nothing; flushed through that handle, named (and given its attributes) only for the
// move that follows at once, and renamed through it, with POSIX semantics where the
// system has them, so that programs reading the old library (sharing delete) keep
// reading it while the name is the new one's; the move by name otherwise. A read-only
// target is replaced and the new file made read-only; a target held open is tried again
// for a moment, then refused; one that is no file is refused at once.
#include <string>
#include <vector>

#include "host/win32/win32.h"

namespace tavo::host {

namespace {

constexpr int kHeldTries = 40;  // a target held open: 2 s in all
constexpr int kHeldWaitMs = 50;

struct KeptTemp {
  std::string path;
  HANDLE h;
  bool pending;   // nobody can open it, and it goes with the handle
  bool readonly;  // the attribute it is to have as the library
};
struct ReplaceState {
  std::vector<KeptTemp> kept;  // temporaries closed, their handles kept for the move
};
ReplaceState Kept;

KeptTemp* kept_at(const std::string& path) {
  for (KeptTemp& k : Kept.kept)
    if (k.path == path) return &k;
  return nullptr;
}

void let_go(const std::string& path) {
  for (auto it = Kept.kept.begin(); it != Kept.kept.end(); ++it)
    if (it->path == path) {
      ::CloseHandle(it->h);
      Kept.kept.erase(it);
      return;
    }
}

// Only a name in the same directory: the system takes the bare name there, where a
// full path would have to be in its own (NT) form.
bool rename_by_handle(HANDLE h, const std::string& src, const std::string& dst) {
  if (h == nullptr || host_dir(src) != host_dir(dst)) return false;
  const std::wstring name = widen(dst.substr(host_dir(dst).size()));
  std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  name.copy(info->FileName, name.size());
  return ::SetFileInformationByHandle(h, kRenameInfoEx, info, static_cast<DWORD>(buf.size())) != 0;
}

bool move_once(const KeptTemp* k, const std::string& src, const std::string& dst) {
  if (k != nullptr && rename_by_handle(k->h, src, dst)) return true;
  return ::MoveFileExW(sys_path(src).c_str(), sys_path(dst).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

DWORD with_readonly(DWORD a, bool on) {
  a = on ? a | FILE_ATTRIBUTE_READONLY : a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

void set_readonly(const std::string& path, bool on) {
  const std::wstring wide = sys_path(path);
  DWORD a = ::GetFileAttributesW(wide.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || ((a & FILE_ATTRIBUTE_READONLY) != 0) == on) return;
  ::SetFileAttributesW(wide.c_str(), with_readonly(a, on));
}

// Through the handle, with no second opening of the file. Times left at 0 stay as they
// are.
bool set_readonly(HANDLE h, bool on) {
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return false;
  FILE_BASIC_INFO change{};
  change.FileAttributes = with_readonly(info.FileAttributes, on);
  return ::SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change) != 0;
}

// Named for the move that follows at once, and only then given the read-only attribute:
// a read-only file cannot be marked for deletion again should the move fail. A fault
// rule on the naming fails it.
bool unveil(KeptTemp* k) {
  if (k == nullptr || !k->pending) return true;
  if (faulted(Sys::Name, k->path) || !set_pending(k->h, false)) return false;
  k->pending = false;
  if (k->readonly) set_readonly(k->h, true);
  return true;
}

// Pending again after a move that failed, so that it goes with its handle.
void veil(KeptTemp* k) {
  if (k == nullptr || k->pending) return;
  const DWORD err = ::GetLastError();
  if (k->readonly) set_readonly(k->h, false);
  k->pending = set_pending(k->h, true);
  ::SetLastError(err);
}

}  // namespace

bool keep_open(const std::string& path, HANDLE h) {
  const Handle copy = duplicate(host_handle(h));
  if (copy == kNoHandle) return false;
  Kept.kept.push_back({path, win_handle(copy), true, false});
  return true;
}

bool drop_kept(const std::string& path) {
  const KeptTemp* k = kept_at(path);
  if (k == nullptr) return false;
  const bool gone = k->pending;
  let_go(path);
  return gone;
}

// Given up after its close: the handle kept for its move goes now.
void forget_temp(const std::string& path) { let_go(path); }

void temps_release() {
  for (const KeptTemp& k : Kept.kept) ::CloseHandle(k.h);
  Kept = ReplaceState{};
}

// A file may take the place of a file, of whatever attributes; a directory or a device
// at the name would be lost (NUL to the whole system).
Standing standing_at(const std::string& path) {
  Standing was;
  DWORD a = ::GetFileAttributesW(sys_path(path).c_str());
  was.exists = a != INVALID_FILE_ATTRIBUTES;
  was.mode = was.exists ? a : 0;
  if (device_name(path) || (was.exists && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))))
    was.refusal = win_result(ERROR_FILE_EXISTS, Op::Rename);
  return was;
}

// Through the handle that wrote it where it is kept; a file system that cannot flush is
// left as it is.
Result sync_file(const std::string& path) {
  drain_all();  // the file's bytes are all written before they are flushed
  const KeptTemp* k = kept_at(path);
  HANDLE kept = k != nullptr ? k->h : nullptr;
  HANDLE h = faulted(Sys::SyncOpen, path) ? INVALID_HANDLE_VALUE
             : kept != nullptr           ? kept
                                         : open_path(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return last_result(Op::Rename);
  bool ok = !faulted(Sys::Sync, path) && ::FlushFileBuffers(h);
  DWORD err = ok ? 0 : ::GetLastError();
  stats().sys_syncs++;
  if (h != kept) ::CloseHandle(h);
  if (!ok && err != ERROR_INVALID_FUNCTION && err != ERROR_WRITE_PROTECT)
    return win_result(err, Op::Write);
  return 0;
}

// The read-only attribute is the only permission Windows keeps apart; a kept temporary
// takes it when it is named for its move.
void take_mode(const std::string& path, const Standing& was) {
  if ((was.mode & FILE_ATTRIBUTE_READONLY) == 0) return;
  KeptTemp* k = kept_at(path);
  if (k == nullptr) return set_readonly(path, true);
  k->readonly = true;
}

// A target held open by another program (a viewer, a virus scanner) is refused for a
// moment only; a break ends the wait. A read-only target is cleared for the move, and a
// move that fails leaves the target's attributes as they were and the temporary pending,
// for its handle to take with it (or, where it cannot be marked again, writable, for the
// end of the run to delete by its name).
Result move_onto(const std::string& src, const std::string& dst) {
  DWORD was = ::GetFileAttributesW(sys_path(dst).c_str());
  bool readonly = was != INVALID_FILE_ATTRIBUTES && (was & FILE_ATTRIBUTE_READONLY) != 0;
  KeptTemp* k = kept_at(src);
  if (readonly) set_readonly(dst, false);
  for (int attempt = 1;; ++attempt) {
    if (!faulted(Sys::Rename, src) && unveil(k) && move_once(k, src, dst)) break;
    DWORD e = ::GetLastError();
    bool held = e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION ||
                (e == ERROR_ACCESS_DENIED && entry_exists(dst));
    veil(k);
    if (!held || attempt >= kHeldTries || wait_ready(nullptr, kHeldWaitMs) < 0) {
      if (readonly) set_readonly(dst, true);
      if (k == nullptr) set_readonly(src, false);  // left for the end of the run to delete
      return win_result(e, Op::Rename);
    }
  }
  let_go(src);
  return 0;
}

// The move is written through.
void sync_moved(const std::string&) {}

}  // namespace tavo::host
