// errno in the DOS numbering, by operation, the errno each code a fault rule gives a
// system call stands for, and the last errno mapped, for the system's words on it.
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "host/posix/posix.h"

namespace tavo::host {

namespace {

bool is_directory(const std::string& path) {
  struct stat st {};
  return again([&] { return ::stat(path.c_str(), &st); }) == 0 && S_ISDIR(st.st_mode);
}

// Behind the last failure mapped since forget_system_error; the copier thread's own
// failures travel as codes.
thread_local int LastErrno = 0;

}  // namespace

std::string system_error() { return LastErrno == 0 ? std::string() : std::strerror(LastErrno); }

void forget_system_error() { LastErrno = 0; }

int native_error(Result code) {
  switch (code) {
    case kInvalidFunction: return EOPNOTSUPP;
    case kFileNotFound: return ENOENT;
    case kPathNotFound: return ENOTDIR;
    case kTooManyOpen: return EMFILE;
    case kAccessDenied: return EACCES;
    case kBadHandle: return EBADF;
    case kNoMemory: return ENOMEM;
    case kNotSameDevice: return EXDEV;
    case kDiskFull:
    case kNoRoom: return ENOSPC;
    case kInterrupted: return EINTR;
    default: return EIO;
  }
}

Result errno_result(int err, Op op) {
  LastErrno = err;
  switch (err) {
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return kAccessDenied;
    case EBADF: return kBadHandle;
    default: break;
  }
  // A close can report a deferred write.
  if (disk_full(err) && (op == Op::Write || op == Op::Close)) return kDiskFull;
  return unmapped_failure(op);
}

Result missing_result(const std::string& path, Op op) {
  LastErrno = ENOENT;
  if (op == Op::Create) return kPathNotFound;
  const std::string dir = host_dir(path);
  if (dir.empty()) return kFileNotFound;
  return is_directory(dir) ? kFileNotFound : kPathNotFound;
}

Result failure_code(Result code, Op op) { return errno_result(native_error(code), op); }

Result map_errno(int err, Op op, const std::string& path) {
  return err == ENOENT ? missing_result(path, op) : errno_result(err, op);
}

}  // namespace tavo::host
