// Screenshot projects: one design of store screenshots (named slides, the image data they
// use and a small preview), and its JSON forms. The slide model belongs to the front end and
// the asset map to the image-asset handling; here both are text, stored and returned as is.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "json/json.h"
#include "json/record.h"

namespace kavrel::db {

// Field order is the member order of both JSON forms and the element order of the array
// form. Every field is required.
struct ScreenshotProject {
  std::uint64_t id = 0;  // 0: not stored yet
  std::string name;
  std::string slides_json;   // array text
  std::string image_assets;  // object text
  std::string thumbnail;     // may be empty
  std::string created_at;
  std::string updated_at;

  bool operator==(const ScreenshotProject&) const = default;
};

}  // namespace kavrel::db

template <>
struct kavrel::json::Record<kavrel::db::ScreenshotProject> {
  using T = kavrel::db::ScreenshotProject;
  static constexpr std::string_view name = "ScreenshotProject";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("name", &T::name), field("slides_json", &T::slides_json),
      field("image_assets", &T::image_assets), field("thumbnail", &T::thumbnail),
      field("created_at", &T::created_at), field("updated_at", &T::updated_at));
};

namespace kavrel::db {

// Reads a project from a parsed value (the save command's `project` argument).
std::expected<ScreenshotProject, std::string> screenshot_project_from_json(const json::Json& value);

// Compact JSON, members in field order (to the front end), and a list of them.
std::string screenshot_project_to_json(const ScreenshotProject& project);
std::string screenshot_projects_to_json(const std::vector<ScreenshotProject>& projects);
// Indented JSON (two spaces, field order) for the command line, and a list of them.
std::string screenshot_project_to_pretty_json(const ScreenshotProject& project);
std::string screenshot_projects_to_pretty_json(const std::vector<ScreenshotProject>& projects);

}  // namespace kavrel::db
