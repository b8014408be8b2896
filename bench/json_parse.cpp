// Our parser against nlohmann::json::parse and simdjson's DOM on real replies, in one run.
// Prints the ratio of our time to nlohmann's for each input (at most 1.0 is the target), and
// of the compact form, of the general reply path (parse_reply, the nlohmann tree) and of the
// iTunes reply's own path (decode_itunes_response: text straight to records, what the App Store
// search reads) to simdjson's DOM (at most 2.0).
//
//   bench_json_parse [--benchmark_min_time=...]
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "json/json.h"
#include "json/record.h"
#include "scraper/app_store_search.h"
#include "support/read_file.h"

namespace {

namespace fs = std::filesystem;

using kavrel::bench::read_all;

struct Input {
  std::string name;
  std::string text;
  bool itunes = false;  // an iTunes Search API reply
};

// The largest JSON file among the real replies, and the largest JSON text of all (the review
// batch envelope after its ")]}'" line).
std::vector<Input> load_inputs() {
  std::vector<Input> inputs;
  const fs::path root = KAVREL_REAL_FIXTURES;
  fs::path largest;
  std::uintmax_t largest_size = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && e.path().extension() == ".json" && e.file_size() > largest_size) {
      largest = e.path();
      largest_size = e.file_size();
    }
  }
  if (!largest.empty()) {
    inputs.push_back({largest.filename().string(), read_all(largest),
                      largest.parent_path().filename() == "itunes_search_lookup"});
  }
  fs::path batch;
  largest_size = 0;
  for (const auto& e : fs::directory_iterator(root / "gp_reviews_batchexecute")) {
    if (e.is_regular_file() && e.file_size() > largest_size) {
      batch = e.path();
      largest_size = e.file_size();
    }
  }
  if (!batch.empty()) {
    const std::string body = read_all(batch);
    inputs.push_back({batch.filename().string(), body.substr(body.find('\n') + 1)});
  }
  return inputs;
}

void BM_Ours(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    auto v = kavrel::json::parse(*text);
    if (!v) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

void BM_Nlohmann(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    auto v = nlohmann::json::parse(*text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

void BM_OursPositioned(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    auto v = kavrel::json::detail::parse_positioned(*text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

void BM_OursReply(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    auto v = kavrel::json::parse_reply(*text);
    if (!v) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

void BM_ITunesDecode(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    auto v = kavrel::scraper::decode_itunes_response(*text);
    if (!v) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

// simdjson's DOM over the same text (padded once, outside the loop, as simdjson wants it).
void BM_SimdjsonDom(benchmark::State& state, const std::string* text) {
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(*text);
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root)) state.SkipWithError("simdjson refused the text");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

// Keeps every run's time so main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<Input> inputs = load_inputs();
  if (inputs.empty()) {
    std::fprintf(stderr, "no real JSON fixtures under %s\n", KAVREL_REAL_FIXTURES);
    return 1;
  }
  for (const auto& input : inputs) {
    benchmark::RegisterBenchmark(("ours/" + input.name).c_str(), BM_Ours, &input.text);
    benchmark::RegisterBenchmark(("nlohmann/" + input.name).c_str(), BM_Nlohmann, &input.text);
    benchmark::RegisterBenchmark(("ours_positioned/" + input.name).c_str(), BM_OursPositioned,
                                 &input.text);
    benchmark::RegisterBenchmark(("ours_reply/" + input.name).c_str(), BM_OursReply, &input.text);
    if (input.itunes) {
      benchmark::RegisterBenchmark(("ours_itunes_decode/" + input.name).c_str(), BM_ITunesDecode,
                                   &input.text);
    }
    benchmark::RegisterBenchmark(("simdjson_dom/" + input.name).c_str(), BM_SimdjsonDom,
                                 &input.text);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto time_of = [&](const std::string& name) {
    const auto found = reporter.times.find(name);
    return found == reporter.times.end() ? 0.0 : found->second;
  };
  for (const auto& input : inputs) {
    const double dom = time_of("simdjson_dom/" + input.name);
    for (const char* ours : {"ours_positioned", "ours_reply", "ours_itunes_decode"}) {
      const double t = time_of(std::string(ours) + "/" + input.name);
      if (dom > 0 && t > 0) {
        std::printf("ratio %s/simdjson_dom %s (%zu bytes): %.3f\n", ours, input.name.c_str(),
                    input.text.size(), t / dom);
      }
    }
    const auto ours = reporter.times.find("ours/" + input.name);
    const auto theirs = reporter.times.find("nlohmann/" + input.name);
    if (ours != reporter.times.end() && theirs != reporter.times.end() && theirs->second > 0) {
      std::printf("ratio ours/nlohmann %s (%zu bytes): %.3f\n", input.name.c_str(),
                  input.text.size(), ours->second / theirs->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
