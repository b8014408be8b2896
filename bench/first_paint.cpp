// The window application against a bare WebKit window (bench_bare_webview: one
// WebKitWebView on a static page): the time from starting each to its page drawn on the
// screen, and the memory (PSS summed over the window's processes: the program and WebKit's
// web and network processes) once it sits idle. Needs an X display (bench/first_paint.sh runs
// it under Xvfb with a session bus and an unlocked keyring, as on a desktop).
//
// Every start uses the same throw-away HOME, whose history holds 1,000 scans (made before the
// first start, which also makes the data folder, as on any start after the first). "Drawn" is
// seen by grabbing the whole screen every few milliseconds: an unpainted screen is one flat
// colour, a page's text and boxes give many. The grab takes a few milliseconds, so the figure
// is late by at most that much. "Idle" is after the paint once the summed PSS has stopped
// changing (within 1% over a second, after at least 15 seconds).
//
// The application and the floor start in turn, so each pair shares the machine's load of
// the moment; the ratio counters are per pair, and their median (the _median line) is the
// figure to read on a busy machine.
//
// KAVREL_BINARY names another kavrel than the one of this build; KAVREL_FLOOR another floor.
#include <benchmark/benchmark.h>
#include <gdk/gdk.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>

#include "db/database.h"
#include "platform/process.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kPaintedColours = 16;
constexpr auto kLimit = std::chrono::seconds(60);
constexpr int kHistoryScans = 1000;
// The least time a window is left alone before its memory is read: longer than the web
// process's memory check (every 10 s), as a window left open would be.
constexpr auto kSettle = std::chrono::seconds(15);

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

std::string chosen(const char* env_name, const char* fallback) {
  const char* value = std::getenv(env_name);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

std::string kavrel_binary() { return chosen("KAVREL_BINARY", KAVREL_BINARY_DEFAULT); }
std::string floor_binary() { return chosen("KAVREL_FLOOR", KAVREL_FLOOR_DEFAULT); }

// ---- Memory of a process tree ---------------------------------------------------------------

std::string read_first_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The process and all its descendants.
std::set<int> process_tree(int root) {
  std::map<int, std::set<int>> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_first_line(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    children[ppid].insert(std::stoi(name));
  }
  std::set<int> tree{root};
  std::vector<int> todo{root};
  while (!todo.empty()) {
    const int pid = todo.back();
    todo.pop_back();
    for (int child : children[pid]) {
      if (tree.insert(child).second) todo.push_back(child);
    }
  }
  return tree;
}

// PSS in MB by kind: "ui" (the program itself and helpers other than WebKit's), "web", "network".
std::map<std::string, double> tree_pss(int root) {
  std::map<std::string, double> by_kind{{"ui", 0}, {"web", 0}, {"network", 0}};
  for (int pid : process_tree(root)) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    const std::string comm = read_first_line(proc / "comm");
    std::ifstream rollup(proc / "smaps_rollup");
    std::string key;
    long kb = 0;
    std::string unit;
    while (rollup >> key) {
      if (key == "Pss:") {
        rollup >> kb >> unit;
        break;
      }
      rollup.ignore(1 << 20, '\n');
    }
    const std::string kind = comm.starts_with("WebKitWebProces")   ? "web"
                             : comm.starts_with("WebKitNetworkPr") ? "network"
                                                                   : "ui";
    by_kind[kind] += static_cast<double>(kb) / 1024.0;
  }
  return by_kind;
}

double total(const std::map<std::string, double>& by_kind) {
  double sum = 0;
  for (const auto& [kind, mb] : by_kind) sum += mb;
  return sum;
}

// ---- One start ----------------------------------------------------------------------------

struct Start {
  double seconds = 0;                     // to the painted page
  std::map<std::string, double> idle_mb;  // when asked for
};

