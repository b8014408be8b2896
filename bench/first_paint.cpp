// Start to first paint of the window application: the time from starting `kavrel` to its
// front end drawn on the screen. Needs an X display (bench/first_paint.sh runs it under Xvfb
// with a session bus and an unlocked keyring, as on a desktop).
//
// Each iteration starts the program with the same throw-away HOME (a warm-up start first makes
// the data folder and database, as on any start after the first) and grabs the whole screen
// every few milliseconds until the front end shows: an unpainted screen is one flat colour,
// the front end's frame, text and buttons give many. The grab takes a few milliseconds, so
// the figure is late by at most that much.
//
// KAVREL_BINARY names another kavrel than the one of this build.
#include <benchmark/benchmark.h>
#include <gdk/gdk.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

#include "platform/process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPaintedColours = 16;
constexpr auto kLimit = std::chrono::seconds(60);

// Distinct colours of every fourth pixel of every fourth row of the whole screen.
std::size_t screen_colours() {
  GdkWindow* root = gdk_get_default_root_window();
  const int width = gdk_window_get_width(root);
  const int height = gdk_window_get_height(root);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
  if (shot == nullptr) return 0;
  std::unordered_set<std::uint32_t> seen;
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const int channels = gdk_pixbuf_get_n_channels(shot);
  for (int y = 0; y < height; y += 4) {
    for (int x = 0; x < width; x += 4) {
      const guchar* p = pixels + y * stride + x * channels;
      seen.insert((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]);
    }
  }
  g_object_unref(shot);
  return seen.size();
}

std::string kavrel_binary() {
  const char* chosen = std::getenv("KAVREL_BINARY");
  return chosen != nullptr && chosen[0] != '\0' ? chosen : KAVREL_BINARY_DEFAULT;
}

// One start; the seconds to the painted front end, or nullopt with the reason in `error`.
std::optional<double> one_start(const std::string& kavrel, std::string& error) {
  if (screen_colours() >= kPaintedColours) {
    error = "the screen is not blank before the start";
    return std::nullopt;
  }
  const auto start = Clock::now();
  auto child = kavrel::platform::Process::spawn(kavrel, {});
  if (!child) {
    error = "cannot start " + kavrel + ": " + child.error();
    return std::nullopt;
  }
  std::optional<double> seconds;
  while (true) {
    if (screen_colours() >= kPaintedColours) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    if (auto ended = child->try_wait()) {
      error = "kavrel ended before it painted: " + ended->describe();
      break;
    }
    if (Clock::now() - start > kLimit) {
      error = "nothing painted within a minute";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child->pid(), SIGTERM);
  (void)child->wait();
  // The next start begins on a blank screen.
  const auto gone = Clock::now();
  while (screen_colours() >= kPaintedColours && Clock::now() - gone < kLimit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return seconds;
}

struct Home {
  Home() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavrel-paint-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Home() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
  bool warm = false;
};

void BM_FirstPaint(benchmark::State& state) {
  if (!gdk_init_check(nullptr, nullptr)) {
    state.SkipWithError("no X display (bench/first_paint.sh runs this under Xvfb)");
    return;
  }
  static Home home;
  if (home.path.empty()) {
    state.SkipWithError("cannot make a temporary HOME");
    return;
  }
  ::setenv("HOME", home.path.c_str(), 1);
  ::setenv("KAVREL_LOG", "off", 1);
  ::setenv("NO_COLOR", "1", 1);
  const std::string kavrel = kavrel_binary();
  std::string error;
  if (!home.warm) {
    if (!one_start(kavrel, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    home.warm = true;
  }
  for (auto _ : state) {
    auto seconds = one_start(kavrel, error);
    if (!seconds) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(*seconds);
  }
}
BENCHMARK(BM_FirstPaint)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
