// The listing and screenshot-project runners.
#include "cli/cli.h"

namespace kavrel::cli {

namespace {

RunResult waiting(std::string_view subcommand) {
  return std::unexpected("The '" + std::string(subcommand) +
                         "' subcommand is not available yet in this build.");
}

}  // namespace

// Listings and screenshot projects are not stored by this build yet.
RunResult run_list_listings(std::optional<std::int64_t>) { return waiting("list-listings"); }
RunResult run_update_listing(const UpdateListing&) { return waiting("update-listing"); }
RunResult run_delete_listing(std::int64_t) { return waiting("delete-listing"); }
RunResult run_list_screenshots() { return waiting("list-screenshots"); }
RunResult run_get_screenshot(std::int64_t) { return waiting("get-screenshot"); }

}  // namespace kavrel::cli
