// A whole scan, from an idea to its last rank entry, against the loopback store world and a
// fake AI endpoint, measured against the lower bound that the scan's pacing and concurrency
// limits allow.
//
// 10 keywords x 3 languages (the AI brainstorms 10 per language), both stores, the real
// readers over HTTP. Every store reply takes 100 ms, every AI reply 200 ms. The scan's own
// waits sit at the middle of their ranges and are cut to a tenth by default (the App Store
// waits of 3 to 5 s would make one run last over eight minutes; KAVREL_BENCH_SCAN_FULL=1
// runs them in full).
//
// Reported: total_s (the whole run), bound_s (the lower bound below) and ratio, the phases
// as the progress messages mark them, and the process's peak memory when each began. Peak
// memory of the scan alone: bench/scan_full.sh runs the fakes in a process of their own
// and this under /usr/bin/time -v.
//
// Lower bound, phase by phase (s = wait scale, L = 0.1 s store reply, A = 0.2 s AI reply):
//   AI check and brainstorm        A + 3 A
//   step 2, 30 searches per store  max(ceil(30/3) (0.2 s + L), 30 (4.0 s + L))
//   step 3, 8 + 8 competitors      8 (3 L + 0.4 s) + 7 (0.3 s) + 8 (2 L) + A (extraction)
//   step 4                         A
//   step 5 translations, searches  2 A + max(ceil(30/3) (0.2 s + L), 30 (4.0 s + L))
//   step 5 volume, 60 + 60 probes  max(ceil(60/5) (0.125 s + 4 (L + 0.2 s)), 60 (4.0 s + L))
// (waits scaled by s). Database writes and page parsing are the rest.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gp_http/cookies.h"
#include "scan_engine/scan_engine.h"
#include "support/fake_ai_server.h"
#include "support/fake_stores.h"
#include "support/timed_scan.h"

namespace {

using namespace kavrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kStoreLatency = 100ms;
constexpr auto kAiLatency = 200ms;
constexpr int kKeywords = 10;
const std::vector<std::string> kLanguages = {"en", "de", "fr"};

// The process's peak resident memory so far, in MB (VmHWM).
double peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return NAN;
}

