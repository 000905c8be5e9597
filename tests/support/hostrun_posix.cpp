// The harness's system side on POSIX: memory files for the standard streams, stderr
// captured by dup2, a scratch directory under /tmp, the file-size limit, and whether a
// thread sleeps (from /proc).
#include <csignal>
#include <filesystem>
#include <stdexcept>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/support/hostrun.h"

namespace tavo::testing {

// Supplies the system calls behind the harness: memory files, capture of descriptor 2, a scratch
// directory and a process-wide file-size limit. The capturing and limiting objects save the old
// state when made and put it back when destroyed, so nested ones must end in reverse order. The
// caller closes a descriptor returned here.
int memfd_with(const std::string& bytes) {
  int fd = ::memfd_create("tavo-test", 0);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  if (!bytes.empty() &&
      ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("memfd write failed");
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string drain(int fd) {
  std::string out;
  ::lseek(fd, 0, SEEK_SET);
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// saved is taken before the redirection; afterwards descriptor 2 would already be the memory file.
StderrCapture::StderrCapture() : file(memfd_with("")), saved(::dup(STDERR_FILENO)) {
  ::dup2(file, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
}

// Descriptor 2 shares this file's offset. drain rewinds but reads to the end, so later writes
// still append.
std::string StderrCapture::text() const { return drain(file); }

void close_memfd(int fd) { ::close(fd); }

TempDir::TempDir() {
  char tmpl[] = "/tmp/tavo-test-XXXXXX";
  char* made = ::mkdtemp(tmpl);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path = made;
  old_cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(path);
}

FileSizeLimit::FileSizeLimit(long bytes) {
  rlimit lim{};
  ::getrlimit(RLIMIT_FSIZE, &lim);
  saved_cur = static_cast<long>(lim.rlim_cur);
  saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes, so an unprivileged process can raise it again.
  lim.rlim_cur = static_cast<rlim_t>(bytes);
  ::setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit lim{};
  ::getrlimit(RLIMIT_FSIZE, &lim);
  lim.rlim_cur = static_cast<rlim_t>(saved_cur);
  ::setrlimit(RLIMIT_FSIZE, &lim);
  std::signal(SIGXFSZ, saved_handler);
}

int thread_id() { return static_cast<int>(::gettid()); }

bool thread_asleep(int tid) {
  std::string stat = read_file("/proc/self/task/" + std::to_string(tid) + "/stat");
  // The thread's name stands in parentheses and may itself contain one, so the last is sought: in
  // "12 (a) b) S" the state is two places on. A vanished thread reads as empty and gives false.
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

}  // namespace tavo::testing
