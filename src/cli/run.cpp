// One command-line run: the access gate, then the subcommand.
#include <type_traits>

#include "cli/cli.h"

namespace kavrel::cli {

namespace {

// Subcommands whose work is not part of this build yet.
RunResult not_available(std::string_view subcommand) {
  return std::unexpected("The '" + std::string(subcommand) +
                         "' subcommand is not available yet in this build.");
}

RunResult dispatch(const Commands& command) {
  return std::visit(
      [](const auto& c) -> RunResult {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Scan>) {
          return run_scan(c.listing_id, c.project_id, c.idea, c.langs, c.keywords, c.kw_limit);
        } else if constexpr (std::is_same_v<T, Rescan>) {
          return run_rescan(c.scan_id);
        } else if constexpr (std::is_same_v<T, ListScans>) {
          return run_list_scans(c.project_id, c.limit);
        } else if constexpr (std::is_same_v<T, ShowScan>) {
          return run_show_scan(c.scan_id);
        } else if constexpr (std::is_same_v<T, TestAi>) {
          return run_test_ai();
        } else if constexpr (std::is_same_v<T, ListProjects>) {
          return run_list_projects();
        } else if constexpr (std::is_same_v<T, CreateProject>) {
          return run_create_project(c.name);
        } else if constexpr (std::is_same_v<T, DeleteProject>) {
          return run_delete_project(c.id);
        } else if constexpr (std::is_same_v<T, ListListings>) {
          return run_list_listings(c.project_id);
        } else if constexpr (std::is_same_v<T, GetListing>) {
          return not_available("get-listing");
        } else if constexpr (std::is_same_v<T, UpdateListing>) {
          return run_update_listing(c);
        } else if constexpr (std::is_same_v<T, DeleteListing>) {
          return run_delete_listing(c.id);
        } else if constexpr (std::is_same_v<T, CreateListing>) {
          return not_available("create-listing");
        } else if constexpr (std::is_same_v<T, Publish>) {
          return not_available("publish");
        } else if constexpr (std::is_same_v<T, Expand>) {
          return not_available("expand");
        } else if constexpr (std::is_same_v<T, RefreshScores>) {
          return run_refresh_scores(c.listing_id);
        } else if constexpr (std::is_same_v<T, ListScreenshots>) {
          return run_list_screenshots();
        } else {
          static_assert(std::is_same_v<T, GetScreenshot>);
          return run_get_screenshot(c.id);
        }
      },
      command);
}

}  // namespace

RunResult run_cli(Cli cli) {
  if (auto gate = verify_cli_auth(cli.otp); !gate) return gate;
  return dispatch(cli.command);
}

}  // namespace kavrel::cli