// The time of the first message of each phase, and the peak memory when it came.
class PhaseListener final : public scan_engine::ScanListener {
 public:
  void emit(std::string_view step, std::string_view message, float) override {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    auto mark = [&](const std::string& name) {
      if (marks_.try_emplace(name, now).second) peaks_[name] = peak_rss_mb();
    };
    if (message.starts_with("Step 2/5")) mark("step2");
    if (message.starts_with("Step 3/5")) mark("step3");
    if (message.starts_with("Step 4/5")) mark("step4");
    if (message.starts_with("Step 5/5")) mark("step5");
    if (message.starts_with("Computing volume")) mark("volume");
    if (step == "done") mark("done");
  }
  double between(const std::string& a, const std::string& b) const {
    std::lock_guard lock(mutex_);
    auto x = marks_.find(a), y = marks_.find(b);
    if (x == marks_.end() || y == marks_.end()) return NAN;
    return std::chrono::duration<double>(y->second - x->second).count();
  }
  double peak_at(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = peaks_.find(name);
    return it == peaks_.end() ? NAN : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Clock::time_point> marks_;
  std::map<std::string, double> peaks_;
};

// The AI side of a scan: seeds per language, translations, competitor keywords (ten new
// ones), no pain points to speak of.
test::Reply ai_answer(const test::ChatCall& call) {
  const std::string system = call.system();
  auto list = [](const std::string& stem) {
    nlohmann::json out = nlohmann::json::array();
    for (int i = 0; i < kKeywords; ++i) out.push_back(stem + " " + std::to_string(i));
    return out.dump();
  };
  std::string content = "[]";
  if (system.find("highly relevant keywords") != std::string::npos) {
    // "... keywords in English (en) that ..."
    const std::size_t named = system.find("relevant keywords in ");
    const std::string code = system.substr(system.find('(', named) + 1, 2);
    content = list("panda planner " + code);
  } else if (system.find("keyword researcher") != std::string::npos) {
    content = list("task list");
  } else if (system.find("professional translator") != std::string::npos) {
    const std::string user = call.user();
    nlohmann::json out = nlohmann::json::array();
    for (const auto& k : nlohmann::json::parse(user.substr(user.find('\n') + 1)))
      out.push_back(k.get<std::string>() + " x");
    content = out.dump();
  }
  return test::FakeAiServer::completion(content).after(kAiLatency);
}

double lower_bound(double scale) {
  const double L = 0.1, A = 0.2;
  const double searches = std::max(10 * (0.2 * scale + L), 30 * (4.0 * scale + L));
  const double details = 8 * (3 * L + 0.4 * scale) + 7 * 0.3 * scale + 8 * 2 * L + A;
  const double volume =
      std::max(12 * (0.125 * scale + 4 * (L + 0.2 * scale)), 60 * (4.0 * scale + L));
  return (A + 3 * A) + searches + details + A + (2 * A + searches) + volume;
}

struct Fakes {
  Fakes() {
    ai.on_chat(ai_answer);
    ai.set_models_reply(
        test::Reply::json(R"({"object":"list","data":[{"id":"bench"}]})").after(kAiLatency));
  }
  test::FakeStoreWorld stores{{.delay = kStoreLatency}};
  test::FakeAiServer ai;
};

// With --serve-fakes the program only hosts the fakes: it prints the environment that
// points a scan at them (NAME=value lines, the AI endpoint as KAVREL_BENCH_AI_URL) and
// serves until it is killed. bench/scan_full.sh runs the fakes that way, in a process of
// their own, so that the measured peak memory is the scan's alone.
int serve_fakes() {
  Fakes fakes;
  for (const auto& [name, value] : fakes.stores.environment())
    std::cout << name << '=' << value << '\n';
  std::cout << "KAVREL_BENCH_AI_URL=" << fakes.ai.base_url() << std::endl;
  while (true) std::this_thread::sleep_for(1h);
}

void run_case(benchmark::State& state, int wait_divisor) {
  state.counters["peak_mb_before"] = peak_rss_mb();
  // The fakes of another process (see serve_fakes), or our own.
  std::optional<Fakes> own_fakes;
  std::optional<test::FakeStoreWorld::Redirect> hosts;
  std::string ai_url;
  if (const char* external = std::getenv("KAVREL_BENCH_AI_URL")) {
    ai_url = external;
  } else {
    own_fakes.emplace();
    hosts.emplace(own_fakes->stores.redirect());
    ai_url = own_fakes->ai.base_url();
  }

  double totals[6] = {};
  int runs = 0;
  for (auto _ : state) {
    scan_engine::ScanRequest request;
    request.idea = "A to-do list with a panda";
    request.languages = kLanguages;
    request.ai_config = ai::AIConfig{ai_url, std::string("sk-bench"), "bench"};
    request.max_keywords = kKeywords;
    PhaseListener listener;

    // The real readers, in a fresh home, with cookies already bootstrapped.
    gp_http::CookieCache cookies("NID=bench");
    scan_engine::ScanSeams seams;
    seams.cookies = &cookies;
    auto scan = bench::run_timed_scan(state, "/tmp/kavrel-bench-scan-full-XXXXXX", request,
                                      listener, seams, wait_divisor, /*fresh_home=*/true);
    if (!scan) break;
    if (scan->outcome.results.size() != 120) {
      state.SkipWithError(
          ("expected 120 results, got " + std::to_string(scan->outcome.results.size())).c_str());
      break;
    }
    totals[0] += scan->seconds;
    totals[1] += listener.between("step2", "step3");
    totals[2] += listener.between("step3", "step4");
    totals[3] += listener.between("step4", "step5");
    totals[4] += listener.between("step5", "volume");
    totals[5] += listener.between("volume", "done");
    ++runs;
    for (const char* phase : {"step2", "step3", "step4", "step5", "volume", "done"})
      state.counters[std::string("peak_mb_at_") + phase] = listener.peak_at(phase);
  }
  if (runs == 0) return;
  const double bound = lower_bound(1.0 / wait_divisor);
  state.counters["total_s"] = totals[0] / runs;
  state.counters["bound_s"] = bound;
  state.counters["ratio"] = totals[0] / runs / bound;
  state.counters["step2_s"] = totals[1] / runs;
  state.counters["step3_s"] = totals[2] / runs;
  state.counters["step4_s"] = totals[3] / runs;
  state.counters["step5_search_s"] = totals[4] / runs;
  state.counters["step5_volume_s"] = totals[5] / runs;
}

void BM_FullScanWaitsScaled(benchmark::State& state) { run_case(state, 10); }
BENCHMARK(BM_FullScanWaitsScaled)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_FullScanRealWaits(benchmark::State& state) {
  if (bench::full_waits_asked(state, "set KAVREL_BENCH_SCAN_FULL=1 to run (about nine minutes)"))
    run_case(state, 1);
}
BENCHMARK(BM_FullScanRealWaits)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--serve-fakes") return serve_fakes();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
