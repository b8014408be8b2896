// The rows of the subcommand table.
#include "cli/subcommands.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "cli/cli.h"
#include "cli/suggest.h"

namespace kavrel::cli {

// ---- Parsed values --------------------------------------------------------------------

void ParsedArgs::set(std::string_view long_name, ArgValue value) {
  // Appends without looking for an earlier entry of that name. As find stops at the first match, a
  // second "limit" would stay hidden behind the first.
  values_.emplace_back(long_name, std::move(value));
}

// Compares names exactly and gives null when nothing was set under the name. The typed readers
// below all go through here. The pointer leads into values_, so use it before the next set, which
// may move the entries.
const ArgValue* ParsedArgs::find(std::string_view name) const {
  for (const auto& [n, v] : values_) {
    if (n == name) return &v;
  }
  return nullptr;
}

// An absent name and a value of another type both read as nullopt, since get_if tests the type
// without throwing. Text that is stored but empty comes back as an optional holding "", so a
// runner can tell it from an option with no value.
std::optional<std::string> ParsedArgs::optional_text(std::string_view name) const {
  const ArgValue* v = find(name);
  const auto* text = v ? std::get_if<std::string>(v) : nullptr;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Reads the signed alternative alone: a number stored as std::uint64_t, the type count looks for,
// comes back as nullopt.
std::optional<std::int64_t> ParsedArgs::optional_integer(std::string_view name) const {
  const ArgValue* v = find(name);
  const auto* number = v ? std::get_if<std::int64_t>(v) : nullptr;
  return number ? std::optional<std::int64_t>(*number) : std::nullopt;
}

// Zero is the answer for an absent name, for a value of another type and for a stored 0, so a
// caller cannot tell them apart. Both K::Count rows below declare a default.
std::uint64_t ParsedArgs::count(std::string_view name) const {
  const ArgValue* v = find(name);
  const auto* number = v ? std::get_if<std::uint64_t>(v) : nullptr;
  return number ? *number : 0;
}

bool ParsedArgs::flag(std::string_view name) const {
  const ArgValue* v = find(name);
  const auto* set = v ? std::get_if<bool>(v) : nullptr;
  return set && *set;
}

namespace {

// ---- Declaring options ----------------------------------------------------------------

using K = Kind;
constexpr std::nullopt_t none = std::nullopt;

// Whether the option is required follows from its kind and default. "name" of create-project
// (Text, none) is required; "idea" of scan (Text, "") is not, because an empty default is still a
// default; "project-id" of create-listing (Integer, "0") is not either. The optional kinds and
// Count are not required even without a default.
ArgDef value(std::string_view long_name, std::string_view value_name, Kind kind,
             std::optional<std::string_view> default_value, std::string_view help) {
  ArgDef a;
  a.long_name = long_name;
  a.value_name = value_name;
  a.kind = kind;
  a.default_value = default_value;
  // A text or integer without a default must be given.
  a.required = (kind == Kind::Text || kind == Kind::Integer) && !default_value;
  a.help = help;
  return a;
}

// Sets neither a default nor `required`: ParsedArgs::flag already reads an absent flag as false.
ArgDef flag(std::string_view long_name, std::string_view help) {
  ArgDef a;
  a.long_name = long_name;
  a.kind = Kind::Flag;
  a.help = help;
  return a;
}

ArgDef help_arg() {
  ArgDef a;
  a.long_name = "help";
  a.kind = Kind::Help;
  a.help = "Print help";
  a.short_name = 'h';
  return a;
}

// Takes the options by value so that help can be appended as the last one. Rows declared with {}
// and the root command get it too, so a row must not list "help" itself.
CommandDef command(std::string_view name, std::string_view about, std::vector<ArgDef> args) {
  args.push_back(help_arg());
  return CommandDef{name, about, std::move(args)};
}

// Walks the alternatives of `Commands` at compile time and gives the position of the first one
// that is exactly T: 0 for the first, 1 for the next. A T that is not among them runs past the
// last alternative and does not compile.
template <class T, std::size_t I = 0>
constexpr std::size_t variant_index_of() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Commands>, T>) {
    return I;
  } else {
    // `if constexpr` drops this branch once T is found. With a plain `if` it would be instantiated
    // regardless, and the recursion would run off the end of the variant.
    return variant_index_of<T, I + 1>();
  }
}

// One row: the record type T ties the builder, the runner and the place in `Commands`.
template <class T>
Subcommand row(std::string_view name, std::string_view about, std::vector<ArgDef> args,
               T (*build)(const ParsedArgs&), RunResult (*run)(const T&)) {
  // The two lambdas hide T, so rows of different records fit in one vector. Each captures a plain
  // function pointer, hence the row functions passed in must not capture anything. std::get<T>
  // throws when the variant holds another record; run_cli avoids that by choosing the row with
  // command.index(), which works as long as the rows stand in variant order.
  return Subcommand{command(name, about, std::move(args)), variant_index_of<T>(),
                    [build](const ParsedArgs& p) -> Commands { return build(p); },
                    [run](const Commands& c) { return run(std::get<T>(c)); }};
}

// Subcommands whose work is not part of this build yet.
RunResult not_available(std::string_view subcommand) {
  return std::unexpected("The '" + std::string(subcommand) +
                         "' subcommand is not available yet in this build.");
}

// Each row spells an option name twice, in its declaration and in its builder, and the compiler
// does not compare the two. With a typo, optional_text and optional_integer give nullopt, count
// gives 0 and flag gives false. Change both places together, and put a new row where its record
// stands in `Commands`.
std::vector<Subcommand> make_table() {
  std::vector<Subcommand> t;
  // Nothing is required here, because an idea and a listing id can each start a scan; run_scan
  // refuses a run with neither. The "en" default matters beyond this row: run_scan compares langs
  // with "en" to let the listing's own language take over, so `--langs en` typed by hand gives way
  // as well. A new default has to be changed there too.
  t.push_back(row<Scan>(
      "scan", "Run a full ASO keyword scan",
      {value("idea", "IDEA", K::Text, "", "App idea or description"),
       value("listing-id", "LISTING_ID", K::OptionalInteger, none,
             "Listing ID to scan from (uses listing's app_name + description as idea)"),
       value("langs", "LANGS", K::Text, "en",
             "Comma-separated language codes (e.g., \"ja,en,de\")"),
       value("kw-limit", "KW_LIMIT", K::Count, "10", "Maximum keywords per language"),
       value("keywords", "KEYWORDS", K::OptionalText, none,
             "Custom keywords (comma-separated, skips AI brainstorming)"),
       value("project-id", "PROJECT_ID", K::OptionalInteger, none,
             "Project ID to associate the scan with")},
      [](const ParsedArgs& p) {
        // Fields are filled by position. listing-id and project-id have the same type, so swapping
        // them would compile and scan for the wrong row.
        return Scan{p.text("idea"),
                    p.optional_integer("listing-id"),
                    p.text("langs"),
                    p.count("kw-limit"),
                    p.optional_text("keywords"),
                    p.optional_integer("project-id")};
      },
      [](const Scan& c) {
        // The runner's parameter order differs from the record's: both ids come first and kw_limit
        // last.
        return run_scan(c.listing_id, c.project_id, c.idea, c.langs, c.keywords, c.kw_limit);
      }));
  // Just the id is asked for, since run_rescan reads the idea and languages from the stored scan.
  // It passes a keyword limit of 10 to run_scan, equal to the kw-limit default above but written
  // separately.
  t.push_back(row<Rescan>(
      "rescan", "Re-run an existing scan with the same idea and languages",
      {value("scan-id", "SCAN_ID", K::Integer, none, "Scan ID to re-run")},
      [](const ParsedArgs& p) { return Rescan{p.integer("scan-id")}; },
      [](const Rescan& c) { return run_rescan(c.scan_id); }));
  t.push_back(row<ListScans>(
      "list-scans", "List scan history",
      {value("project-id", "PROJECT_ID", K::OptionalInteger, none, "Filter by project ID"),
       value("limit", "LIMIT", K::Count, "20", "Maximum number of scans to show")},
      [](const ParsedArgs& p) {
        return ListScans{p.optional_integer("project-id"), p.count("limit")};
      },
      [](const ListScans& c) { return run_list_scans(c.project_id, c.limit); }));
  // Integer without a default makes the id required, but negative values are not ruled out here;
  // run_show_scan answers one with an empty array.
  t.push_back(row<ShowScan>(
      "show-scan", "Show detailed scan results as JSON",
      {value("scan-id", "SCAN_ID", K::Integer, none, "Scan ID to display")},
      [](const ParsedArgs& p) { return ShowScan{p.integer("scan-id")}; },
      [](const ShowScan& c) { return run_show_scan(c.scan_id); }));
  // The empty option list still gains help in command(), and the builder ignores the parsed values
  // because the record has no fields.
  t.push_back(row<TestAi>(
      "test-ai", "Test AI connection", {}, [](const ParsedArgs&) { return TestAi{}; },
      [](const TestAi&) { return run_test_ai(); }));
  t.push_back(row<ListProjects>(
      "list-projects", "List all projects", {}, [](const ParsedArgs&) { return ListProjects{}; },
      [](const ListProjects&) { return run_list_projects(); }));
  // No default, so leaving the name out is an error of the command line and not a project with an
  // empty name.
  t.push_back(row<CreateProject>(
      "create-project", "Create a new project",
      {value("name", "NAME", K::Text, none, "Project name")},
      [](const ParsedArgs& p) { return CreateProject{p.text("name")}; },
      [](const CreateProject& c) { return run_create_project(c.name); }));
  t.push_back(row<DeleteProject>(
      "delete-project", "Delete a project", {value("id", "ID", K::Integer, none, "Project ID")},
      [](const ParsedArgs& p) { return DeleteProject{p.integer("id")}; },
      [](const DeleteProject& c) { return run_delete_project(c.id); }));
  t.push_back(row<ListListings>(
      "list-listings", "List store listings (all or by project)",
      {value("project-id", "PROJECT_ID", K::OptionalInteger, none, "Filter by project ID")},
      [](const ParsedArgs& p) { return ListListings{p.optional_integer("project-id")}; },
      [](const ListListings& c) { return run_list_listings(c.project_id); }));
  // "size" has a default and so has a value even when no export directory is given; the directory
  // is the optional part.
  t.push_back(row<GetListing>(
      "get-listing", "Get a single listing by ID",
      {value("id", "ID", K::Integer, none, "Listing ID"),
       value("export-screenshots", "EXPORT_SCREENSHOTS", K::OptionalText, none,
             "Export rendered screenshot images to this directory"),
       value("size", "SIZE", K::Text, "iphone65",
             "Screenshot size: iphone55, iphone61, iphone63, iphone65 (default), iphone69, "
             "ipad129, ipad13, android, all"),
       flag("include-assets",
            "Include base64 image_assets in output (omitted by default to keep output "
            "compact for agents)")},
      [](const ParsedArgs& p) {
        // The runner takes the whole record, so a field added here needs no change to the call
        // below.
        return GetListing{p.integer("id"), p.optional_text("export-screenshots"), p.text("size"),
                          p.flag("include-assets")};
      },
      [](const GetListing& c) { return run_get_listing(c); }));
  // All fields but the id are OptionalText, which keeps "not given" (nullopt) apart from "given as
  // empty text". A Text kind with a "" default would lose that difference.
  t.push_back(row<UpdateListing>(
      "update-listing", "Update a listing field (pass one or more fields to update)",
      {value("id", "ID", K::Integer, none, "Listing ID"),
       value("app-name", "APP_NAME", K::OptionalText, none, "App name / title"),
       value("subtitle", "SUBTITLE", K::OptionalText, none, "Subtitle (App Store)"),
       value("keywords", "KEYWORDS", K::OptionalText, none, "Keywords (App Store)"),
       value("promotional-text", "PROMOTIONAL_TEXT", K::OptionalText, none,
             "Promotional text (App Store)"),
       value("description", "DESCRIPTION", K::OptionalText, none, "Description"),
       value("whats-new", "WHATS_NEW", K::OptionalText, none, "What's new (App Store)"),
       value("short-description", "SHORT_DESCRIPTION", K::OptionalText, none,
             "Short description (Google Play)"),
       value("screenshots-json", "SCREENSHOTS_JSON", K::OptionalText, none,
             "Screenshots JSON (slide template data)")},
      [](const ParsedArgs& p) {
        // Eight optional texts in a row share one type, so a swapped pair compiles and would put,
        // say, the subtitle into the keywords. Keep this order equal to the record's fields.
        return UpdateListing{p.integer("id"),
                             p.optional_text("app-name"),
                             p.optional_text("subtitle"),
                             p.optional_text("keywords"),
                             p.optional_text("promotional-text"),
                             p.optional_text("description"),
                             p.optional_text("whats-new"),
                             p.optional_text("short-description"),
                             p.optional_text("screenshots-json")};
      },
      [](const UpdateListing& c) { return run_update_listing(c); }));
  t.push_back(row<DeleteListing>(
      "delete-listing", "Delete a listing", {value("id", "ID", K::Integer, none, "Listing ID")},
      [](const ParsedArgs& p) { return DeleteListing{p.integer("id")}; },
      [](const DeleteListing& c) { return run_delete_listing(c.id); }));
  // Every option can be left out. The two project ids use Integer with default "0" instead of
  // OptionalInteger, so the runner receives a plain number, and 0 takes the place of an absent id.
  t.push_back(row<CreateListing>(
      "create-listing", "Create a listing with AI",
      {value("app-idea", "APP_IDEA", K::Text, "",
             "App idea or description (used as AI context when no project keywords "
             "available)"),
       value("app-url", "APP_URL", K::Text, "",
             "App URL (optional \u2014 stored on the listing for reference)"),
       value("brand-name", "BRAND_NAME", K::Text, "",
             "Brand name (the app's internal name used for AI prompts, e.g., \"Corvanta\")"),
       value("store", "STORE", K::Text, "app_store", "Store: \"app_store\" or \"google_play\""),
       value("language", "LANGUAGE", K::Text, "en", "Language code (e.g., \"en\", \"ja\")"),
       value("project-id", "PROJECT_ID", K::Integer, "0",
             "Research project ID (optional \u2014 keywords are pulled from this project's "
             "scan data)"),
       value("screenshot-project-id", "SCREENSHOT_PROJECT_ID", K::Integer, "0",
             "Screenshot project ID (0 = none)"),
       value("keywords", "KEYWORDS", K::OptionalText, none,
             "Custom keywords (comma-separated, used instead of project keywords)")},
      [](const ParsedArgs& p) {
        // The first five fields are all text and the next two both integers; position alone tells
        // them apart.
        return CreateListing{p.text("app-idea"),
                             p.text("app-url"),
                             p.text("brand-name"),
                             p.text("store"),
                             p.text("language"),
                             p.integer("project-id"),
                             p.integer("screenshot-project-id"),
                             p.optional_text("keywords")};
      },
      [](const CreateListing& c) { return run_create_listing(c); }));
  t.push_back(row<Publish>(
      "publish", "Publish listings to the Play Store or App Store (all languages in the group)",
      {value("listing-id", "LISTING_ID", K::Integer, none,
             "Listing ID to publish (all languages in the same group will be published)"),
       value("languages", "LANGUAGES", K::OptionalText, none,
             "Only publish specific languages (comma-separated, e.g. \"en,ja,ko\"). "
             "Default: all languages in the group"),
       flag("no-screenshots", "Skip screenshot upload (publish text metadata only)")},
      [](const ParsedArgs& p) {
        // An absent flag reads as false, so screenshots are included unless the caller opts out.
        return Publish{p.integer("listing-id"), p.optional_text("languages"),
                       p.flag("no-screenshots")};
      },
      [](const Publish& c) { return run_publish(c.listing_id, c.languages, c.no_screenshots); }));
  t.push_back(row<Expand>(
      "expand", "Expand a listing to a new language (same store, new language)",
      {value("listing-id", "LISTING_ID", K::Integer, none, "Source listing ID"),
       value("language", "LANGUAGE", K::Text, none,
             "Target language code (e.g. \"fr\", \"ja\", \"de\")"),
       value("mode", "MODE", K::Text, "quick",
             "Mode: \"quick\" (generate) or \"optimized\" (scan keywords + generate)")},
      [](const ParsedArgs& p) {
        // The record starts with the listing id, while run_expand takes it last, after language
        // and mode. Those two are both text, so keep their order in both calls.
        return Expand{p.integer("listing-id"), p.text("language"), p.text("mode")};
      },
      [](const Expand& c) { return run_expand(c.language, c.mode, c.listing_id); }));
  // The id is enough because run_refresh_scores takes keywords, language and store from the
  // listing. It refuses a listing without target keywords or without a language.
  t.push_back(row<RefreshScores>(
      "refresh-scores",
      "Refresh keyword scores for a listing (re-scrape + re-score target keywords)",
      {value("listing-id", "LISTING_ID", K::Integer, none, "Listing ID to refresh scores for")},
      [](const ParsedArgs& p) { return RefreshScores{p.integer("listing-id")}; },
      [](const RefreshScores& c) { return run_refresh_scores(c.listing_id); }));
  t.push_back(row<ListScreenshots>(
      "list-screenshots", "List all screenshot projects", {},
      [](const ParsedArgs&) { return ListScreenshots{}; },
      [](const ListScreenshots&) { return run_list_screenshots(); }));
  t.push_back(row<GetScreenshot>(
      "get-screenshot", "Get a screenshot project by ID",
      {value("id", "ID", K::Integer, none, "Screenshot project ID")},
      [](const ParsedArgs& p) { return GetScreenshot{p.integer("id")}; },
      [](const GetScreenshot& c) { return run_get_screenshot(c.id); }));

  // The rows must stand in the order of `Commands`: the parser builds the record of row i
  // and the dispatch runs row `command.index()`.
  bool in_order = t.size() == std::variant_size_v<Commands>;
  // The size is compared first because a table that lacks its last row would pass this loop. The
  // loop stops at the first mismatch: with rows 3 and 4 swapped, t[3].variant_index is 4 and
  // in_order turns false.
  for (std::size_t i = 0; in_order && i < t.size(); ++i) in_order = t[i].variant_index == i;
  if (!in_order) {
    // Going on would pair a record with another row's runner, where std::get throws. Aborting
    // while the table is built shows the mistake on the first use of any subcommand.
    std::fputs("kavrel: the subcommand table is out of order with its records\n", stderr);
    std::abort();
  }
  return t;
}

}  // namespace

