// Google Play page parsing: each saved search page into search hits, the 2026 app pages into
// AppDetail (pages of about 1.0-1.2 MB). bench/gp_parse.sh runs these beside the JavaScript
// peer's parse of the same pages and prints the ratios.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <sstream>

#include "gp_http/pages.h"

namespace {

std::string load(const std::string& relative) {
  std::ifstream in(std::string(KAVREL_REAL_FIXTURES) + "/" + relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Page {
  const char* file;    // under the real fixtures
  std::size_t hits;    // search pages: the list the parser must give
  const char* app_id;  // app pages
  const std::string& html() const {
    // One copy per page for the whole run.
    static std::map<std::string, std::string> loaded;
    auto it = loaded.find(file);
    if (it == loaded.end()) it = loaded.emplace(file, load(file)).first;
    return it->second;
  }
};

const Page kUnicorns2022{"gp_search_html/2022_sunaoka_search_unicorns_en-us.html", 30, nullptr};
const Page kPanda2026{"gp_search_html/2026_MrAdex77_search_panda_en-us.html", 19, nullptr};
const Page kTranslate2026{
    "gp_app_html/2026_MrAdex77_details_com.google.android.apps.translate.html", 0,
    "com.google.android.apps.translate"};
const Page kMinecraft2026{"gp_app_html/2026_MrAdex77_details_com.mojang.minecraftpe.html", 0,
                          "com.mojang.minecraftpe"};

void SearchPage(benchmark::State& state, const Page* page) {
  const std::string& html = page->html();
  for (auto _ : state) {
    auto hits = kavrel::gp_http::parse_search_html(html);
    if (!hits || hits->size() != page->hits) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

void AppPage(benchmark::State& state, const Page* page) {
  const std::string& html = page->html();
  for (auto _ : state) {
    auto detail = kavrel::gp_http::parse_app_detail_html(html, page->app_id);
    if (!detail || detail->title.empty()) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(detail);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

void BlocksOnly(benchmark::State& state) {
  const std::string& html = kPanda2026.html();
  for (auto _ : state) benchmark::DoNotOptimize(kavrel::gp_http::find_data_blocks(html));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

void AllBlocksAsJson(benchmark::State& state) {
  const std::string& html = kPanda2026.html();
  for (auto _ : state) benchmark::DoNotOptimize(kavrel::gp_http::extract_af_init_data(html));
}

}  // namespace

// The names after the slash are the ones bench/gp_parse.sh asks for.
BENCHMARK_CAPTURE(SearchPage, Unicorns2022, &kUnicorns2022)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SearchPage, Panda2026, &kPanda2026)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(AppPage, Translate2026, &kTranslate2026)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(AppPage, Minecraft2026, &kMinecraft2026)->Unit(benchmark::kMicrosecond);
BENCHMARK(BlocksOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(AllBlocksAsJson)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
