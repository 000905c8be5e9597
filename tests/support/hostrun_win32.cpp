// The harness's system side on Windows: scratch files deleted with their last handle for
// the standard streams (a handle's value is what the host layer takes), stderr captured
// through the C library's descriptor 2 (which moves the process's standard error with
// it), and a scratch directory in the temporary folder.
#include <fcntl.h>
#include <io.h>

#include <filesystem>
#include <random>
#include <stdexcept>

#include <windows.h>

#include "tests/support/hostrun.h"

namespace tavo::testing {

namespace {

HANDLE win(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }

// A memory file system where there is one (Wine shows Linux's /dev/shm), so that the
// flushes before a replace do not wait on a busy disk; the temporary folder elsewhere.
const std::filesystem::path& scratch_base() {
  static const std::filesystem::path base = [] {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) return std::filesystem::absolute("/dev/shm");
    return std::filesystem::temp_directory_path();
  }();
  return base;
}

std::string unique(const char* prefix) {
  static std::mt19937_64 gen(std::random_device{}() ^ ::GetCurrentProcessId());
  return prefix + std::to_string(gen() & 0xFFFFFFFFFFFFull);
}

HANDLE scratch_file() {
  const std::filesystem::path p = scratch_base() / unique("tavo-stream-");
  HANDLE h = ::CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("no scratch file");
  return h;
}

}  // namespace

int memfd_with(const std::string& bytes) {
  HANDLE h = scratch_file();
  DWORD n = 0;
  if (!bytes.empty() &&
      (!::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) ||
       n != bytes.size()))
    throw std::runtime_error("scratch file write failed");
  ::SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  return static_cast<int>(reinterpret_cast<std::intptr_t>(h));
}

std::string drain(int fd) {
  std::string out;
  ::SetFilePointer(win(fd), 0, nullptr, FILE_BEGIN);
  char buf[65536];
  for (DWORD n = 0; ::ReadFile(win(fd), buf, sizeof buf, &n, nullptr) && n > 0;) out.append(buf, n);
  return out;
}

void close_memfd(int fd) { ::CloseHandle(win(fd)); }

StderrCapture::StderrCapture()
    : file(::_open_osfhandle(reinterpret_cast<std::intptr_t>(scratch_file()), _O_BINARY)),
      saved(::_dup(2)) {
  ::_dup2(file, 2);
}

StderrCapture::~StderrCapture() {
  ::_dup2(saved, 2);
  ::_close(saved);
  ::_close(file);
}

std::string StderrCapture::text() const {
  return drain(static_cast<int>(::_get_osfhandle(file)));
}

TempDir::TempDir() {
  const std::filesystem::path p = scratch_base() / unique("tavo-test-");
  if (!std::filesystem::create_directory(p)) throw std::runtime_error("no scratch directory");
  path = p.generic_string();
  old_cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(path);
}

// Windows has no limit on a file's size: the cases that need one are skipped there.
FileSizeLimit::FileSizeLimit(long) : saved_cur(0), saved_handler(nullptr) {}
FileSizeLimit::~FileSizeLimit() = default;

// Nothing here shows whether another thread sleeps: the cases that wait for it are skipped.
int thread_id() { return static_cast<int>(::GetCurrentThreadId()); }
bool thread_asleep(int) { throw std::runtime_error("a thread's state is not shown on Windows"); }

}  // namespace tavo::testing
