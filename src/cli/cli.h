// The command-line interface: the grammar, the run of one parsed command line (access gate,
// then exactly one subcommand), the progress listener handed to the scan engine, and the
// runners and helpers the subcommands share.
//
// Standard output carries only a subcommand's result document (one JSON text and a line
// feed); notes and progress go to standard error. A run returns nothing on success or one
// error text, which the entry point prints after "Error: " with status 1.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.h"
#include "cli/grammar.h"
#include "db/sqlite.h"
#include "db/store_listings.h"
#include "gp_http/cookies.h"
#include "scan_engine/listener.h"

namespace kavrel::cli {

using RunResult = std::expected<void, std::string>;

// True for a first argument that makes the process the command-line tool: a word of the
// subcommand table, `help`, or one of -h, --help, -V, --version. Whole words, byte for byte.
bool is_command_line_word(std::string_view word);

// What the process says when `args` (the whole argument list) started the window
// application and it could not start: the first argument was no subcommand, and where the
// command-line tool is. Empty without arguments.
std::string window_start_hint(std::span<const std::string> args);

// One command-line run: the access gate first, then the chosen subcommand. Blocks until the
// subcommand is done.
RunResult run_cli(Cli cli);

// The access gate: passes when client access control is off, else checks the one-time
// password (absent when neither --otp nor KAVREL_OTP gave one).
RunResult verify_cli_auth(const std::optional<std::string>& otp);

// The scan engine's listener for the command line, one per scan: one progress line per
// message on standard error ("[12%] message", "[50%] ERROR: message" for the steps "error"
// and "db_error") with a percentage that never goes back within the scan; cancelled once
// SIGINT or SIGTERM asked the running scan to stop (cli/interrupt.h), never otherwise.
class CliScanListener final : public scan_engine::ScanListener {
 public:
  void emit(std::string_view step, std::string_view message, float progress) override;
  bool is_cancelled() const override;

 private:
  scan_engine::MonotonicProgress progress_;
};

// The progress line `emit` writes, line feed included. The percentage is progress x 100 in
// single precision, rounded to a whole number with ties to even (12.5 -> 12, 37.5 -> 38).
// Line breaks inside the message become spaces.
std::string progress_line(std::string_view step, std::string_view message, float progress);

// The AI endpoint from the settings, with the key from the keychain (account "ai-api-key"),
// else from the settings, else none. Never fails.
ai::AIConfig build_ai_config();

// The store's app id inside an app address: for "play" the text after the first "id=" up
// to "&", for any other platform the digits right after the first "/id"; the trimmed
// address itself when there is no such part.
std::string extract_app_id(std::string_view app_url, std::string_view platform);

// ---- The subcommands that scan or reach the AI model -------------------------------------

// The Google Play cookies of this command-line run, which its scans read and bootstrap.
gp_http::CookieCache& run_cookies();

// One keyword scan from an idea or a listing; the engine's progress on standard error, the
// scan id, idea, languages and results as one sorted, indented JSON document on standard
// output.
RunResult run_scan(std::optional<std::int64_t> listing_id, std::optional<std::int64_t> project_id,
                   const std::string& idea, const std::string& langs,
                   const std::optional<std::string>& keywords, std::uint64_t kw_limit);
// A stored scan's idea and languages scanned again as a new scan (10 keywords a language).
RunResult run_rescan(std::int64_t scan_id);
// The listing's target keywords measured again in its store and language.
RunResult run_refresh_scores(std::int64_t listing_id);
// Whether the configured AI endpoint answers: {"message":...,"status":"ok"|"error"} on
// standard output either way; a failed test is also the run's error.
RunResult run_test_ai();

// A listing for one store and language written by the AI model from an idea, an address or
// a research project's keywords, with a screenshot project's slides; stored as a group of
// its own and printed.
RunResult run_create_listing(const CreateListing& args);
// The source listing brought into `language` in its own store, as a new listing of the
// source's group: "quick" from the keywords already known (slides carried over with their
// texts rewritten), "optimized" from a keyword scan in that language first (no slides).
RunResult run_expand(const std::string& language, const std::string& mode, std::int64_t listing_id);

// The items of a comma-separated option, each trimmed of white space; empty items are
// kept ("en," gives "en" and "").
std::vector<std::string> split_comma_list(std::string_view text);

// ---- The simple runners: one or two database operations, JSON on standard output -----

RunResult run_list_scans(std::optional<std::int64_t> project_id, std::uint64_t limit);
RunResult run_show_scan(std::int64_t scan_id);
RunResult run_list_projects();
RunResult run_create_project(const std::string& name);
RunResult run_delete_project(std::int64_t id);
RunResult run_list_listings(std::optional<std::int64_t> project_id);
RunResult run_update_listing(const UpdateListing& args);
RunResult run_delete_listing(std::int64_t id);
RunResult run_list_screenshots();
RunResult run_get_screenshot(std::int64_t id);

// ---- Listings with their screenshots ----------------------------------------------------

// One listing as a sorted, indented document; with an export folder its slides are also
// drawn into PNG files there (at the size key's sizes) and their paths added to the document.
RunResult run_get_listing(const GetListing& args);

// Publishes the listing's group (or the languages named in `languages`) to its store in one
// run of the store's publisher, the slides rendered first unless `no_screenshots`. A result
// the store reports as unsuccessful is written as "Publish failed: ..." on standard error
// and marks the run failed (see run_failed_after_report).
RunResult run_publish(std::int64_t listing_id, const std::optional<std::string>& languages,
                      bool no_screenshots);

// The listings whose language equals one of `codes`, ASCII letters compared without regard
// to case; in the listings' order, each at most once.
std::vector<db::StoreListing> filter_listings_by_languages(
    const std::vector<db::StoreListing>& listings, const std::vector<std::string>& codes);
// The language of each listing, in order.
std::vector<std::string> listing_languages(const std::vector<db::StoreListing>& listings);
// The text of a database error, as the runners report it.
std::string db_error_text(const db::Error& error);

// A runner that has already told the user why it did not succeed (on standard error) marks
// the run failed without an error text: the entry point then ends with status 1 and writes
// no "Error: " line.
void mark_run_failed_after_report();
bool run_failed_after_report();

// Writes `text` and a line feed to standard output in one go; a stream that can't be
// written (a closed pipe) is an error.
RunResult write_result(std::string_view text);

}  // namespace kavrel::cli
