// Work files made fresh on Windows, as on POSIX: CREATE_NEW, never through a link, never
// onto a device. A stale file or link at the name is removed first, through a handle on
// the entry itself (a symbolic link or a junction is not followed, a hard link loses only
// this name); a directory, a device or a reserved name (NUL, CON, ...) is refused.
#include <string>

#include "host/win32/win32.h"

namespace tavo::host {

namespace {

// The name goes at once where the system allows (POSIX semantics), even while another
// program still has the old file open; a read-only stale file goes too.
bool mark_deleted(HANDLE h) {
  FILE_DISPOSITION_INFO_EX now{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                               FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
  if (::SetFileInformationByHandle(h, kDispositionInfoEx, &now, sizeof now)) return true;
  FILE_DISPOSITION_INFO plain{TRUE};
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain) != 0;
}

}  // namespace

DWORD remove_stale(const std::string& path) {
  HANDLE h = open_path(path, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
  FILE_BASIC_INFO basic{};
  DWORD err = 0;
  if (faulted(Sys::Inspect, path) ||
      !::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    err = ::GetLastError();
  else if (::GetFileType(h) != FILE_TYPE_DISK)
    err = ERROR_FILE_EXISTS;  // a device: nothing a stale work file can be
  else if ((basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
           FILE_ATTRIBUTE_DIRECTORY)
    err = ERROR_ACCESS_DENIED;  // as opening a directory as a file is refused
  else if (faulted(Sys::Remove, path) || !mark_deleted(h))
    err = ::GetLastError();
  ::CloseHandle(h);
  return err;
}

Result create_fresh(File& f, const std::string& path, Op op) {
  if (device_name(path)) return win_result(ERROR_FILE_EXISTS, op);
  for (bool removed = false;; removed = true) {
    HANDLE h = open_path(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_DISK) {
      ::CloseHandle(h);  // a device the name reached after all
      return win_result(ERROR_FILE_EXISTS, op);
    }
    if (h != INVALID_HANDLE_VALUE) return adopt(f, h, path, op, true, false);
    DWORD e = ::GetLastError();
    if ((e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) || removed) return win_result(e, op);
    if (DWORD why = remove_stale(path)) return win_result(why, op);
  }
}

}  // namespace tavo::host
