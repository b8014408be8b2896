// Research projects.

#include "db/projects.h"

#include "db/database.h"

namespace kavrel::db {

json::OrderedJson to_json(const Project& project) {
  json::OrderedJson out = json::OrderedJson::object();
  out["id"] = project.id;
  out["name"] = project.name;
  out["description"] = project.description;
  out["created_at"] = project.created_at;
  out["updated_at"] = project.updated_at;
  return out;
}

Result<std::int64_t> Database::create_project(std::string_view name, std::string_view description) {
  auto conn = lock();
  auto done =
      conn->execute("INSERT INTO projects (name, description) VALUES (?1, ?2)", name, description);
  if (!done) return std::unexpected(std::move(done.error()));
  return conn->last_insert_rowid();
}

Result<std::vector<Project>> Database::get_projects() {
  auto conn = lock();
  return conn->query_all(
      "SELECT id, name, description, created_at, updated_at FROM projects ORDER BY id ASC",
      [](const Row& row) -> Result<Project> {
        auto cols =
            row.columns<std::uint64_t, std::string, std::string, std::string, std::string>();
        if (!cols) return std::unexpected(cols.error());
        auto& [id, name, description, created_at, updated_at] = *cols;
        return Project{id, std::move(name), std::move(description), std::move(created_at),
                       std::move(updated_at)};
      });
}

Result<bool> Database::update_project(std::uint64_t id, std::string_view name,
                                      std::string_view description) {
  auto conn = lock();
  auto changed = conn->execute(
      "UPDATE projects SET name = ?1, description = ?2, updated_at = datetime('now') "
      "WHERE id = ?3",
      name, description, id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return *changed != 0;
}

Result<bool> Database::delete_project(std::uint64_t id) {
  auto conn = lock();
  auto tx = Transaction::begin(*conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Competitor rows have no cascade and block the deletion of their scans, so they go
  // first: those tagged with the project and also those of the project's scans, whatever
  // project they carry (rows that older versions saved with 0 for a scan of the default
  // project). 0 itself is "no project", never a project's tag: no project has that id, so
  // deleting it deletes nothing.
  for (std::string_view sql : {
           "DELETE FROM competitor_apps WHERE (project_id = ?1 AND project_id <> 0) "
           "OR scan_id IN (SELECT id FROM scans WHERE project_id = ?1)",
           "DELETE FROM keyword_results WHERE scan_id IN (SELECT id FROM scans WHERE project_id = "
           "?1)",
           "DELETE FROM scans WHERE project_id = ?1",
       }) {
    auto done = conn->execute(sql, id);
    if (!done) return std::unexpected(std::move(done.error()));
  }
  auto deleted = conn->execute("DELETE FROM projects WHERE id = ?1", id);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  if (auto st = tx->commit(); !st) return std::unexpected(std::move(st.error()));
  return *deleted != 0;
}

}  // namespace kavrel::db
