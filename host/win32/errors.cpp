// UTF-8 and UTF-16 names, the long-path form, and the Win32 error numbers as DOS codes,
// the last of them kept for the system's words on it. Most DOS numbers are the system's
// own still; the rest go the way the POSIX ones do. A fault rule's code is one of the
// system's numbers already.
#include <string>
#include <string_view>

#include "host/win32/win32.h"

namespace tavo::host {

namespace {

constexpr std::size_t kShortPath = 259;  // MAX_PATH less its terminating zero

// Behind the last failure mapped since forget_system_error; the copier thread's own
// failures travel as codes.
thread_local DWORD LastError = 0;

}  // namespace

// The system's message, without its closing full stop and line end.
std::string system_error() {
  if (LastError == 0) return {};
  char text[512];
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             LastError, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), text,
                             sizeof text, nullptr);
  std::string out(text, n);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
    out.pop_back();
  return out.empty() ? "system error " + std::to_string(LastError) : out;
}

void forget_system_error() { LastError = 0; }

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A drive's full path or a share's: the system takes it as it is.
bool is_full(std::wstring_view w) {
  return (w.size() >= 3 && w[1] == L':' && is_separator(w[2])) ||
         (w.size() >= 2 && is_separator(w[0]) && is_separator(w[1]));
}

}  // namespace

// A short name in a deep current directory is long all the same: the limit holds for
// the full path.
std::wstring sys_path(const std::string& path) {
  std::wstring w = widen(path);
  if (w.rfind(L"\\\\?\\", 0) == 0 || (w.size() <= kShortPath && is_full(w))) return w;
  DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  full.resize(::GetFullPathNameW(w.c_str(), n, full.data(), nullptr));
  if (full.size() <= kShortPath) return w;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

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
