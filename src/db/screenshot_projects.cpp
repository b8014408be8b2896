// Screenshot projects: the record's JSON forms and its storage.

#include "db/screenshot_projects.h"

#include "db/database.h"

namespace kavrel::db {

// Decodes through the Record specialization. The slides and the asset map come in as plain
// strings, and nothing at this layer parses what they hold.
std::expected<ScreenshotProject, std::string> screenshot_project_from_json(
    const json::Json& value) {
  return json::decode<ScreenshotProject>(value);
}

// Member order comes from the Record's field tuple, so reordering that tuple changes this text
// too.
std::string screenshot_project_to_json(const ScreenshotProject& project) {
  return json::to_compact(json::to_json(project));
}

std::string screenshot_projects_to_json(const std::vector<ScreenshotProject>& projects) {
  return json::to_compact(json::to_json(projects));
}

std::string screenshot_project_to_pretty_json(const ScreenshotProject& project) {
  return json::to_pretty(json::to_json(project));
}

std::string screenshot_projects_to_pretty_json(const std::vector<ScreenshotProject>& projects) {
  return json::to_pretty(json::to_json(projects));
}

namespace {

// Columns are read by position, so a SELECT used with this reader must yield these seven in this
// order. None is optional: a NULL in any of them fails the row.
Result<ScreenshotProject> read_project(const Row& row) {
  using S = std::string;
  auto cols = row.columns<std::uint64_t, S, S, S, S, S, S>();
  if (!cols) return std::unexpected(cols.error());
  // The names refer into the local tuple, so the moves below take its strings without copying
  // them.
  auto& [id, name, slides, assets, thumbnail, created_at, updated_at] = *cols;
  return ScreenshotProject{id,
                           std::move(name),
                           std::move(slides),
                           std::move(assets),
                           std::move(thumbnail),
                           std::move(created_at),
                           std::move(updated_at)};
}

}  // namespace

// An id of 0 inserts and returns the new id; any other id updates that row. The project's own
// created_at and updated_at are not written.
Result<std::uint64_t> Database::save_screenshot_project(const ScreenshotProject& project) {
  auto conn = lock();
  if (project.id == 0) {
    auto done = conn->execute(
        "INSERT INTO screenshot_projects (name, slides_json, image_assets, thumbnail) "
        "VALUES (?1, ?2, ?3, ?4)",
        project.name, project.slides_json, project.image_assets, project.thumbnail);
    if (!done) return std::unexpected(std::move(done.error()));
    // The rowid belongs to the connection, so it is read while conn is still held; a later insert
    // would replace it.
    return static_cast<std::uint64_t>(conn->last_insert_rowid());
  }
  // An id that matches no row changes nothing and still returns that id.
  auto done = conn->execute(
      "UPDATE screenshot_projects SET name = ?1, slides_json = ?2, image_assets = ?3, "
      "thumbnail = ?4, updated_at = datetime('now') WHERE id = ?5",
      project.name, project.slides_json, project.image_assets, project.thumbnail, project.id);
  if (!done) return std::unexpected(std::move(done.error()));
  return project.id;
}

// An unknown id is the NoRows error, not an empty project.
Result<ScreenshotProject> Database::get_screenshot_project(std::uint64_t id) {
  auto conn = lock();
  return conn->query_row(
      "SELECT id, name, slides_json, image_assets, thumbnail, created_at, updated_at "
      "FROM screenshot_projects WHERE id = ?1",
      read_project, id);
}

// The literals '[]' and '{}' keep seven columns in place for read_project. These entries are for
// display: saving one back would overwrite its stored slides and assets with the placeholders.
Result<std::vector<ScreenshotProject>> Database::get_screenshot_projects() {
  auto conn = lock();
  // The overview never reads the slides and image data: they can be large, and only one
  // opened project needs them.
  return conn->query_all(
      "SELECT id, name, '[]', '{}', thumbnail, created_at, updated_at "
      "FROM screenshot_projects ORDER BY updated_at DESC",
      read_project);
}

// Deleting an id that has no row succeeds as well.
Status Database::delete_screenshot_project(std::uint64_t id) {
  auto conn = lock();
  auto done = conn->execute("DELETE FROM screenshot_projects WHERE id = ?1", id);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

}  // namespace kavrel::db
