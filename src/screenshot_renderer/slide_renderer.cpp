#include "screenshot_renderer/slide_renderer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "json/json.h"
#include "kavrel/screenshot_renderer/renderer_page.h"
#include "logging/log.h"
#include "scraper/scraper_session.h"
#include "settings/settings.h"
#include "text/text.h"

namespace kavrel::screenshot_renderer {

namespace {

constexpr const char* kTarget = "kavrel::screenshot_renderer";
constexpr const char* kPageFileName = "renderer.html";

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Writes the page with 0600 permissions, replacing nothing: the folder is new.
std::expected<void, std::string> write_private_file(const std::filesystem::path& path,
                                                    std::string_view contents) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(errno_text(errno));
  std::size_t written = 0;
  while (written < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return std::unexpected(errno_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(errno_text(errno));
  return {};
}

// file:// address of an absolute path, with every byte outside the unreserved set and "/"
// percent-encoded (the temporary folder's name may hold spaces or "#").
std::string file_url(const std::filesystem::path& path) {
  return "file://" + text::percent_encode_path(path.string());
}

bool is_supported_format(std::string_view format) {
  return format == "jpeg" || format == "png" || format == "play";
}

// Whether `url` is a data URL of an image in `format`; "play" is a PNG or, when a PNG would be
// too large for Google Play, a JPEG.
bool has_image_prefix(std::string_view url, std::string_view format) {
  const auto starts = [&](std::string_view type) {
    const std::string prefix = fmt::format("data:image/{};base64,", type);
    return url.size() > prefix.size() && url.starts_with(prefix);
  };
  if (format == "play") return starts("png") || starts("jpeg");
  return starts(format);
}

}  // namespace

std::string_view renderer_page() { return page::kRendererHtml; }

struct RenderSession::State {
  std::filesystem::path folder;
  std::optional<scraper::LaunchedBrowser> browser;
  std::optional<scraper::cdp::Page> page;

  ~State() { close(); }

