// What the host layer's 1 MiB file window buys: a large file copied through 16 KiB
// host::read/host::write calls (with and without preallocate) against the same copy
// through plain 16 KiB read(2)/write(2), and 2-byte word reads both ways. The counters
// give the system calls one copy costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "host/testhooks.h"

namespace {

namespace host = tavo::host;

// Times copies of one shared source file and short word reads from its start, once through the
// host layer and once through bare system calls, so the figures compare pair by pair. Each
// benchmark fetches the scratch files before its timed loop, then opens and closes its files
// inside it, so that cost is measured too. Both copies hand their call totals to one reporter,
// which turns them into averages per copy.
constexpr std::size_t kBlock = 16 * 1024;
// A whole multiple of kBlock: 32 MiB / 16 KiB = 2048 blocks, so the fill loop ends exactly at this
// size.
constexpr std::int64_t kFileBytes = 32 << 20;
constexpr std::int64_t kWordBytes = 1 << 20;

// A scratch directory holding the source file, removed at exit.
struct Scratch {
  Scratch() {
    char tmpl[] = "/tmp/tavo-bench-XXXXXX";
    // mkdtemp writes the finished name into tmpl itself, so the array must be writable; if it
    // fails, the files go straight into /tmp.
    dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    source = dir + "/source.p22";
    target = dir + "/target.p22";
    host::File f;
    host::create(f, source);
    std::vector<unsigned char> block(kBlock);
    for (std::int64_t at = 0; at < kFileBytes; at += kBlock) {
      for (std::size_t i = 0; i < kBlock; ++i) block[i] = static_cast<unsigned char>((at + i) * 31);
      std::size_t done = 0;
      host::write(f, block.data(), block.size(), done);
    }
    host::close(f);
  }
  ~Scratch() {
    ::unlink(source.c_str());
    ::unlink(target.c_str());
    ::rmdir(dir.c_str());
  }
  std::string dir, source, target;
};

// Built on the first call and shared by the later ones, so the source is written once, outside the
// timed loops.
Scratch& scratch() {
  static Scratch s;
  return s;
}

void report_calls(benchmark::State& state, std::uint64_t reads, std::uint64_t writes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileBytes);
  // kAvgIterations divides the total by the iteration count, so callers pass sums over the whole
  // run.
  state.counters["sys_reads"] =
      benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
  state.counters["sys_writes"] =
      benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kAvgIterations);
}

void BM_CopyThroughHost(benchmark::State& state) {
  const bool reserve = state.range(0) != 0;
  Scratch& s = scratch();
  std::vector<unsigned char> buf(kBlock);
  // Comes after scratch(), whose writes while making the source would otherwise count as part of
  // the copies.
  host::reset_stats();
  for (auto _ : state) {
    host::File in, out;
    if (host::open_read(in, s.source) != 0 || host::create(out, s.target) != 0) {
      state.SkipWithError("cannot open the scratch files");
      break;
    }
    if (reserve) host::preallocate(out, host::filesize(in));
    std::size_t got = 0, put = 0;
    // A read that succeeds with got at 0 is the end of the file; passing got on keeps a short last
    // block from being padded.
    while (host::read(in, buf.data(), buf.size(), got) == 0 && got > 0)
      host::write(out, buf.data(), got, put);
    host::close(in);
    host::close(out);
  }
  report_calls(state, host::stats().sys_reads, host::stats().sys_writes);
}
BENCHMARK(BM_CopyThroughHost)
    ->ArgName("preallocate")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_CopyWithPlainSystemCalls(benchmark::State& state) {
  Scratch& s = scratch();
  std::vector<unsigned char> buf(kBlock);
  std::uint64_t reads = 0, writes = 0;
  for (auto _ : state) {
    int in = ::open(s.source.c_str(), O_RDONLY);
    int out = ::open(s.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ssize_t got;
    // The count goes up before the read, so the final call that returns 0 is included: 2048 full
    // blocks give 2049 reads and 2048 writes.
    while (++reads, (got = ::read(in, buf.data(), buf.size())) > 0) {
      ++writes;
      if (::write(out, buf.data(), static_cast<std::size_t>(got)) != got) break;
    }
    ::close(in);
    ::close(out);
  }
  report_calls(state, reads, writes);
}
BENCHMARK(BM_CopyWithPlainSystemCalls)->Unit(benchmark::kMillisecond);

void BM_ReadWordsThroughHost(benchmark::State& state) {
  Scratch& s = scratch();
  for (auto _ : state) {
    host::File in;
    host::open_read(in, s.source);
    unsigned char word[2];
    std::size_t got = 0;
    // 1 MiB in steps of 2 makes 524288 calls an iteration, all within the first part of the
    // source.
    for (std::int64_t at = 0; at < kWordBytes; at += 2) host::read(in, word, 2, got);
    benchmark::DoNotOptimize(word);
    host::close(in);
  }
  // Set here because report_calls would scale by the full 32 MiB, not the 1 MiB read.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWordBytes);
}
BENCHMARK(BM_ReadWordsThroughHost)->Unit(benchmark::kMillisecond);

void BM_ReadWordsWithPlainSystemCalls(benchmark::State& state) {
  Scratch& s = scratch();
  for (auto _ : state) {
    int in = ::open(s.source.c_str(), O_RDONLY);
    unsigned char word[2];
    for (std::int64_t at = 0; at < kWordBytes; at += 2)
      benchmark::DoNotOptimize(::read(in, word, 2));
    ::close(in);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWordBytes);
}
BENCHMARK(BM_ReadWordsWithPlainSystemCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
