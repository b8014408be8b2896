#include "screenshot_renderer/png_export.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "json/json.h"
#include "logging/log.h"
#include "screenshot_renderer/base64.h"

namespace kavrel::screenshot_renderer {

namespace {

constexpr const char* kTarget = "kavrel::screenshot_renderer";
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

bool is_png(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < kPngSignature.size()) return false;
  for (std::size_t i = 0; i < kPngSignature.size(); ++i)
    if (bytes[i] != static_cast<std::uint8_t>(kPngSignature[i])) return false;
  return true;
}

// Writes into a new private file beside the target and renames it over the target, so a
// failed write never leaves a cut-off picture under the slide's name, and a link planted
// under that name is replaced rather than followed.
std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              const std::vector<std::uint8_t>& bytes) {
  std::string temp = path.string() + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  auto fail = [&](int error) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(errno_text(error));
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(errno_text(error));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(errno_text(error));
  }
  return {};
}

}  // namespace

std::string export_file_name(std::size_t n, const ScreenshotSize& size, bool several_sizes) {
  if (!several_sizes) return fmt::format("slide-{}.png", n);
  return fmt::format("slide-{}-{}-{}x{}.png", n, size.key, size.width, size.height);
}

std::expected<std::vector<std::filesystem::path>, std::string> render_slides_to_png(
    std::string_view slides_json, std::span<const ScreenshotSize* const> sizes,
    const std::filesystem::path& out_dir, const RenderOptions& options) {
  auto slides = json::parse_ordered(slides_json);
  if (!slides) return std::unexpected(fmt::format("Invalid slides JSON: {}", slides.error()));
  if (!slides->is_array())
    return std::unexpected("Invalid slides JSON: expected an array of slides");
  std::vector<std::filesystem::path> written;
  if (slides->empty()) return written;

  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  if (ec)
    return std::unexpected(fmt::format("Failed to create output directory: {}", ec.message()));

  // The private folder, the browser and its page are the renderer's own, released when the
  // session goes, on failure as on success.
  auto session = RenderSession::open(options);
  if (!session) return std::unexpected(session.error());

  const bool several_sizes = sizes.size() > 1;
  std::size_t n = 0;
  for (const auto& slide : *slides) {
    ++n;
    std::string slide_json;
    try {
      slide_json = json::to_compact(slide);
    } catch (const std::exception& e) {
      return std::unexpected(fmt::format("Failed to serialize slide: {}", e.what()));
    }
    for (const ScreenshotSize* size : sizes) {
      auto url = session->render(slide_json, size->width, size->height, "png");
      if (!url) {
        const auto& error = url.error();
        return std::unexpected(
            error.kind == RenderSession::Failure::Evaluate
                ? fmt::format("Failed to render slide {}: {}", n, error.detail)
                : fmt::format("Failed to get PNG data for slide {}: {}", n, error.detail));
      }
      auto bytes = base64_decode(data_url_payload(*url));
      if (!bytes)
        return std::unexpected(
            fmt::format("Failed to decode PNG for slide {}: {}", n, bytes.error()));
      // The decoder skips what is not base64, so a damaged reply still decodes: only a
      // picture that starts as a PNG is written under a .png name.
      if (!is_png(*bytes))
        return std::unexpected(
            fmt::format("Failed to decode PNG for slide {}: the data is not a PNG image", n));
      const std::string name = export_file_name(n, *size, several_sizes);
      const std::filesystem::path path = out_dir / name;
      if (auto done = replace_file(path, *bytes); !done)
        return std::unexpected(fmt::format("Failed to write {}: {}", name, done.error()));
      LOG_INFO(kTarget, "Exported screenshot", logging::field("slide", n),
               logging::field("size", size->key), logging::field("path", path.string()));
      written.push_back(path);
    }
  }
  session->close();
  return written;
}

}  // namespace kavrel::screenshot_renderer
