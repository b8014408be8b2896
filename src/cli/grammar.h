// The command-line grammar: the parsed command line (`Cli` with one `Commands` variant) and
// the parser that reads the process arguments into it, printing help or an argument error
// in the usual style of command-line tools (status 0 for help, 2 for errors).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavrel::cli {

// ---- The subcommands, in dispatch order; fields are named like their options -----------

struct Scan {
  std::string idea;
  std::optional<std::int64_t> listing_id;
  std::string langs;
  std::uint64_t kw_limit = 10;
  std::optional<std::string> keywords;
  std::optional<std::int64_t> project_id;
  bool operator==(const Scan&) const = default;
};

struct Rescan {
  std::int64_t scan_id = 0;
  bool operator==(const Rescan&) const = default;
};

struct ListScans {
  std::optional<std::int64_t> project_id;
  std::uint64_t limit = 20;
  bool operator==(const ListScans&) const = default;
};

struct ShowScan {
  std::int64_t scan_id = 0;
  bool operator==(const ShowScan&) const = default;
};

struct TestAi {
  bool operator==(const TestAi&) const = default;
};

struct ListProjects {
  bool operator==(const ListProjects&) const = default;
};

struct CreateProject {
  std::string name;
  bool operator==(const CreateProject&) const = default;
};

struct DeleteProject {
  std::int64_t id = 0;
  bool operator==(const DeleteProject&) const = default;
};

struct ListListings {
  std::optional<std::int64_t> project_id;
  bool operator==(const ListListings&) const = default;
};

struct GetListing {
  std::int64_t id = 0;
  std::optional<std::string> export_screenshots;
  std::string size;
  bool include_assets = false;
  bool operator==(const GetListing&) const = default;
};

struct UpdateListing {
  std::int64_t id = 0;
  std::optional<std::string> app_name;
  std::optional<std::string> subtitle;
  std::optional<std::string> keywords;
  std::optional<std::string> promotional_text;
  std::optional<std::string> description;
  std::optional<std::string> whats_new;
  std::optional<std::string> short_description;
  std::optional<std::string> screenshots_json;
  bool operator==(const UpdateListing&) const = default;
};

struct DeleteListing {
  std::int64_t id = 0;
  bool operator==(const DeleteListing&) const = default;
};

struct CreateListing {
  std::string app_idea;
  std::string app_url;
  std::string brand_name;
  std::string store;
  std::string language;
  std::int64_t project_id = 0;
  std::int64_t screenshot_project_id = 0;
  std::optional<std::string> keywords;
  bool operator==(const CreateListing&) const = default;
};

struct Publish {
  std::int64_t listing_id = 0;
  std::optional<std::string> languages;
  bool no_screenshots = false;
  bool operator==(const Publish&) const = default;
};

struct Expand {
  std::int64_t listing_id = 0;
  std::string language;
  std::string mode;
  bool operator==(const Expand&) const = default;
};

struct RefreshScores {
  std::int64_t listing_id = 0;
  bool operator==(const RefreshScores&) const = default;
};

struct ListScreenshots {
  bool operator==(const ListScreenshots&) const = default;
};

struct GetScreenshot {
  std::int64_t id = 0;
  bool operator==(const GetScreenshot&) const = default;
};

// One variant per subcommand; the index is the subcommand's place in the root help.
using Commands =
    std::variant<Scan, Rescan, ListScans, ShowScan, TestAi, ListProjects, CreateProject,
                 DeleteProject, ListListings, GetListing, UpdateListing, DeleteListing,
                 CreateListing, Publish, Expand, RefreshScores, ListScreenshots, GetScreenshot>;

// The parsed command line.
struct Cli {
  // From `--otp`, else from KAVREL_OTP as the environment held it when the grammar was built.
  std::optional<std::string> otp;
  Commands command;
  bool operator==(const Cli&) const = default;
};

// The subcommand words in variant order.
std::span<const std::string_view> subcommand_names();

// ---- Parsing --------------------------------------------------------------------------

// The grammar for one parse. Built from the fixed declarations plus what the process
// environment holds for KAVREL_OTP at the time of the call.
struct Grammar {
  std::optional<std::string> otp_env;  // raw bytes of KAVREL_OTP, when set
};
Grammar build_grammar();

// What a parse ends with when it does not produce a `Cli`: a text for standard output
// (help, status 0) or for standard error (an argument error, status 2). `plain` has no
// colour codes; `ansi` is the same text with the terminal styles.
struct ParseExit {
  std::string plain;
  std::string ansi;
  bool to_stdout = false;
  int status = 0;
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// Parses the process arguments (program path first; any bytes). Never prints.
ParseOutcome parse_arguments(const Grammar& grammar, std::span<const std::string> args);

// Builds the grammar and parses; for help it prints to standard output and ends the
// process with status 0, for an argument error it prints to standard error and ends the
// process with status 2. Colours follow the usual terminal conventions (NO_COLOR,
// CLICOLOR, CLICOLOR_FORCE, a terminal that is not "dumb").
Cli parse_command_line(std::span<const std::string> args);

}  // namespace kavrel::cli
