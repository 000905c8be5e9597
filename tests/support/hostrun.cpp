// The host-level run harness: fresh host state, body, exit chain, captured output.
#include "tests/support/hostrun.h"

#include <chrono>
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

// Runs a test body inside the host with its three streams held in memory descriptors, and gives
// back the exit code and what was written. run_hosted goes through begin_run, execute and end_run
// in that order, inside with_streams. The body travels through one shared pointer, so runs cannot
// nest or overlap. The remaining helpers lay out, read and list the directories tests work in.
constexpr std::int64_t kLaidOutAt = 718639530;  // 1992-10-09 14:05:30 UTC

// Set only around execute, and points at the caller's function object, which must outlive the run.
const std::function<void()>* current_body = nullptr;

void trampoline() { (*current_body)(); }

}  // namespace

// The descriptors belong to this function: run borrows them, and output is drained only after it
// returns.
Outcome with_streams(const std::string& input,
                     const std::function<int(int in, int out, int err)>& run) {
  int in_fd = memfd_with(input);
  int out_fd = memfd_with("");
  int err_fd = memfd_with("");
  Outcome result;
  result.code = run(in_fd, out_fd, err_fd);
  result.out = drain(out_fd);
  result.err = drain(err_fd);
  close_memfd(in_fd);
  close_memfd(out_fd);
  close_memfd(err_fd);
  return result;
}

bool utc_zone(const host::CivilTime& utc, host::CivilTime& local) {
  local = utc;
  return true;
}

Outcome run_hosted(const std::function<void()>& fn, const HostOptions& options) {
  return with_streams(options.input, [&](int in, int out, int err) {
    host::RunConfig cfg;
    cfg.args = options.args;
    cfg.env = options.env;
    cfg.input = in;
    cfg.output = out;
    cfg.error = err;
    cfg.heap_budget = options.heap_budget;
    host::begin_run(cfg);
    current_body = &fn;
    host::execute(trampoline);
    current_body = nullptr;
    return host::end_run();
  });
}

// Leaves the directory before removing it, since Windows refuses to delete a current directory;
// the error codes keep the destructor from throwing.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::current_path(old_cwd, ec);
  std::filesystem::remove_all(path, ec);
}

// mt19937's output is fixed by the standard, so the same seed gives the same bytes everywhere, and
// a shorter pattern is a prefix of a longer one.
std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 gen(seed);
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// A file that cannot be opened reads as empty, just like an empty one.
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

// Keys have the form lay_out takes: '/' as separator, and a directory as "sub/" with empty bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string rel = std::filesystem::relative(e.path(), dir).generic_string();
    if (e.is_directory())
      all[rel + "/"] = "";
    else
      all[rel] = read_file(e.path().string());
  }
  return all;
}

void lay_out(const std::string& dir, const std::map<std::string, std::string>& files) {
  namespace fs = std::filesystem;
  // Empties the directory but keeps it, so it must exist already.
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  for (const auto& [name, bytes] : files) {
    const fs::path p = fs::path(dir) / name;
    if (name.back() == '/') {
      fs::create_directories(p);
      continue;
    }
    fs::create_directories(p.parent_path());
    write_file(p.string(), bytes);
  }
  // One time stamp for every run, so that outputs compare across a minute's turn.
  const auto stamp = std::chrono::file_clock::from_sys(
      std::chrono::sys_seconds(std::chrono::seconds(kLaidOutAt)));
  std::error_code unstamped;  // a directory may refuse (Windows); its time is no matter
  // Stamped after all writing, because adding a file to a directory renews that directory's time.
  for (const auto& [name, bytes] : files) fs::last_write_time(fs::path(dir) / name, stamp, unstamped);
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path))
    names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting makes lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tavo::testing