  void close() {
    page.reset();
    if (browser) {
      // Ask first so the browser can end cleanly; dropping it kills whatever is left.
      (void)browser->browser.send("Browser.close");
      browser.reset();
    }
    if (!folder.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
      folder.clear();
    }
  }
};

RenderSession::RenderSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
RenderSession::RenderSession(RenderSession&&) noexcept = default;
RenderSession& RenderSession::operator=(RenderSession&&) noexcept = default;
RenderSession::~RenderSession() = default;

const std::filesystem::path& RenderSession::folder() const { return state_->folder; }
scraper::cdp::Page& RenderSession::page() { return *state_->page; }

void RenderSession::close() {
  if (state_) state_->close();
}

std::expected<RenderSession, std::string> RenderSession::open(const RenderOptions& options) {
  // From here on the state owns what is made: a failure at any step removes it all again.
  auto state = std::make_unique<State>();

  // A fresh private folder per job, never a fixed name in the shared temporary folder:
  // another user could have planted a link there, and two jobs would remove each other's.
  std::error_code ec;
  std::filesystem::path root = options.temp_root;
  if (root.empty()) root = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(fmt::format("Failed to create temp dir: {}", ec.message()));
  std::string pattern = (root / "kavrel-renderer-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return std::unexpected(fmt::format("Failed to create temp dir: {}", errno_text(errno)));
  state->folder = pattern;

  const auto page_path = state->folder / kPageFileName;
  if (auto written = write_private_file(page_path, renderer_page()); !written)
    return std::unexpected(fmt::format("Failed to write renderer HTML: {}", written.error()));

  auto settings = settings::load_settings();
  std::optional<std::string> browser_path;
  if (!settings.chrome_path.empty()) {
    browser_path = settings.chrome_path;
  } else {
    browser_path = options.chrome_search ? scraper::detect_chrome(*options.chrome_search)
                                         : scraper::detect_chrome();
    if (!browser_path)
      return std::unexpected(fmt::format("Chrome config error: {}", scraper::kChromeNotFound));
  }
  // The settings file names the program: only an executable file is started, never a name
  // that PATH would resolve to something else.
  auto program = scraper::checked_browser_program(*browser_path);
  if (!program) return std::unexpected(fmt::format("Failed to launch Chrome: {}", program.error()));

  // The job's own profile, inside its folder: the scraper's profile may be in use by
  // another browser, and nothing of a rendering job should outlive it.
  const auto profile = state->folder / "profile";
  auto command =
      scraper::chrome_command(*program, scraper::find_free_port(), profile,
                              /*headless=*/true, scraper::is_macos_arm64(), ::geteuid() == 0);
  // The page fetches only what the slide names, but the browser's own services still call
  // Google despite the switches above (account checks, network time, component updates):
  // network time is turned off and the others are pointed at a closed loopback port.
  for (auto& arg : command.args)
    if (arg.starts_with("--disable-features=")) arg += ",NetworkTimeServiceQuerying";
  std::vector<std::string> extra = {"--gaia-url=http://127.0.0.1:9",
                                    "--component-updater=url-source=http://127.0.0.1:9/"};
  extra.insert(extra.end(), options.extra_browser_args.begin(), options.extra_browser_args.end());
  // Before the start page, which ends the switches.
  command.args.insert(command.args.end() - 1, extra.begin(), extra.end());
  auto launched = scraper::launch_browser(command, options.launch);
  if (!launched) {
    const auto& error = launched.error();
    std::string detail =
        error.stage == scraper::LaunchStage::Endpoint ? error.message() : error.detail;
    return std::unexpected(fmt::format("Failed to launch Chrome: {}", detail));
  }
  state->browser.emplace(std::move(*launched));

  auto page = state->browser->browser.new_page(file_url(page_path));
  if (!page) return std::unexpected(fmt::format("Failed to open page: {}", page.error()));
  state->page.emplace(std::move(*page));

  runtime::Sleeper& sleeper =
      options.launch.sleeper ? *options.launch.sleeper : runtime::default_sleeper();
  sleeper.sleep_for(std::chrono::milliseconds(500));
  return RenderSession(std::move(state));
}

std::expected<std::string, RenderSession::RenderError> RenderSession::render(
    std::string_view slide_json, std::uint32_t width, std::uint32_t height,
    std::string_view format) {
  if (!state_ || !state_->page)
    return std::unexpected(RenderError{Failure::Evaluate, "the session is closed"});
  if (!is_supported_format(format))
    return std::unexpected(
        RenderError{Failure::Evaluate, fmt::format("unsupported format {}", json::quote(format))});
  // The slide is JSON, which is also a JavaScript expression; the format is written as a
  // JSON string, so no text of the caller's can leave its literal.
  std::string expression = fmt::format("(async () => await renderSlide({}, {}, {}, {}))()",
                                       slide_json, width, height, json::quote(format));
  auto value = state_->page->evaluate(expression);
  if (!value) return std::unexpected(RenderError{Failure::Evaluate, value.error()});
  if (!value->is_string())
    return std::unexpected(RenderError{Failure::NotImage, "the page returned no text"});
  std::string url = value->get<std::string>();
  // A canvas the browser cannot allocate comes back as "data:," rather than as an error.
  if (!has_image_prefix(url, format))
    return std::unexpected(
        RenderError{Failure::NotImage, fmt::format("the page returned no {} image", format)});
  return url;
}

std::expected<RenderedSlides, std::string> render_slides_to_base64(
    std::string_view slides_json, std::span<const ScreenshotSize* const> sizes,
    std::string_view format, const RenderOptions& options) {
  if (!is_supported_format(format))
    return std::unexpected(
        fmt::format("Unsupported screenshot format: {}",
                    json::quote(text::truncate_chars(text::from_utf8_lossy(format), 40))));
  auto slides = json::parse_ordered(slides_json);
  if (!slides) return std::unexpected(fmt::format("Invalid slides JSON: {}", slides.error()));
  if (!slides->is_array())
    return std::unexpected("Invalid slides JSON: expected an array of slides");
  RenderedSlides result;
  if (slides->empty()) return result;

  auto session = RenderSession::open(options);
  if (!session) return std::unexpected(session.error());

  std::size_t n = 0;
  for (const auto& slide : *slides) {
    ++n;
    std::string slide_json;
    try {
      slide_json = json::to_compact(slide);
    } catch (const std::exception& e) {
      return std::unexpected(fmt::format("Failed to serialize slide {}: {}", n, e.what()));
    }
    for (const ScreenshotSize* size : sizes) {
      auto image = session->render(slide_json, size->width, size->height, format);
      if (!image) {
        const auto& error = image.error();
        return std::unexpected(
            error.kind == RenderSession::Failure::Evaluate
                ? fmt::format("Failed to render slide {}: {}", n, error.detail)
                : fmt::format("Failed to get data for slide {}: {}", n, error.detail));
      }
      result[std::string(size->key)].push_back(std::move(*image));
      LOG_INFO(kTarget, "Rendered screenshot to base64", logging::field("slide", n),
               logging::field("size", size->key));
    }
  }
  session->close();
  return result;
}

}  // namespace kavrel::screenshot_renderer
