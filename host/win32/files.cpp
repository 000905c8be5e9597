// Byte files on Windows: handles opened, closed, removed and renamed by UTF-16 path, the
// time stamp, the identity of two names, preallocation and the windows' buffers. Other
// programs may read, write and delete what a run has open, as on POSIX; what they hold
// without sharing is refused to the run (5).
#include <cstdlib>
#include <string>

#include "host/win32/win32.h"

namespace tavo::host {

namespace {

// A pipe or a device has no identity, and opening one to ask would take what it gives
// (a named pipe's one connection) from the run that reads it.
bool file_id(const std::string& path, BY_HANDLE_FILE_INFORMATION& info,
             DWORD flags = FILE_FLAG_BACKUP_SEMANTICS) {
  if (device_name(path)) return false;
  HANDLE h = open_path(path, 0, OPEN_EXISTING, flags);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  return ok;
}

FileId id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {true, info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

bool held_for_now(DWORD err) { return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION; }

HANDLE open_path(const std::string& path, DWORD access, DWORD how, DWORD flags) {
  const std::wstring wide = sys_path(path);
  HANDLE h = INVALID_HANDLE_VALUE;
  retried([&] {
    h = ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, how, FILE_ATTRIBUTE_NORMAL | flags,
                      nullptr);
    return h != INVALID_HANDLE_VALUE;
  });
  return h;
}

bool entry_exists(const std::string& path) {
  return ::GetFileAttributesW(sys_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result resolve(std::string_view name, Op op, std::string& path) {
  Result err = 0;
  path = hostpath(name, err);
  return err == 0 ? 0 : failure_code(err, op);
}

// Only a file on a disk has positions and a size; a pipe or a console is read as its
// bytes come, or spooled. The system refuses to open a directory as a file (5).
Result adopt(File& f, HANDLE h, const std::string& path, Op op, bool writable, bool text) {
  LARGE_INTEGER size{};
  bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
  if (faulted(Sys::Inspect, path) || (disk && !::GetFileSizeEx(h, &size))) {
    Result rc = last_result(op);
    ::CloseHandle(h);
    return rc;
  }
  auto& w = io(f);
  w.handle = host_handle(h);
  w.writable = writable;
  w.stream = (text || !writable) && !disk;  // an input to read, or to spool
  w.shared = false;
  w.size = disk ? size.QuadPart : 0;
  drop_window(f);
  track_open(&f);
  return 0;
}

Result attach(File& f, const std::string& path, Op op, Access access) {
  if (access == Access::Create) return create_fresh(f, path, op);
  bool into = access == Access::Into;
  HANDLE h = open_path(path, into ? GENERIC_WRITE : GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return last_result(op);
  return adopt(f, h, path, op, into, access == Access::Text || into);
}

// A handle of its own, so that closing the file leaves the process's input open.
// A process started without standard input reads it as the null device: empty.
Result attach_input(File& f) {
  HANDLE self = ::GetCurrentProcess(), h = INVALID_HANDLE_VALUE;
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) {
    h = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_result(Op::Open);
  } else if (!::DuplicateHandle(self, in, self, &h, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return last_result(Op::Open);
  }
  return adopt(f, h, f.name, Op::Open, false, true);
}

bool regular_file(const std::string& path) {
  DWORD a = ::GetFileAttributesW(sys_path(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (a & FILE_ATTRIBUTE_DEVICE) == 0;
}

Result close_handle(File& f, bool trim) {
  const auto& w = io(f);
  if (trim && w.reserved > w.size) {  // give back unused room
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = w.size;
    ::SetFileInformationByHandle(handle_of(f), FileEndOfFileInfo, &end, sizeof end);
  }
  return ::CloseHandle(handle_of(f)) ? 0 : last_result(Op::Close);
}

// A temporary still pending goes with its kept handle: its name refuses deletion.
Result remove_file(const std::string& path) {
  if (drop_kept(path)) return 0;
  const std::wstring wide = sys_path(path);
  if (faulted(Sys::Remove, path) || !retried([&] { return ::DeleteFileW(wide.c_str()) != 0; }))
    return last_result(Op::Delete);
  return 0;
}

// As rename(2) does, an existing target is replaced.
Result rename_file(const std::string& src, const std::string& dst) {
  const std::wstring from = sys_path(src), to = sys_path(dst);
  if (faulted(Sys::Rename, src) || !retried([&] {
        return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
      }))
    return last_result(Op::Rename);
  return 0;
}

// No transfer here bypasses the system's cache, so the window needs no alignment.
unsigned char* window_alloc(std::size_t n, std::string_view name) {
  if (sys_fault(Sys::Window, name) != 0) return nullptr;
  return static_cast<unsigned char*>(std::malloc(n > 0 ? n : 1));
}

void window_free(unsigned char* buf) { std::free(buf); }

// The local time of the stamp's own day, as localtime gives it on POSIX: the daylight
// rule the machine's zone had in that year (the dynamic zone), not this year's.
namespace {

SYSTEMTIME system_of(const CivilTime& t) {
  return {static_cast<WORD>(t.year), static_cast<WORD>(t.month), 0, static_cast<WORD>(t.day),
          static_cast<WORD>(t.hour), static_cast<WORD>(t.minute), static_cast<WORD>(t.second), 0};
}

// Looked up, not linked: Wine has no such call, and the zone it models has one rule.
bool local_time(const CivilTime& when, CivilTime& out) {
  using ToLocal = BOOL(WINAPI*)(const DYNAMIC_TIME_ZONE_INFORMATION*, const SYSTEMTIME*, SYSTEMTIME*);
  static const auto to_local = reinterpret_cast<ToLocal>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SystemTimeToTzSpecificLocalTimeEx")));
  const SYSTEMTIME utc = system_of(when);
  SYSTEMTIME local{};
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  bool ok = (to_local != nullptr && ::GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID &&
             to_local(&zone, &utc, &local)) ||
            ::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  if (ok) out = {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
  return ok;
}

}  // namespace

Result filetime(const File& f, std::uint32_t& dostime) {
  if (!is_open(f)) return done_with(kNotOpen);
  FILETIME written{};
  SYSTEMTIME utc{};
  if (faulted(Sys::Stamp, f.name) || !::GetFileTime(handle_of(f), nullptr, nullptr, &written))
    return done_with(last_result(Op::Seek));
  CivilTime when{9999, 1, 1, 0, 0, 0};  // past what a SYSTEMTIME holds
  if (::FileTimeToSystemTime(&written, &utc))
    when = {utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond};
  dostime = stamp_of(when, local_time);
  return done_with(0);
}

// A pipe or a device has no identity of its own here, so two of them are never one.
FileId handle_id(const File& f) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle_of(f)) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(handle_of(f), &info))
    return {};
  return id_of(info);
}

// A link is looked at itself, as POSIX's lstat would.
FileId entry_id(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  return file_id(path, info, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT)
             ? id_of(info)
             : FileId{};
}

FileId target_id(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  return file_id(path, info) ? id_of(info) : FileId{};
}

FileId stream_id(Stream which) {
  BY_HANDLE_FILE_INFORMATION info{};
  HANDLE h = ::GetStdHandle(which == Stream::Input    ? STD_INPUT_HANDLE
                            : which == Stream::Output ? STD_OUTPUT_HANDLE
                                                      : STD_ERROR_HANDLE);
  return ::GetFileInformationByHandle(h, &info) ? id_of(info) : FileId{};
}

// The allocation leaves the logical size alone, so a run that stops early leaves no tail
// of zeros; close trims what was not used.
Result preallocate(File& f, std::int64_t bytes) {
  if (!is_open(f)) return done_with(kNotOpen);
  auto& w = io(f);
  if (!w.writable || bytes <= w.reserved) return done_with(0);
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = bytes;
  if (::SetFileInformationByHandle(handle_of(f), FileAllocationInfo, &room, sizeof room))
    w.reserved = bytes;
  return done_with(0);
}

}  // namespace tavo::host
