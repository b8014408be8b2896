// Rendering a screenshot set from the command line: 5 slides at all 8 store sizes (40
// images) in one job, so one browser start, through the real headless browser.
//
// Each slide looks like a template: a gradient or banded background, a headline and a
// subtitle with a highlighted run, and a device picture (an inline JPEG of 1170 x 2532,
// itself drawn by the renderer first) with a shadow, rounded corners and a tilt.
//
// Reported: ms_per_image (the whole job divided by its 40 images, browser start included),
// job_s, mb_out (the data URLs returned), peak_rss_mb of this process and browser_peak_mb,
// the largest resident size any one browser process reached (from the reaped children).
//
//   build-*/bench/bench_slide_render [--benchmark_repetitions=3]
// Needs /usr/bin/chromium (or chromePath in the settings of $HOME).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/json.h"
#include "screenshot_renderer/sizes.h"
#include "screenshot_renderer/slide_renderer.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace sr = kavrel::screenshot_renderer;

namespace {

std::string device_picture(sr::RenderSession& session) {
  const std::string screen =
      R"({"width":1170,"height":2532,"elements":[)"
      R"({"type":"background","props":{"fillStack":{"direction":"vertical","segments":[)"
      R"({"percent":30,"type":"solid","color":"#1e293b"},)"
      R"({"percent":70,"type":"linear","angle":90,"stops":[{"color":"#f8fafc","position":0},{"color":"#cbd5e1","position":100}]}]}}},)"
      R"({"type":"text","props":{"content":"Today: 12 tasks","x":585,"y":380,"width":1000,"fontSize":88,"fontFamily":"DejaVu Sans","color":"#ffffff"}},)"
      R"({"type":"text","props":{"content":"Plan, focus and finish the work that matters most every single day","x":585,"y":1300,"width":1000,"fontSize":64,"fontFamily":"DejaVu Sans","fontWeight":"normal","color":"#0f172a"}}]})";
  auto url = session.render(screen, 1170, 2532, "jpeg");
  if (!url) return {};
  return *url;
}

// Replaces every "{name}" in `text`.
std::string fill(std::string text, const std::string& name, const std::string& value) {
  for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
  return text;
}

std::string slide(int n, const std::string& picture) {
  const std::string gradient =
      R"({"id":"bg","type":"background","props":{"fill":"#0a0a0a","opacity":1,"gradient":{"type":"linear","angle":{angle},)"
      R"("stops":[{"color":"#4f46e5","position":0},{"color":"#db2777","position":100}]}}})";
  const std::string bands =
      R"({"id":"bg","type":"background","props":{"fill":"#0a0a0a","fillStack":{"direction":"vertical","segments":[)"
      R"({"percent":40,"type":"radial","stops":[{"color":"#0ea5e9","position":0},{"color":"#1e3a8a","position":100}]},)"
      R"({"percent":60,"type":"solid","color":"#111827"}]}}})";
  std::string text =
      R"({"name":"Set - {n}","width":1290,"height":2796,"elements":[{background},)"
      R"({"id":"title","type":"text","props":{"content":"Finish what you start, every day {n}","x":645,"y":330,)"
      R"("width":1100,"height":260,"fontSize":110,"fontFamily":"DejaVu Sans","fontWeight":"bold","color":"#ffffff",)"
      R"("textAlign":"center","lineHeight":1.15,"shadow":true,"styledRuns":[{"start":7,"end":10,"fill":"#4ade80"}]}},)"
      R"({"id":"sub","type":"text","props":{"content":"Plans, reminders and focus timers in one calm place","x":645,)"
      R"("y":560,"width":1000,"fontSize":54,"fontFamily":"DejaVu Sans","fontWeight":"normal","color":"#e5e7eb"}},)"
      R"({"id":"shot","type":"image","props":{"src":{picture},"x":645,"y":1750,"width":900,"height":1948,)"
      R"("objectFit":"cover","borderRadius":60,"borderWidth":6,"borderColor":"#000000","shadow":true,)"
      R"("shadowBlur":40,"shadowOffsetY":20,"rotateY":{tilt}}}]})";
  text = fill(text, "{background}",
              n % 2 == 0 ? fill(gradient, "{angle}", std::to_string(45 * n)) : bands);
  text = fill(text, "{n}", std::to_string(n));
  text = fill(text, "{tilt}", n == 3 ? "12" : "0");
  return fill(text, "{picture}", kavrel::json::quote(picture));
}

double max_rss_mb(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_RenderFiveSlidesAtAllSizes(benchmark::State& state) {
  kavrel::test::TempHome home;
  {
    auto dir = kavrel::settings::app_data_dir();
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "settings.json") << R"({"chromePath": "/usr/bin/chromium"})";
  }
  std::string picture;
  {
    auto session = sr::RenderSession::open();
    if (!session) {
      state.SkipWithError(session.error().c_str());
      return;
    }
    picture = device_picture(*session);
  }
  std::string slides = "[";
  for (int n = 1; n <= 5; ++n) slides += (n > 1 ? "," : "") + slide(n, picture);
  slides += "]";
  auto all = sr::get_sizes("all");

  std::size_t images = 0, bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto result = sr::render_slides_to_base64(slides, all, "png");
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    images = bytes = 0;
    for (const auto& [key, list] : *result) {
      images += list.size();
      for (const auto& url : list) bytes += url.size();
    }
    state.SetIterationTime(seconds);
  }
  state.counters["images"] = static_cast<double>(images);
  state.counters["job_s"] = seconds;
  state.counters["ms_per_image"] = images ? seconds * 1000.0 / static_cast<double>(images) : 0;
  state.counters["mb_out"] = static_cast<double>(bytes) / 1e6;
  state.counters["input_kb"] = static_cast<double>(slides.size()) / 1e3;
  state.counters["peak_rss_mb"] = max_rss_mb(RUSAGE_SELF);
  state.counters["browser_peak_mb"] = max_rss_mb(RUSAGE_CHILDREN);
}

BENCHMARK(BM_RenderFiveSlidesAtAllSizes)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
