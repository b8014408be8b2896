// Slides drawn into PNG files in a folder (the command line's screenshot export), through
// the same headless browser session as render_slides_to_base64.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "screenshot_renderer/sizes.h"
#include "screenshot_renderer/slide_renderer.h"

namespace kavrel::screenshot_renderer {

// The file name of slide `n` (from 1) at `size`: "slide-{n}.png" when only one size is
// exported, "slide-{n}-{key}-{w}x{h}.png" when several are.
std::string export_file_name(std::size_t n, const ScreenshotSize& size, bool several_sizes);

// Draws every slide of `slides_json` (a JSON array of slide objects) at every size, slide by
// slide and within a slide size by size, and writes each picture as a PNG file into
// `out_dir` (made with its parents when missing; a file of the same name is replaced).
// Returns the written paths in the order written. No slides: an empty list, and neither the
// folder nor a browser is made. Every picture is checked to be a PNG before it is written.
// Errors, besides RenderSession::open's: "Invalid slides JSON: {}",
// "Failed to create output directory: {}", "Failed to serialize slide: {}",
// "Failed to render slide {n}: {}", "Failed to get PNG data for slide {n}: {}",
// "Failed to decode PNG for slide {n}: {}", "Failed to write {name}: {}". The first failure
// ends the export; files written before it stay. Blocking.
std::expected<std::vector<std::filesystem::path>, std::string> render_slides_to_png(
    std::string_view slides_json, std::span<const ScreenshotSize* const> sizes,
    const std::filesystem::path& out_dir, const RenderOptions& options = {});

}  // namespace kavrel::screenshot_renderer