// Starts `program`, waits for its page on the screen (and, with `memory`, for it to sit
// idle), then ends it and waits for a blank screen. nullopt with the reason in `error`.
std::optional<Start> one_start(const std::string& program, bool memory, std::string& error) {
  if (screen_colours() >= kPaintedColours) {
    error = "the screen is not blank before the start";
    return std::nullopt;
  }
  const auto start = Clock::now();
  auto child = kavrel::platform::Process::spawn(program, {});
  if (!child) {
    error = "cannot start " + program + ": " + child.error();
    return std::nullopt;
  }
  std::optional<Start> result;
  while (true) {
    if (screen_colours() >= kPaintedColours) {
      result = Start{std::chrono::duration<double>(Clock::now() - start).count(), {}};
      break;
    }
    if (auto ended = child->try_wait()) {
      error = program + " ended before it painted: " + ended->describe();
      break;
    }
    if (Clock::now() - start > kLimit) {
      error = "nothing painted within a minute";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (result && memory) {
    std::this_thread::sleep_for(kSettle);
    auto last = tree_pss(child->pid());
    for (int i = 0; i < 30; ++i) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      auto now = tree_pss(child->pid());
      const bool settled = std::abs(total(now) - total(last)) <= 0.01 * total(last);
      last = std::move(now);
      if (settled) break;
    }
    result->idle_mb = std::move(last);
  }
  ::kill(child->pid(), SIGTERM);
  (void)child->wait();
  // The next start begins on a blank screen.
  const auto gone = Clock::now();
  while (screen_colours() >= kPaintedColours && Clock::now() - gone < kLimit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return result;
}

// ---- The shared HOME ------------------------------------------------------------------------

struct Home {
  Home() {
    std::string pattern = (fs::temp_directory_path() / "kavrel-paint-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Home() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  fs::path path;
  bool ready = false;
};

// Sets the environment up once: the HOME, its history of 1,000 scans, one warm-up start.
bool prepare(benchmark::State& state) {
  if (!gdk_init_check(nullptr, nullptr)) {
    state.SkipWithError("no X display (bench/first_paint.sh runs this under Xvfb)");
    return false;
  }
  static Home home;
  if (home.path.empty()) {
    state.SkipWithError("cannot make a temporary HOME");
    return false;
  }
  if (home.ready) return true;
  ::setenv("HOME", home.path.c_str(), 1);
  ::setenv("KAVREL_LOG", "off", 1);
  ::setenv("NO_COLOR", "1", 1);
  {
    auto db = kavrel::db::Database::init(kavrel::settings::app_data_dir());
    if (!db) {
      state.SkipWithError("cannot make the database");
      return false;
    }
    for (int i = 1; i <= kHistoryScans; ++i) {
      auto id = db->create_scan(
          "An app idea number " + std::to_string(i) + " for tracking habits and daily routines",
          {"en", "de", "fr"}, std::nullopt);
      if (!id || !db->update_scan_status(static_cast<std::uint64_t>(*id), "done")) {
        state.SkipWithError("cannot fill the history");
        return false;
      }
    }
  }
  std::string error;
  if (!one_start(kavrel_binary(), false, error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  home.ready = true;
  return true;
}

void BM_FirstPaint(benchmark::State& state) {
  if (!prepare(state)) return;
  std::string error;
  for (auto _ : state) {
    auto floor = one_start(floor_binary(), false, error);
    auto app = floor ? one_start(kavrel_binary(), false, error) : std::nullopt;
    if (!app) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(app->seconds);
    state.counters["floor_s"] = floor->seconds;
    state.counters["ratio"] = app->seconds / floor->seconds;
  }
}
BENCHMARK(BM_FirstPaint)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleMemory(benchmark::State& state) {
  if (!prepare(state)) return;
  std::string error;
  for (auto _ : state) {
    auto floor = one_start(floor_binary(), true, error);
    auto app = floor ? one_start(kavrel_binary(), true, error) : std::nullopt;
    if (!app) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(app->seconds);
    for (const auto& [kind, mb] : app->idle_mb) state.counters[kind + "_MB"] = mb;
    state.counters["app_MB"] = total(app->idle_mb);
    state.counters["floor_MB"] = total(floor->idle_mb);
    state.counters["floor_web_MB"] = floor->idle_mb["web"];
    state.counters["ratio"] = total(app->idle_mb) / total(floor->idle_mb);
  }
}
BENCHMARK(BM_IdleMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
