// The system's error numbers in the DOS numbering on Windows: the DOS ones (2 to 6) as
// they are, sharing and lock violations a refusal, a full disk 101 on a write or close,
// bad names a missing path, and the operation's own code for anything else.
#include <gtest/gtest.h>

#include "host/testhooks.h"
#include <windows.h>

namespace tavo::testing {
namespace {

using host::Op;

TEST(WindowsCodes, SystemErrorsInTheDosNumbering) {
  struct Case {
    DWORD err;
    Op op;
    host::Result want;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, Op::Open, host::kFileNotFound},
      {ERROR_FILE_NOT_FOUND, Op::Create, host::kPathNotFound},
      {ERROR_PATH_NOT_FOUND, Op::Open, host::kPathNotFound},
      {ERROR_INVALID_NAME, Op::Create, host::kPathNotFound},
      {ERROR_TOO_MANY_OPEN_FILES, Op::Open, host::kTooManyOpen},
      {ERROR_ACCESS_DENIED, Op::Delete, host::kAccessDenied},
      {ERROR_SHARING_VIOLATION, Op::Open, host::kAccessDenied},
      {ERROR_LOCK_VIOLATION, Op::Rename, host::kAccessDenied},
      {ERROR_INVALID_HANDLE, Op::Read, host::kBadHandle},
      {ERROR_DISK_FULL, Op::Write, host::kDiskFull},
      {ERROR_HANDLE_DISK_FULL, Op::Close, host::kDiskFull},
      {ERROR_DISK_FULL, Op::Rename, host::kBadHandle},
      {ERROR_CRC, Op::Read, host::kReadPastEnd},
      {ERROR_CRC, Op::Write, host::kDiskFull},
      {ERROR_CRC, Op::Open, host::kAccessDenied},
      {ERROR_CRC, Op::Seek, host::kBadHandle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.err) + " op " + std::to_string(static_cast<int>(c.op)));
    EXPECT_EQ(host::failure_code(static_cast<host::Result>(c.err), c.op), c.want);
  }
}

}  // namespace
}  // namespace tavo::testing
