// What the POSIX files of the host layer share: system calls made under the fault rules
// and again after EINTR, errno in the DOS numbering, paths and the directory listings,
// and the break-aware wait.
#pragma once

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

#include "host/system.h"

namespace tavo::host {

constexpr mode_t kNewFileMode = 0666;  // less the umask, as DOS files have no modes

inline int fd_of(const File& f) { return static_cast<int>(io(f).handle); }

// The errno a fault rule's code stands for.
int native_error(Result code);
// The errno an injected SysFault gives the next call of a kind on path; 0 for none.
inline int sys_errno(Sys call, std::string_view path) {
  Result code = sys_fault(call, path);
  return code == 0 ? 0 : native_error(code);
}
// Makes a system call that signals failure by returning `bad`, as `call` on path: an
// injected errno fails it first, and a call that fails with EINTR is made again (a
// break stays pending for the next break point).
template <class T, class F>
T sys_call(Sys call, std::string_view path, T bad, F&& f) {
  for (;;) {
    if (int e = sys_errno(call, path)) {
      errno = e;
      if (e == EINTR) continue;
      return bad;
    }
    T r = f();
    if (r != bad || errno != EINTR) return r;
  }
}

// A system call made again while a signal interrupts it (EINTR); for calls no fault
// rule reaches. close is never made so: the descriptor is gone whatever it returns.
template <class F>
auto again(F&& f) {
  for (;;) {
    auto r = f();
    if (r != -1 || errno != EINTR) return r;
  }
}

// errno to the DOS numbering for an operation; ENOENT is left to missing_result.
Result errno_result(int err, Op op);
// The errnos of a target that has no room left, 101 on a write.
inline bool disk_full(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }
// ENOENT on path: 2 when the directory on the way exists, else 3 (always 3 for create).
Result missing_result(const std::string& path, Op op);
Result map_errno(int err, Op op, const std::string& path);

// The host path a name stands for (see hostpath); err receives the errno of a directory
// that could not be listed.
std::string host_path(std::string_view name, int& err);

// Makes f the handle of the open fd (closed again on failure); err receives errno.
Result adopt(File& f, int fd, const std::string& path, Op op, bool writable, bool text, int& err);
// Opens path with flags into f; err receives errno on failure.
Result attach_flags(File& f, const std::string& path, Op op, int flags, int& err,
                    bool text = false);
// rename(2) and unlink(2) as Sys::Rename and Sys::Remove, again after EINTR; 0 or -1
// with errno.
int rename_path(const std::string& src, const std::string& dst);
int unlink_path(const std::string& path);
// The DOS result of a failed rename of src onto dst.
Result rename_result(int err, const std::string& src, const std::string& dst);

// A temporary of temps.cpp at path, held open until its rename, is given up: closed,
// and its name removed if it has one (rc: the failure to remove it). False when path is
// no such temporary.
bool drop_temp(const std::string& path, Result& rc);
// Removes the temporaries in dir (a host directory with its separator, or empty) that
// runs now dead left there (deadtemps.cpp); a live run's temporary is never touched.
void sweep_dead(const std::string& dir);

// Waits until fd is readable (fd < 0: no descriptor) or timeout_ms runs out (< 0: no
// limit). The break signals are held off except inside the wait itself, so one that
// arrives just before it cannot be missed. Returns 1 ready, 0 timed out, -1 on a
// pending break or an error.
int wait_ready(int fd, int timeout_ms);

}  // namespace tavo::host
