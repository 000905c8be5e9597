// The host-level run harness: fresh host state, body, exit chain, captured output.
#include "tests/support/hostrun.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "host/host.h"

namespace tavo::testing {

namespace {

// Runs a function as a hosted program and offers small file helpers to tests. run_hosted puts
// memory files in place of the standard streams, then goes through begin_run, execute and end_run
// in that order. execute is given a plain function, so the body reaches trampoline through this
// one pointer, which two overlapping runs would share.
const std::function<void()>* current_body = nullptr;

void trampoline() { (*current_body)(); }

}  // namespace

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
  // Ends the run before the streams are read, so output written up to that point is included.
  result.code = host::end_run();
  result.out = drain(out_fd);
  result.err = drain(err_fd);
  close_memfd(in_fd);
  close_memfd(out_fd);
  close_memfd(err_fd);
  return result;
}

// Leaves the directory before removing it. The error_code forms keep a failure from throwing out
// of a destructor.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::current_path(old_cwd, ec);
  std::filesystem::remove_all(path, ec);
}

std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 gen(seed);
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// A file that cannot be opened gives an empty string, just like an empty file.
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

// Sorted because directory iteration has no fixed order.
std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tavo::testing
