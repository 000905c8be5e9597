// The host-level run harness: fresh host state, body, exit chain, captured output.
#include "tests/support/hostrun.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <csignal>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "host/host.h"

namespace tavo::testing {

namespace {

const std::function<void()>* current_body = nullptr;

void trampoline() { (*current_body)(); }

}  // namespace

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

StderrCapture::StderrCapture() : file(memfd_with("")), saved(::dup(STDERR_FILENO)) {
  ::dup2(file, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
}

std::string StderrCapture::text() const { return drain(file); }

Outcome run_hosted(const std::function<void()>& fn, const HostOptions& options) {
  int in_fd = memfd_with(options.input);
  int out_fd = memfd_with("");
  int err_fd = memfd_with("");
  host::RunConfig cfg;
  cfg.args = options.args;
  cfg.env = options.env;
  cfg.input = in_fd;
  cfg.output = out_fd;
  cfg.error = err_fd;
  cfg.heap_budget = options.heap_budget;
  host::begin_run(cfg);
  current_body = &fn;
  host::execute(trampoline);
  current_body = nullptr;
  Outcome result;
  result.code = host::end_run();
  result.out = drain(out_fd);
  result.err = drain(err_fd);
  ::close(in_fd);
  ::close(out_fd);
  ::close(err_fd);
  return result;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/tavo-test-XXXXXX";
  char* made = ::mkdtemp(tmpl);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path = made;
  old_cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(path);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::current_path(old_cwd, ec);
  std::filesystem::remove_all(path, ec);
}

FileSizeLimit::FileSizeLimit(long bytes) {
  rlimit lim{};
  ::getrlimit(RLIMIT_FSIZE, &lim);
  saved_cur = static_cast<long>(lim.rlim_cur);
  saved_handler = std::signal(SIGXFSZ, SIG_IGN);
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
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 gen(seed);
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tavo::testing
