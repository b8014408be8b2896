// 1,000,000 info lines from 4 threads with the daily file on: how fast the logging threads
// go, and how many lines the bounded queue had to drop because the writer fell behind.
// Standard error goes to /dev/null during the run (the console line is still formatted
// and written on the logging thread); the file is real, in a fresh temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "logging/log.h"

namespace {

constexpr int kThreads = 4;
constexpr int kLinesPerThread = 250'000;

std::optional<kavrel::logging::WriterGuard> g_guard;
std::chrono::steady_clock::time_point g_start;
std::chrono::steady_clock::time_point g_end;

void BM_InfoLinesFourThreads(benchmark::State& state) {
  if (state.thread_index() == 0) g_start = std::chrono::steady_clock::now();
  std::int64_t i = 0;
  for (auto _ : state) {
    LOG_INFO("kavrel::bench", "benchmark line",
             kavrel::logging::field("thread", state.thread_index()),
             kavrel::logging::field("i", i++));
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) g_end = std::chrono::steady_clock::now();
}
BENCHMARK(BM_InfoLinesFourThreads)
    ->Threads(kThreads)
    ->Iterations(kLinesPerThread)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

std::size_t count_lines(const std::filesystem::path& dir) {
  std::size_t lines = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) ++lines;
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char pattern[] = "/tmp/kavrel-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path data = pattern;

  const int saved_stderr = ::dup(2);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  ::dup2(null_fd, 2);
  ::unsetenv("KAVREL_LOG");
  g_guard.emplace(kavrel::logging::init_logging(data));

  benchmark::RunSpecifiedBenchmarks();

  const std::uint64_t dropped = g_guard->dropped_lines();
  g_guard.reset();  // drains the queue into the file
  ::dup2(saved_stderr, 2);

  const double seconds = std::chrono::duration<double>(g_end - g_start).count();
  const std::uint64_t total = std::uint64_t{kThreads} * kLinesPerThread;
  const std::size_t in_file = count_lines(kavrel::logging::logs_dir(data));
  std::printf("lines logged: %llu from %d threads in %.3f s: %.0f lines/s\n",
              static_cast<unsigned long long>(total), kThreads, seconds,
              static_cast<double>(total) / seconds);
  std::printf("dropped (queue full): %llu, lines in the file: %zu\n",
              static_cast<unsigned long long>(dropped), in_file);
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return in_file + dropped == total ? 0 : 1;
}