// Built on the first call and kept until the process ends, so callers may hold the reference.
const CommandDef& root_command() {
  static const CommandDef def = [] {
    ArgDef otp = value("otp", "OTP", Kind::OptionalText, std::nullopt,
                       "One-time password generated from your TOTP secret key");
    // value() has no parameter for `env`, so it is set here, before the braces in the next call
    // copy the definition.
    otp.env = "KAVREL_OTP";
    return command(kRootName, kRootAbout, {otp});
  }();
  return def;
}

// The vector is filled once and not changed afterwards, which keeps the returned span valid for
// the rest of the process. The first call also runs the order check, and so may abort.
std::span<const Subcommand> subcommand_table() {
  static const std::vector<Subcommand> table = make_table();
  return table;
}

// The match is exact and case-sensitive: "scan" is accepted, "Scan" and "scan " are not.
bool is_command_line_word(std::string_view word) {
  constexpr std::string_view kFlags[] = {"-h", "--help", "-V", "--version", kHelpSubcommand};
  for (std::string_view flag : kFlags) {
    if (word == flag) return true;
  }
  // Reading the names from the table means that a new row is recognised here without another edit.
  for (const Subcommand& s : subcommand_table()) {
    if (s.def.name == word) return true;
  }
  return false;
}

// Gives empty text when there is no word after the program name. It does not check whether that
// word is a real subcommand, so calling it for "scan" would deny "scan" too; ask
// is_command_line_word first.
std::string window_start_hint(std::span<const std::string> args) {
  if (args.size() <= 1) return {};
  // args[0] is the program name. Only the first word after it is looked at, whatever follows.
  const std::string& word = args[1];
  std::string out = "'" + word + "' is not a subcommand";
  const std::vector<std::string_view> names(subcommand_names().begin(), subcommand_names().end());
  // Most alike last.
  if (const auto close = similar(word, names); !close.empty())
    out += " (did you mean '" + close.back() + "'?)";
  // With "scna" and "scan" as the closest name, the first line reads: 'scna' is not a subcommand
  // (did you mean 'scan'?). Without a similar name the part in brackets is left out.
  return out + ".\nRun 'kavrel --help' for the command-line tool.\n";
}

}  // namespace kavrel::cli
