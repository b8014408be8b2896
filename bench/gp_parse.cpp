// Google Play page parsing: a whole 2026 page (about 1.2 MB) into search hits or AppDetail.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "gp_http/pages.h"

namespace {

std::string load(const std::string& relative) {
  std::ifstream in(std::string(KAVREL_REAL_FIXTURES) + "/" + relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const std::string& search_page() {
  static const std::string page = load("gp_search_html/2026_MrAdex77_search_panda_en-us.html");
  return page;
}
const std::string& translate_page() {
  static const std::string page =
      load("gp_app_html/2026_MrAdex77_details_com.google.android.apps.translate.html");
  return page;
}
const std::string& minecraft_page() {
  static const std::string page =
      load("gp_app_html/2026_MrAdex77_details_com.mojang.minecraftpe.html");
  return page;
}

void SearchPage(benchmark::State& state) {
  const std::string& html = search_page();
  for (auto _ : state) {
    auto hits = kavrel::gp_http::parse_search_html(html);
    if (!hits || hits->size() != 19) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

void AppPage(benchmark::State& state, const std::string& (*page)(), const char* id) {
  const std::string& html = page();
  for (auto _ : state) {
    auto detail = kavrel::gp_http::parse_app_detail_html(html, id);
    if (!detail || detail->title.empty()) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(detail);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

void BlocksOnly(benchmark::State& state) {
  const std::string& html = search_page();
  for (auto _ : state) benchmark::DoNotOptimize(kavrel::gp_http::find_data_blocks(html));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

void AllBlocksAsJson(benchmark::State& state) {
  const std::string& html = search_page();
  for (auto _ : state) benchmark::DoNotOptimize(kavrel::gp_http::extract_af_init_data(html));
}

}  // namespace

BENCHMARK(SearchPage)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(AppPage, Translate, translate_page, "com.google.android.apps.translate")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(AppPage, Minecraft, minecraft_page, "com.mojang.minecraftpe")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BlocksOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(AllBlocksAsJson)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
