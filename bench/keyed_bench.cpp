// Key operations at the program's sizes (driver/modrec.h): addkey, findkey and
// deletekey of 60 000 random 12-character keys, with the host's record reads and writes
// per operation as counters. Each iteration is one whole program run on a fresh index.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/modrec.h"
#include "host/testhooks.h"
#include "keyed/keyed.h"

namespace {

using namespace tavo;

constexpr std::size_t kKeys = 60000;
using driver::kKeyLength;

enum class Phase { Add, Find, Delete };

// One run's inputs and what it measured; execute takes a plain function.
struct Bench {
  benchmark::State* state = nullptr;
  Phase phase = Phase::Add;
  const std::vector<std::string>* keys = nullptr;
  const std::vector<std::string>* order = nullptr;  // keys in the measured order
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  std::uint64_t sysReads = 0;  // system calls underneath the host's buffering
  std::uint64_t sysWrites = 0;
  bool failed = false;
};
Bench current;

// 60 000 distinct random keys of 12 letters and digits, in random order.
const std::vector<std::string>& randomkeys() {
  static const std::vector<std::string> keys = [] {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 rng(0x7a40);
    std::vector<std::string> out;
    while (out.size() < kKeys) {
      std::string key(kKeyLength, ' ');
      for (char& c : key) c = letters[rng() % (sizeof letters - 1)];
      out.push_back(key);
      if (out.size() == kKeys) {  // drop the (rare) repeats and draw again
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
      }
    }
    std::shuffle(out.begin(), out.end(), rng);
    return out;
  }();
  return keys;
}

void addall(keyed::KeyIndex& index, const std::vector<std::string>& keys) {
  keyed::RecordNo dataNo = 1;
  for (std::string key : keys) keyed::addkey(index, dataNo++, key);
}

// The program body: fills the index as far as the phase needs, then measures the phase.
void body() {
  keyed::keyedinit();
  keyed::config(driver::kModuleRecSize, kKeyLength, driver::kWorkPageSize, driver::kWorkBuffers,
                driver::kWorkTreeHeight);
  keyed::KeyIndex index;
  keyed::makeindex(index, "BENCH.INX", kKeyLength, 0);
  if (current.phase != Phase::Add) addall(index, *current.keys);
  host::reset_stats();
  current.state->ResumeTiming();
  keyed::RecordNo dataNo = 0;
  for (std::string key : *current.order) {
    switch (current.phase) {
      case Phase::Add: keyed::addkey(index, dataNo++, key); break;
      case Phase::Find: keyed::findkey(index, dataNo, key); break;
      case Phase::Delete: keyed::deletekey(index, dataNo, key); break;
    }
    current.failed |= !keyed::Keyed.LastOpOK;
  }
  current.state->PauseTiming();
  current.reads += host::stats().count(host::Op::Read);
  current.writes += host::stats().count(host::Op::Write);
  current.sysReads += host::stats().sys_reads;
  current.sysWrites += host::stats().sys_writes;
  keyed::closeindex(index);
}

void run(benchmark::State& state, Phase phase) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tavo-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  const std::vector<std::string>& keys = randomkeys();
  std::vector<std::string> order = keys;
  std::shuffle(order.begin(), order.end(), std::mt19937(0x5eed));
  current = Bench{&state, phase, &keys, &order};
  for (auto _ : state) {
    state.PauseTiming();
    host::begin_run({});
    host::execute(body);
    host::end_run();
    state.ResumeTiming();
  }
  const double ops = static_cast<double>(state.iterations()) * static_cast<double>(order.size());
  state.counters["reads/op"] = static_cast<double>(current.reads) / ops;
  state.counters["writes/op"] = static_cast<double>(current.writes) / ops;
  state.counters["sysreads/op"] = static_cast<double>(current.sysReads) / ops;
  state.counters["syswrites/op"] = static_cast<double>(current.sysWrites) / ops;
  state.SetItemsProcessed(static_cast<std::int64_t>(ops));
  if (current.failed) state.SkipWithError("a key operation failed");

  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

void BM_AddKey(benchmark::State& state) { run(state, Phase::Add); }
void BM_FindKey(benchmark::State& state) { run(state, Phase::Find); }
void BM_DeleteKey(benchmark::State& state) { run(state, Phase::Delete); }

BENCHMARK(BM_AddKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteKey)->Unit(benchmark::kMillisecond);

}  // namespace
