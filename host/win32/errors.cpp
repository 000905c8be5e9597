// The Win32 error numbers as DOS codes, the last of them kept for the system's words on
// it. Most DOS numbers are the system's own still; the rest go the way the POSIX ones do.
// A fault rule's code is one of the system's numbers already.
#include <string>
#include <string_view>

#include "host/win32/win32.h"

namespace tavo::host {

namespace {

// Behind the last failure mapped since forget_system_error; the copier thread's own
// failures travel as codes.
thread_local DWORD LastError = 0;

}  // namespace

// The system's message in the user's language, else in English, without its closing full
// stop and line end; the number where the system has no words for it.
std::string system_error() {
  if (LastError == 0) return {};
  wchar_t text[512];
  DWORD n = 0;
  for (DWORD lang : {DWORD{0}, DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}}) {
    n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         LastError, lang, text, sizeof text / sizeof text[0], nullptr);
    if (n != 0) break;
  }
  std::string out = narrow(std::wstring_view(text, n));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
    out.pop_back();
  return out.empty() ? "system error " + std::to_string(LastError) : out;
}

void forget_system_error() { LastError = 0; }

bool win_disk_full(DWORD err) {
  return err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL || err == kDiskFull;
}

Result win_result(DWORD err, Op op) {
  LastError = err;
  switch (err) {
    case ERROR_FILE_NOT_FOUND: return op == Op::Create ? kPathNotFound : kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return kTooManyOpen;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DELETE_PENDING: return kAccessDenied;
    case ERROR_INVALID_HANDLE: return kBadHandle;
    default: break;
  }
  if (win_disk_full(err) && (op == Op::Write || op == Op::Close)) return kDiskFull;
  return unmapped_failure(op);
}

Result failure_code(Result code, Op op) { return win_result(code, op); }

// An interruption is no failure here: Windows makes no call again after a signal.
bool faulted(Sys call, std::string_view path) {
  Result code = sys_fault(call, path);
  if (code == 0 || code == kInterrupted) return false;
  ::SetLastError(code);
  return true;
}

}  // namespace tavo::host
