// Byte files on Windows: opening, creating, closing, deleting and renaming them by their
// DOS names, the list of open handles that the end of a run closes, the temporaries it
// deletes, and the file time stamp. Other programs may read, write and delete what a run
// has open, as on Linux; what they hold without sharing is refused to the run.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>

#include "host/internal.h"
#include "host/win32/win.h"

namespace tavo::host {

namespace {

constexpr std::uint16_t kSourceId = kUnitHost | 0x04;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct FilesState {
  std::vector<File*> open;         // handles to close at the end of the run
  std::vector<std::string> temps;  // host paths made by create_unique, not yet placed
};
FilesState Files;

void release(File& f) {
  std::free(io(f).buf);
  io(f) = {};
  untrack(&f);
}

// Moves the handle of `from` into `to` (closed and without a buffer).
void move_into(File& to, File& from) {
  to.name = std::move(from.name);
  io(to) = std::exchange(io(from), {});
  if (io(to).fd >= 0) std::replace(Files.open.begin(), Files.open.end(), &from, &to);
}

Result open_named(File& f, std::string_view name, Op op, int flags, bool text = false) {
  if (is_open(f)) close_quietly(f);
  f.name = std::string(name);
  Injected inj = check_fault(op, f.name);
  if (inj.code != 0) return done_with(inj.code);
  std::string path;
  if (Result rc = resolve(name, op, path)) return done_with(rc);
  int err = 0;
  return done_with(attach(f, path, op, flags, err, text));
}

bool file_id(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = ::CreateFileW(sys_path(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  return ok;
}

}  // namespace

void track_open(File* f) { Files.open.push_back(f); }

void untrack(File* f) {
  auto it = std::find(Files.open.begin(), Files.open.end(), f);
  if (it != Files.open.end()) Files.open.erase(it);
}

void track_temp(const std::string& path) { Files.temps.push_back(path); }

void untrack_temp(const std::string& path) {
  Files.temps.erase(std::remove(Files.temps.begin(), Files.temps.end(), path), Files.temps.end());
}

Result resolve(std::string_view name, Op op, std::string& path) {
  int err = 0;
  path = hostpath(name, err);
  return err == 0 ? 0 : errno_result(err, op);
}

Result resolve_rename(std::string_view from, std::string_view to, std::string& src,
                      std::string& dst) {
  Injected inj = check_fault(Op::Rename, from);
  if (inj.code != 0) return inj.code;
  if (Result rc = resolve(from, Op::Rename, src)) return rc;
  return resolve(to, Op::Rename, dst);
}

// Only a file on a disk has positions and a size; a pipe or a console is read as its
// bytes come.
Result adopt(File& f, int fd, const std::string& path, Op op, int flags, int& err, bool text) {
  HANDLE h = os_handle(fd);
  LARGE_INTEGER size{};
  bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
  if (sys_fault(Sys::Stat, path) != 0 || (disk && !::GetFileSizeEx(h, &size))) {
    err = EIO;
    ::CloseHandle(h);
    return win_result(::GetLastError(), op);
  }
  auto& w = io(f);
  w.fd = fd;
  w.writable = (flags & (O_RDWR | O_WRONLY)) != 0;
  w.stream = text && !disk;
  w.size = disk ? size.QuadPart : 0;
  drop_window(f);
  track_open(&f);
  return 0;
}

// A directory is no file: the system refuses to open one as such (5). A file this call
// made itself is removed again when it cannot be used.
Result attach(File& f, const std::string& path, Op op, int flags, int& err, bool text) {
  DWORD access = GENERIC_READ | ((flags & (O_RDWR | O_WRONLY)) != 0 ? GENERIC_WRITE : 0);
  DWORD how = (flags & O_EXCL) != 0    ? CREATE_NEW
              : (flags & O_TRUNC) != 0 ? CREATE_ALWAYS
              : (flags & O_CREAT) != 0 ? OPEN_ALWAYS
                                       : OPEN_EXISTING;
  HANDLE h = ::CreateFileW(sys_path(path).c_str(), access, kShareAll, nullptr, how,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = ::GetLastError();
    err = e == ERROR_FILE_EXISTS ? EEXIST : EIO;
    return win_result(e, op);
  }
  if ((flags & O_CREAT) != 0) note_created(path);
  Result rc = adopt(f, host_fd(h), path, op, flags, err, text);
  if (rc != 0 && (flags & O_EXCL) != 0) unlink_path(path);
  return rc;
}

// A job's failure is the close's: the file lacks what the job was to write.
Result close_quietly(File& f) {
  auto& w = io(f);
  Result rc = settle(f);
  if (w.job_out != 0 || w.job_in != 0) copier_forget(w.fd);
  if (rc == 0) rc = flush_window(f);
  if (rc == 0 && w.reserved > w.size) {  // give back unused room
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = w.size;
    ::SetFileInformationByHandle(os_handle(w.fd), FileEndOfFileInfo, &end, sizeof end);
  }
  if (!::CloseHandle(os_handle(w.fd)) && rc == 0) rc = win_result(::GetLastError(), Op::Close);
  release(f);
  return rc;
}

File::File(File&& other) noexcept { move_into(*this, other); }

File& File::operator=(File&& other) noexcept {
  if (this == &other) return *this;
  if (is_open(*this)) close_quietly(*this);
  std::free(io_.buf);
  io_.buf = nullptr;
  move_into(*this, other);
  return *this;
}

File::~File() {
  if (is_open(*this)) close_quietly(*this);
  std::free(io_.buf);
}

void files_reset() {
  files_close_all();
  faults_rewind();
}

Result files_close_all() {
  copier_stop();
  Result lost = 0;
  while (!Files.open.empty()) {
    if (io(*Files.open.back()).writable) stats().left_writable++;
    Result rc = close_quietly(*Files.open.back());
    if (lost == 0) lost = rc;
  }
  copier_forget_all();
  for (const std::string& path : Files.temps) unlink_path(path);
  Files.temps.clear();
  locks_release();
  return lost;
}

Result open_read(File& f, std::string_view name) { return open_named(f, name, Op::Open, O_RDONLY); }

Result open_text(File& f, std::string_view name) {
  return open_named(f, name, Op::Open, O_RDONLY, true);
}

Result create(File& f, std::string_view name) {
  return open_named(f, name, Op::Create, O_RDWR | O_CREAT | O_TRUNC);
}

Result close(File& f) {
  if (!is_open(f)) return done_with(kNotOpen);
  Injected inj = check_fault(Op::Close, f.name);
  // A file a job failed to fill gets no name: it is lost with its handle.
  Result lost = settle(f);
  Result named = inj.code == 0 && lost == 0 && io(f).unnamed ? give_name(f) : 0;
  Result rc = close_quietly(f);
  return done_with(inj.code != 0 ? inj.code : named != 0 ? named : rc);
}

Result erase(std::string_view name) {
  Injected inj = check_fault(Op::Delete, name);
  if (inj.code != 0) return done_with(inj.code);
  std::string path;
  if (Result rc = resolve(name, Op::Delete, path)) return done_with(rc);
  if (unlink_path(path) != 0) return done_with(win_result(::GetLastError(), Op::Delete));
  untrack_temp(path);
  return done_with(0);
}

Result rename(std::string_view from, std::string_view to) {
  std::string src, dst;
  if (Result rc = resolve_rename(from, to, src, dst)) return done_with(rc);
  copier_drain();  // a file is renamed with every byte it was given
  if (rename_path(src, dst) != 0) return done_with(win_result(::GetLastError(), Op::Rename));
  untrack_temp(src);
  return done_with(0);
}

// The local time of the stamp's own date, as localtime gives it on Linux: the zone's
// rule for that day, not today's offset.
Result filetime(const File& f, std::uint32_t& dostime) {
  if (!is_open(f)) return done_with(kNotOpen);
  FILETIME written{};
  SYSTEMTIME utc{}, local{};
  if (sys_fault(Sys::Stamp, f.name) != 0 || !::GetFileTime(os_handle(io(f).fd), nullptr, nullptr, &written))
    return done_with(kBadHandle);
  if (!::FileTimeToSystemTime(&written, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    local = SYSTEMTIME{2107, 12, 0, 31, 23, 59, 58, 0};
  dostime = pack_dostime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                         local.wSecond);
  return done_with(0);
}

bool same_file(std::string_view a, std::string_view b) {
  int err = 0;
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!file_id(hostpath(a, err), ia) || !file_id(hostpath(b, err), ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// The allocation leaves the logical size alone, so a run that stops early leaves no tail
// of zeros; close trims what was not used.
Result preallocate(File& f, std::int64_t bytes) {
  auto& w = io(f);
  if (!is_open(f)) return done_with(kNotOpen);
  if (!w.writable || bytes <= w.reserved) return done_with(0);
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = bytes;
  if (::SetFileInformationByHandle(os_handle(w.fd), FileAllocationInfo, &room, sizeof room))
    w.reserved = bytes;
  return done_with(0);
}

}  // namespace tavo::host
