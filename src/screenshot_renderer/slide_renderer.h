// Drawing slides into images without a window: the command line hands slides to a headless
// Chrome-family browser that shows our renderer page (the window's own drawing code, built
// into the program) and gets each picture back as a data URL.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scraper/browser_launcher.h"
#include "scraper/chrome_discovery.h"
#include "screenshot_renderer/sizes.h"

namespace kavrel::screenshot_renderer {

// The renderer page as built into the program.
std::string_view renderer_page();

// Size key -> one data URL per slide, in slide order ("data:image/jpeg;base64,..." or
// "data:image/png;base64,...", exactly as the page returns it).
using RenderedSlides = std::map<std::string, std::vector<std::string>>;

struct RenderOptions {
  static scraper::LaunchSettings quiet_launch() {
    scraper::LaunchSettings settings;
    settings.log_progress = false;
    return settings;
  }

  // Launch pacing, command limit and the sleeper for the settle wait after the page opens.
  // A job logs one line per image and no launch progress.
  scraper::LaunchSettings launch = quiet_launch();
  // Where to look for a browser when the settings name none; default_chrome_search() when
  // null. Not owned.
  const scraper::ChromeSearch* chrome_search = nullptr;
  // The folder each job makes its private folder in; empty means the system's temporary
  // folder.
  std::filesystem::path temp_root;
  // Switches added to the browser's command line after ours (tests: a proxy that sees the
  // browser's traffic).
  std::vector<std::string> extra_browser_args;
};

// One rendering job's browser: a private folder (mkdtemp, mode 0700) holding the page and a
// fresh browser profile, the browser started on that profile, and one page showing the
// renderer. Everything it holds is released when it is dropped, on success and on failure
// alike: the browser is closed and killed, then the folder is removed.
class RenderSession {
 public:
  // Makes the folder, writes the page, reads the settings (chromePath), starts the browser
  // and opens the page. Errors: "Failed to create temp dir: {}", "Failed to write renderer
  // HTML: {}", "Chrome config error: {}", "Failed to launch Chrome: {}",
  // "Failed to open page: {}".
  static std::expected<RenderSession, std::string> open(const RenderOptions& options = {});

  RenderSession(RenderSession&&) noexcept;
  RenderSession& operator=(RenderSession&&) noexcept;
  ~RenderSession();

  // Draws one slide (compact JSON of one slide object, as our JSON writer makes it: the text
  // is evaluated as a JavaScript expression) at width x height and returns the
  // page's data URL. `format` must be "jpeg", "png" or "play" (what Google Play takes: a PNG
  // without alpha, or a JPEG where that PNG would pass Play's size limit). The error is the page's
  // or the DevTools client's text alone, for the caller to frame ("Failed to render slide 2: ...").
  enum class Failure { Evaluate, NotImage };
  struct RenderError {
    Failure kind;
    std::string detail;
  };
  std::expected<std::string, RenderError> render(std::string_view slide_json, std::uint32_t width,
                                                 std::uint32_t height, std::string_view format);

  // The job's private folder, and the page showing the renderer (for callers that need
  // more of it than render(), such as tests reading pixels back).
  const std::filesystem::path& folder() const;
  scraper::cdp::Page& page();

  // Closes the browser (asking it first), kills what is left, removes the folder. Idempotent.
  void close();

  struct State;

 private:
  explicit RenderSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Renders every slide of `slides_json` (a JSON array of slide objects) at every size, slide
// by slide and within a slide size by size, in one browser session. "[]" returns an empty
// map without starting anything. Blocking: run it on a worker thread, not the window's.
// Errors, besides RenderSession::open's: "Unsupported screenshot format: {}" (only "jpeg",
// "png" and "play"), "Invalid slides JSON: {}", "Failed to serialize slide {n}: {}",
// "Failed to render slide {n}: {}", "Failed to get data for slide {n}: {}". A failure in any
// slide fails the job: no partial map.
std::expected<RenderedSlides, std::string> render_slides_to_base64(
    std::string_view slides_json, std::span<const ScreenshotSize* const> sizes,
    std::string_view format, const RenderOptions& options = {});

}  // namespace kavrel::screenshot_renderer
