// A small table-driven argument parser for the fixed command-line grammar.
//
// The texts it prints (help layout, usage lines, error wording, "tip:" lines) follow the
// conventions of the widely used clap-style parsers so that scripts and people meet the
// familiar forms: the help of a command lists its options in declaration order with
// aligned help texts, errors start with "error: ", then maybe a tip, the usage line and a
// pointer to --help. The precedence of errors follows the order in which arguments are
// read: an option's value is checked when the next option (or the end) is reached.
#include "cli/grammar.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "text/text.h"

namespace kavrel::cli {
namespace {

// ---- Declarations ---------------------------------------------------------------------

enum class Kind { Text, OptionalText, Integer, OptionalInteger, Count, Flag, Help };

// One option of a command. The string views point into string literals, so tables of these can be
// copied and kept for the whole run without owning any text. Instances come from value(), flag()
// and help_arg(), which keep the kind, the default and the required mark consistent with one
// another.
struct ArgDef {
  std::string_view long_name;
  std::string_view value_name;  // empty for flags and help
  Kind kind = Kind::Text;
  // An empty string is a real default and differs from nullopt. With "" the option counts as
  // filled in by Parser::finish and its help shows "[default: ]"; with nullopt it is either
  // required or stays absent.
  std::optional<std::string_view> default_value;
  bool required = false;
  std::string_view help;
  char short_name = 0;   // only -h
  std::string_view env;  // only --otp

  // Decides whether "<NAME>" is printed, whether the next word is taken as a value, and whether
  // "--name=x" is accepted or refused.
  bool takes_value() const { return kind != Kind::Flag && kind != Kind::Help; }
};

// The static description of the root or of one subcommand. Options are addressed by their position
// in args, and those positions are what Entry, Pending and the usage functions store.
struct CommandDef {
  std::string_view name;
  std::string_view about;
  std::vector<ArgDef> args;  // declared options, then -h/--help
};

constexpr std::string_view kRootName = "kavrel";
constexpr std::string_view kRootAbout = "Kavrel App Store Optimizer CLI";
constexpr std::string_view kHelpSubcommand = "help";
constexpr std::string_view kHelpSubcommandAbout =
    "Print this message or the help of the given subcommand(s)";
// The help layout assumes this fixed width; the real terminal size is not asked for.
constexpr std::size_t kTermWidth = 100;

// Builds an option that takes a value. Count and the optional kinds come out as not required even
// without a default, so an accessor must cope with their absence.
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

CommandDef command(std::string_view name, std::string_view about, std::vector<ArgDef> args) {
  // Help goes in last, after the declared options. Parser::help_index() takes the last element to
  // be help, so nothing may be appended after this.
  args.push_back(help_arg());
  return CommandDef{name, about, std::move(args)};
}

// Built once on first use and kept for the rest of the program, which is why Level can hold a
// plain pointer to it.
const CommandDef& root_def() {
  static const CommandDef def = [] {
    ArgDef otp = value("otp", "OTP", Kind::OptionalText, std::nullopt,
                       "One-time password generated from your TOTP secret key");
    otp.env = "KAVREL_OTP";
    // The one-time password option must stay first: Parser::finish addresses it as index 0 when it
    // applies the environment value.
    return command(kRootName, kRootAbout, {otp});
  }();
  return def;
}

using K = Kind;
constexpr std::nullopt_t none = std::nullopt;

// The subcommand table, built on first use. Its order is a contract: find_subcommand returns a
// position in kSubcommandNames, parse_arguments uses that number to index this table, and
// build_command switches on it. Adding or moving a command means changing all three places
// together. For example, "publish" is 13 in each of them.
const std::vector<CommandDef>& subcommand_defs() {
  static const std::vector<CommandDef> defs = [] {
    std::vector<CommandDef> d;
    d.push_back(
        command("scan", "Run a full ASO keyword scan",
                {value("idea", "IDEA", K::Text, "", "App idea or description"),
                 value("listing-id", "LISTING_ID", K::OptionalInteger, none,
                       "Listing ID to scan from (uses listing's app_name + description as idea)"),
                 value("langs", "LANGS", K::Text, "en",
                       "Comma-separated language codes (e.g., \"ja,en,de\")"),
                 value("kw-limit", "KW_LIMIT", K::Count, "10", "Maximum keywords per language"),
                 value("keywords", "KEYWORDS", K::OptionalText, none,
                       "Custom keywords (comma-separated, skips AI brainstorming)"),
                 value("project-id", "PROJECT_ID", K::OptionalInteger, none,
                       "Project ID to associate the scan with")}));
    d.push_back(command("rescan", "Re-run an existing scan with the same idea and languages",
                        {value("scan-id", "SCAN_ID", K::Integer, none, "Scan ID to re-run")}));
    d.push_back(command(
        "list-scans", "List scan history",
        {value("project-id", "PROJECT_ID", K::OptionalInteger, none, "Filter by project ID"),
         value("limit", "LIMIT", K::Count, "20", "Maximum number of scans to show")}));
    d.push_back(command("show-scan", "Show detailed scan results as JSON",
                        {value("scan-id", "SCAN_ID", K::Integer, none, "Scan ID to display")}));
    d.push_back(command("test-ai", "Test AI connection", {}));
    d.push_back(command("list-projects", "List all projects", {}));
    d.push_back(command("create-project", "Create a new project",
                        {value("name", "NAME", K::Text, none, "Project name")}));
    d.push_back(command("delete-project", "Delete a project",
                        {value("id", "ID", K::Integer, none, "Project ID")}));
    d.push_back(command(
        "list-listings", "List store listings (all or by project)",
        {value("project-id", "PROJECT_ID", K::OptionalInteger, none, "Filter by project ID")}));
    d.push_back(command(
        "get-listing", "Get a single listing by ID",
        {value("id", "ID", K::Integer, none, "Listing ID"),
         value("export-screenshots", "EXPORT_SCREENSHOTS", K::OptionalText, none,
               "Export rendered screenshot images to this directory"),
         value("size", "SIZE", K::Text, "iphone65",
               "Screenshot size: iphone55, iphone61, iphone63, iphone65 (default), iphone69, "
               "ipad129, ipad13, android, all"),
         flag("include-assets",
              "Include base64 image_assets in output (omitted by default to keep output "
              "compact for agents)")}));
    d.push_back(
        command("update-listing", "Update a listing field (pass one or more fields to update)",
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
                       "Screenshots JSON (slide template data)")}));
    d.push_back(command("delete-listing", "Delete a listing",
                        {value("id", "ID", K::Integer, none, "Listing ID")}));
    d.push_back(command(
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
               "Custom keywords (comma-separated, used instead of project keywords)")}));
    d.push_back(command(
        "publish", "Publish listings to the Play Store or App Store (all languages in the group)",
        {value("listing-id", "LISTING_ID", K::Integer, none,
               "Listing ID to publish (all languages in the same group will be published)"),
         value("languages", "LANGUAGES", K::OptionalText, none,
               "Only publish specific languages (comma-separated, e.g. \"en,ja,ko\"). "
               "Default: all languages in the group"),
         flag("no-screenshots", "Skip screenshot upload (publish text metadata only)")}));
    d.push_back(
        command("expand", "Expand a listing to a new language (same store, new language)",
                {value("listing-id", "LISTING_ID", K::Integer, none, "Source listing ID"),
                 value("language", "LANGUAGE", K::Text, none,
                       "Target language code (e.g. \"fr\", \"ja\", \"de\")"),
                 value("mode", "MODE", K::Text, "quick",
                       "Mode: \"quick\" (generate) or \"optimized\" (scan keywords + generate)")}));
    d.push_back(command(
        "refresh-scores",
        "Refresh keyword scores for a listing (re-scrape + re-score target keywords)",
        {value("listing-id", "LISTING_ID", K::Integer, none, "Listing ID to refresh scores for")}));
    d.push_back(command("list-screenshots", "List all screenshot projects", {}));
    d.push_back(command("get-screenshot", "Get a screenshot project by ID",
                        {value("id", "ID", K::Integer, none, "Screenshot project ID")}));
    return d;
  }();
  return defs;
}

// Same order as subcommand_defs() and the cases of build_command. The word "help" is left out on
// purpose, since find_subcommand gives it the index just past the end, 18.
constexpr std::array<std::string_view, 18> kSubcommandNames = {
    "scan",           "rescan",           "list-scans",     "show-scan",     "test-ai",
    "list-projects",  "create-project",   "delete-project", "list-listings", "get-listing",
    "update-listing", "delete-listing",   "create-listing", "publish",       "expand",
    "refresh-scores", "list-screenshots", "get-screenshot"};

// ---- Styled text ----------------------------------------------------------------------

enum class Style : std::uint8_t {
  None,
  Header,
  Error,
  Usage,
  Literal,
  // Carries no escape codes, so it looks like plain text. The separate name still lets call sites
  // mark what the text is.
  Placeholder,
  Valid,
  Invalid
};

// Gives the escape codes that start a style. An empty result also tells Styled::ansi() that no
// reset is needed after the text.
std::string_view style_codes(Style s) {
  switch (s) {
    case Style::Header:
    case Style::Usage:
      return "\x1b[1m\x1b[4m";
    case Style::Error:
      return "\x1b[1m\x1b[31m";
    case Style::Literal:
      return "\x1b[1m";
    case Style::Valid:
      return "\x1b[32m";
    case Style::Invalid:
      return "\x1b[1m\x1b[33m";
    case Style::None:
    case Style::Placeholder:
      return "";
  }
  return "";
}

// Text in styled pieces, built once and rendered twice: plain() for files and pipes, ansi() for
// terminals. Both renderings read the same spans, so the wording can't differ between them.
class Styled {
 public:
  Styled& push(std::string_view text, Style style = Style::None) {
    // Empty pieces are dropped, so callers may push an optional text without a check and ansi()
    // doesn't emit codes around nothing.
    if (!text.empty()) spans_.push_back({style, std::string(text)});
    return *this;
  }
  Styled& push(const Styled& other) {
    spans_.insert(spans_.end(), other.spans_.begin(), other.spans_.end());
    return *this;
  }
  std::string plain() const {
    std::string out;
    for (const auto& p : spans_) out += p.text;
    return out;
  }
  std::string ansi() const {
    std::string out;
    for (const auto& p : spans_) {
      std::string_view codes = style_codes(p.style);
      out += codes;
      out += p.text;
      // The reset closes each styled piece by itself, so a style can't run on into the next piece
      // or into the shell prompt.
      if (!codes.empty()) out += "\x1b[0m";
    }
    return out;
  }
  std::size_t width() const { return text::char_count(plain()); }
  // Removes white space from the end even when it spans several pieces: a piece that becomes empty
  // is popped and the one before it is trimmed next. Usage lines rely on this, because their
  // builders push a space after each part. "kavrel test-ai " loses its last space this way.
  void trim_end() {
    while (!spans_.empty()) {
      std::string& t = spans_.back().text;
      std::string_view trimmed = text::trim_end(t);
      // Cutting by length is right because the trimmed view starts where t starts; only the end
      // has moved.
      t.resize(trimmed.size());
      if (!t.empty()) break;
      spans_.pop_back();
    }
  }
  // Compares the text and ignores styles, so two values that differ in colour alone are equal.
  bool operator==(const Styled& other) const { return plain() == other.plain(); }

 private:
  struct Span {
    Style style;
    std::string text;
  };
  std::vector<Span> spans_;
};

// ---- Small helpers --------------------------------------------------------------------

std::string lossy(std::string_view bytes) { return text::from_utf8_lossy(bytes); }

// Widths are counted in characters, not bytes, so that padding stays aligned when a text holds a
// multi-byte character such as the long dash in some help texts.
std::size_t display_width(std::string_view s) { return text::char_count(s); }

// A default shown in help: as is, or quoted when it holds white space.
std::string quote_if_spaced(std::string_view v) {
  bool spaced = false;
  // Decoded to characters first, because white space beyond ASCII takes several bytes and a byte
  // loop would miss it.
  for (char32_t c : text::to_utf32(v)) spaced = spaced || text::is_white_space(c);
  if (!spaced) return std::string(v);
  std::string out = "\"";
  for (char c : v) {
    // Quotes and backslashes get a backslash so that the end of the quoted default stays clear;
    // line breaks and tabs become two-character escapes so that the row stays on one line.
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\t') {
      out += "\\t";
      continue;
    }
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// "--name <NAME>", "--flag" and "--help", as usage lines, errors and help show them.
Styled arg_styled(const ArgDef& a) {
  Styled s;
  s.push("--" + std::string(a.long_name), Style::Literal);
  if (a.takes_value()) {
    s.push(" ", Style::Placeholder);
    s.push("<" + std::string(a.value_name) + ">", Style::Placeholder);
  }
  return s;
}

std::string arg_display(const ArgDef& a) { return arg_styled(a).plain(); }

// What help shows after an option's text: the environment variable it reads (never its
// value) and the default.
std::string value_notes(const ArgDef& a) {
  std::vector<std::string> parts;
  if (!a.env.empty()) parts.push_back("[env: " + std::string(a.env) + "]");
  if (a.takes_value() && a.default_value) {
    parts.push_back("[default: " + quote_if_spaced(*a.default_value) + "]");
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// ---- Suggestions for mistyped words -------------------------------------------------

// Jaro similarity over characters, 0 (nothing alike) to 1 (equal).
double jaro(const std::u32string& a, const std::u32string& b) {
  const std::size_t a_len = a.size();
  const std::size_t b_len = b.size();
  if (a_len == 0 && b_len == 0) return 1.0;
  if (a_len == 0 || b_len == 0) return 0.0;
  std::size_t range = std::max(a_len, b_len) / 2;
  // The sizes are unsigned, so taking 1 from 0 would wrap to a huge window. With lengths up to 3
  // the range is 0 and only equal positions can match; with length 4 it is 1.
  range = range > 0 ? range - 1 : 0;
  std::vector<bool> a_flags(a_len, false);
  std::vector<bool> b_flags(b_len, false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a_len; ++i) {
    // The window is clamped at both ends for the same reason: i - range must not go below zero,
    // and j must stay inside b.
    const std::size_t lo = i > range ? i - range : 0;
    const std::size_t hi = std::min(b_len, i + range + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      // A character of b is used up by its first match. Without the flag, "aaa" against "a" could
      // count the same letter more than once.
      if (!b_flags[j] && a[i] == b[j]) {
        a_flags[i] = true;
        b_flags[j] = true;
        ++matches;
        break;
      }
    }
  }
  // Also prevents the division by m below from dividing by zero.
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < a_len; ++i) {
    // Walks the matched characters of both words in step. Both flag lists hold the same number of
    // marks, so the search for the next mark in b finds one before the end.
    if (!a_flags[i]) continue;
    while (!b_flags[k]) ++k;
    if (a[i] != b[k]) ++transpositions;
    ++k;
  }
  // A swapped pair shows up as two differing positions, so it is halved. In "scna" and "scan" the
  // sequences s c n a and s c a n differ at two places, which is one transposition.
  transpositions /= 2;
  const double m = static_cast<double>(matches);
  return (m / static_cast<double>(a_len) + m / static_cast<double>(b_len) +
          (m - static_cast<double>(transpositions)) / m) /
         3.0;
}

// The candidates that look like `word`, least alike first (the best one last).
std::vector<std::string> similar(std::string_view word,
                                 const std::vector<std::string_view>& candidates) {
  const std::u32string w = text::to_utf32(word);
  std::vector<std::pair<double, std::string>> scored;
  for (std::string_view c : candidates) {
    const std::u32string cand = text::to_utf32(c);
    // Matches can't outnumber the shorter word; when even a perfect match of it stays at
    // or under the threshold, skip the comparison (a huge argument against short names).
    const double shorter = static_cast<double>(std::min(w.size(), cand.size()));
    // The bound assumes the shorter word matches completely with no transposition. It rules out
    // pairs where one word is more than ten times as long as the other: 2 characters against the
    // 21 of "screenshot-project-id" give (1 + 2/21 + 1) / 3, about 0.698.
    if (w.empty() || cand.empty() ||
        (shorter / static_cast<double>(w.size()) + shorter / static_cast<double>(cand.size()) +
         1.0) / 3.0 <=
            0.7) {
      continue;
    }
    const double score = jaro(w, cand);
    if (score > 0.7) scored.emplace_back(score, std::string(c));
  }
  // Callers take back() as the best suggestion, so the order must stay ascending. Being stable,
  // the sort leaves equal scores in declaration order, and the later declared one wins a tie.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (auto& s : scored) out.push_back(std::move(s.second));
  return out;
}

// ---- Numbers --------------------------------------------------------------------------

// Decimal integers: an optional sign ('-' only for signed types), then digits only.
template <class T>
std::expected<T, std::string_view> parse_integer(std::string_view s) {
  constexpr bool kSigned = std::is_signed_v<T>;
  if (s.empty()) return std::unexpected("cannot parse integer from empty string");
  constexpr std::string_view kInvalid = "invalid digit found in string";
  // A lone sign would otherwise leave no digits and come out as 0.
  if ((s[0] == '+' || s[0] == '-') && s.size() == 1) return std::unexpected(kInvalid);
  bool positive = true;
  std::string_view digits = s;
  if (s[0] == '+') {
    digits.remove_prefix(1);
  } else if (s[0] == '-' && kSigned) {
    positive = false;
    digits.remove_prefix(1);
  }
  T result = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(kInvalid);
    const T d = static_cast<T>(c - '0');
    if (positive) {
      if (__builtin_mul_overflow(result, T{10}, &result) ||
          __builtin_add_overflow(result, d, &result)) {
        return std::unexpected("number too large to fit in target type");
      }
    } else {
      // Negative numbers are built by subtracting, not by negating at the end. The smallest 64-bit
      // value, -9223372036854775808, has no positive counterpart and would overflow if it were
      // read as a positive number first.
      if (__builtin_mul_overflow(result, T{10}, &result) ||
          __builtin_sub_overflow(result, d, &result)) {
        return std::unexpected("number too small to fit in target type");
      }
    }
  }
  return result;
}

// ---- Parsing --------------------------------------------------------------------------

// Ends a parse: the text to print and the status. Thrown from anywhere in the parser and
// caught by parse_arguments, so every path out of a failed parse is one throw.
struct Abort {
  ParseExit exit;
};

// Renders both forms at once. Parsing stays free of any terminal check, and parse_command_line
// picks the form once it knows the stream.
ParseExit make_exit(const Styled& text, bool to_stdout, int status) {
  return ParseExit{text.plain(), text.ansi(), to_stdout, status};
}

// The parts of an error that error() puts into their fixed order. Empty or unset parts are left
// out of the output, so callers fill in only what applies.
struct ErrorMessage {
  Styled message;
  std::vector<std::string> similar_subcommands;
  std::optional<std::string> similar_arg;
  std::optional<std::vector<Styled>> tips;
  std::optional<Styled> usage;
  // Turned off for a surplus word after "help help", where the text then ends after the usage
  // line.
  bool help_hint = true;
};

// Writes one tip line, in the singular for one name and the plural for more. Names keep the order
// of similar(), so "scna" prints "some similar subcommands exist: 'rescan', 'scan'" with the best
// match last.
void write_similar(Styled& out, std::string_view what, const std::vector<std::string>& names) {
  out.push("  ");
  out.push("tip:", Style::Valid);
  if (names.size() == 1) {
    out.push(" a similar " + std::string(what) + " exists: ");
  } else {
    out.push(" some similar " + std::string(what) + "s exist: ");
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out.push(", ");
    out.push("'");
    out.push(names[i], Style::Valid);
    out.push("'");
  }
}

// Lays out the parts and returns the Abort for the caller to throw. Errors built here go to
// standard error with status 2.
Abort error(const ErrorMessage& e) {
  Styled out;
  out.push("error:", Style::Error);
  out.push(" ");
  out.push(e.message);
  // Tracks whether the blank line between the message and the tips is already there, so that it is
  // written once however many kinds of tips follow.
  bool suggested = false;
  if (!e.similar_subcommands.empty()) {
    out.push("\n");
    if (!suggested) out.push("\n");
    suggested = true;
    write_similar(out, "subcommand", e.similar_subcommands);
  }
  if (e.similar_arg) {
    out.push("\n");
    if (!suggested) out.push("\n");
    suggested = true;
    write_similar(out, "argument", {*e.similar_arg});
  }
  if (e.tips) {
    if (!suggested) out.push("\n");
    for (const auto& tip : *e.tips) {
      out.push("\n  ");
      out.push("tip:", Style::Valid);
      out.push(" ");
      out.push(tip);
    }
  }
  if (e.usage) {
    // Two line breaks: the first ends the text so far, the second leaves a blank line before the
    // usage.
    out.push("\n\n");
    out.push(*e.usage);
  }
  if (e.help_hint) {
    out.push("\n\nFor more information, try '");
    out.push("--help", Style::Literal);
    out.push("'.\n");
  } else {
    out.push("\n");
  }
  return Abort{make_exit(out, false, 2)};
}

// Makes the common "text 'value' text" shape with just the value styled. The quote marks belong to
// the before and after texts.
Styled quoted(std::string_view before, std::string_view value, Style style,
              std::string_view after) {
  Styled s;
  s.push(before);
  s.push(value, style);
  s.push(after);
  return s;
}

// One command being parsed: the root or one subcommand.
struct Level {
  // Not owned. It points into root_def() or subcommand_defs(), which live until the program ends.
  const CommandDef* def = nullptr;
  bool root = false;
  std::string usage_name;  // "kavrel", "kavrel scan"
};

// True when something is left to summarise as "[OPTIONS]". Help doesn't count, so "test-ai" and
// "rescan" have no tag: their usage lines are "kavrel test-ai" and "kavrel rescan --scan-id
// <SCAN_ID>".
bool needs_options_tag(const CommandDef& def) {
  for (const auto& a : def.args) {
    if (a.kind == Kind::Help || a.required) continue;
    return true;
  }
  return false;
}

// The usage line of help: optional options summarised, required ones spelled out.
Styled help_usage(const Level& l) {
  Styled s;
  s.push(l.usage_name, Style::Literal);
  s.push(" ");
  if (needs_options_tag(*l.def)) {
    s.push("[OPTIONS]", Style::Placeholder);
    s.push(" ");
  }
  for (const auto& a : l.def->args) {
    if (!a.required) continue;
    s.push(arg_styled(a));
    s.push(" ");
  }
  if (l.root) s.push("<COMMAND>", Style::Placeholder);
  s.trim_end();
  return s;
}

// The usage line of an error that knows which options were used: the required options,
// then the used ones.
Styled smart_usage(const Level& l, const std::vector<std::size_t>& used) {
  Styled s;
  s.push(l.usage_name, Style::Literal);
  s.push(" ");
  // Required options come first in declaration order, then the used ones in the order given,
  // without repeats. For "expand --mode quick" this gives "--listing-id <LISTING_ID> --language
  // <LANGUAGE> --mode <MODE>".
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < l.def->args.size(); ++i) {
    if (l.def->args[i].required) shown.push_back(i);
  }
  for (std::size_t i : used) {
    if (std::find(shown.begin(), shown.end(), i) == shown.end()) shown.push_back(i);
  }
  for (std::size_t i : shown) {
    s.push(arg_styled(l.def->args[i]));
    s.push(" ");
  }
  if (l.root) s.push("<COMMAND>", Style::Placeholder);
  s.trim_end();
  return s;
}

// An empty list selects the general usage line with "[OPTIONS]"; a filled one selects the line
// that names the options. Callers pass {} when the options already used would not help to explain
// the error.
Styled usage_with_title(const Level& l, const std::vector<std::size_t>& used) {
  Styled s;
  s.push("Usage:", Style::Usage);
  s.push(" ");
  s.push(used.empty() ? help_usage(l) : smart_usage(l, used));
  s.trim_end();
  return s;
}

// The line for the help subcommand has its own builder, because that command has no CommandDef and
// takes words where the others take options.
Styled help_subcommand_usage(std::string_view bin) {
  Styled s;
  s.push("Usage:", Style::Usage);
  s.push(" ");
  s.push(std::string(bin) + " " + std::string(kHelpSubcommand), Style::Literal);
  s.push(" ");
  s.push("[COMMAND]...", Style::Placeholder);
  return s;
}

void push_padding(Styled& out, std::size_t n) { out.push(std::string(n, ' ')); }

// The help text of one row, after the name column (or on the next line when a row of
// the table would not fit).
void push_row_help(Styled& out, std::string_view about, const std::string& notes, bool next_line,
                   std::size_t indent) {
  if (next_line) {
    out.push("\n");
    out.push("  ");
    out.push("        ");
    // The continuation indent must equal the two pieces just pushed, 2 + 8 spaces, so that lines
    // after a break inside the text start below its first line.
    indent = 10;
  }
  std::string text(about);
  if (!notes.empty()) {
    if (!text.empty()) text += ' ';
    text += notes;
  }
  std::string indented;
  for (char c : text) {
    indented += c;
    if (c == '\n') indented += std::string(indent, ' ');
  }
  out.push(indented);
}

// Says whether a row's help should move below its name: the name column must take more than 40 of
// the 100 columns and the help must not fit in the rest. With the 33 columns of "scan" a
// 71-character help stays beside its name although it overruns 67; with the 55 of "create-listing"
// texts over 45 characters move down.
bool row_needs_next_line(std::size_t help_width, std::size_t taken) {
  // Checked first because the sizes are unsigned: with a wider name column the subtraction in the
  // last test would wrap.
  return kTermWidth >= taken &&
         static_cast<float>(taken) / static_cast<float>(kTermWidth) > 0.40f &&
         help_width > kTermWidth - taken;
}

void write_subcommand_rows(Styled& out) {
  std::vector<std::pair<std::string_view, std::string_view>> rows;
  for (const auto& d : subcommand_defs()) rows.emplace_back(d.name, d.about);
  // Help is no entry of subcommand_defs(), so its row is added by hand, after the others.
  rows.emplace_back(kHelpSubcommand, kHelpSubcommandAbout);
  std::size_t longest = 2;
  for (const auto& r : rows) longest = std::max(longest, display_width(r.first));
  bool next_line = false;
  for (const auto& r : rows) {
    // One row that needs the next line switches the whole table, so that rows in one listing look
    // alike. The 4 stands for two spaces before the name and two after the longest one.
    next_line = next_line || row_needs_next_line(display_width(r.second), longest + 4);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i != 0) out.push("\n");
    out.push("  ");
    out.push(rows[i].first, Style::Literal);
    if (!next_line) push_padding(out, longest + 2 - display_width(rows[i].first));
    push_row_help(out, rows[i].second, "", next_line, longest + 4);
  }
}

void write_option_rows(Styled& out, const std::vector<ArgDef>& args) {
  std::size_t longest = 2;
  for (const auto& a : args) longest = std::max(longest, display_width(arg_display(a)));
  bool next_line = false;
  for (const auto& a : args) {
    const std::size_t help_width = display_width(a.help) + display_width(value_notes(a));
    // The 8 is made of two leading spaces, four for the "-h, " column and two after the longest
    // name. The same sum is passed to push_row_help below, so both places must change together.
    next_line = next_line || row_needs_next_line(help_width, longest + 8);
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ArgDef& a = args[i];
    if (i != 0) out.push("\n");
    out.push("  ");
    if (a.short_name != 0) {
      out.push(std::string("-") + a.short_name, Style::Literal);
      out.push(", ");
    } else {
      // Four spaces, as wide as "-h, ", so that long names line up whether or not a short form
      // stands before them.
      out.push("    ");
    }
    out.push(arg_styled(a));
    if (!next_line) push_padding(out, longest + 2 - display_width(arg_display(a)));
    push_row_help(out, a.help, value_notes(a), next_line, longest + 8);
  }
}

// Builds the page for the root or a subcommand from the same Level that errors use. The command
// table appears for the root only.
Styled render_help(const Level& l) {
  Styled out;
  out.push(l.def->about);
  out.push("\n\n");
  out.push("Usage:", Style::Usage);
  out.push(" ");
  out.push(help_usage(l));
  out.push("\n\n");
  if (l.root) {
    out.push("Commands:", Style::Header);
    out.push("\n");
    write_subcommand_rows(out);
    out.push("\n\n");
  }
  out.push("Options:", Style::Header);
  out.push("\n");
  write_option_rows(out, l.def->args);
  // Trims first and then adds one line break, so the page ends the same way whatever the last row
  // held.
  out.trim_end();
  out.push("\n");
  return out;
}

Styled render_help_subcommand_help(std::string_view bin) {
  Styled out;
  out.push(kHelpSubcommandAbout);
  out.push("\n\n");
  out.push(help_subcommand_usage(bin));
  out.push("\n\n");
  out.push("Arguments:", Style::Header);
  out.push("\n  ");
  out.push("[COMMAND]...", Style::Placeholder);
  out.push("  Print help for the subcommand(s)\n");
  return out;
}

// Where a value came from. Defaults are kept apart because used() leaves them out, and usage lines
// and the checks in validate() should see only what the user supplied.
enum class Source { CommandLine, Env, Default };
using Value = std::variant<std::monostate, std::string, std::int64_t, std::uint64_t, bool>;

// One option that was taken. The value is monostate from the moment react() adds the entry until
// convert() returns, and it stays so when the conversion fails or when unknown_long() adds the
// entry as a suggestion.
struct Entry {
  std::size_t arg = 0;
  Source source = Source::CommandLine;
  Value value;
};

// An option written without "=" whose value has not been checked yet. An empty list means that no
// value followed it.
struct Pending {
  std::size_t arg = 0;
  std::vector<std::string> values;
};

// Index of a subcommand word among the eighteen, or 18 for `help`.
std::optional<std::size_t> find_subcommand(std::string_view word) {
  for (std::size_t i = 0; i < kSubcommandNames.size(); ++i) {
    if (kSubcommandNames[i] == word) return i;
  }
  if (word == kHelpSubcommand) return kSubcommandNames.size();
  return std::nullopt;
}

std::vector<std::string_view> all_subcommand_words() {
  std::vector<std::string_view> words(kSubcommandNames.begin(), kSubcommandNames.end());
  words.push_back(kHelpSubcommand);
  return words;
}

struct Found {
  std::size_t index = 0;  // into kSubcommandNames
  std::size_t next = 0;   // first argument after the subcommand word
};

// Parses one level of the command line. Call read() first, then finish(), and use the accessors
// only after that, when defaults are in place. An option goes through pending_ (or straight from
// on_long) into react(), which stores it in entries_. Problems leave by throwing Abort.
class Parser {
 public:
  Parser(const Grammar& grammar, Level level, std::string bin)
      : grammar_(grammar), level_(std::move(level)), bin_(std::move(bin)) {}

  // Reads arguments from `i` on. The root stops at a subcommand word and reports it.
  std::optional<Found> read(std::span<const std::string> args, std::size_t i) {
    bool trailing = false;
    while (i < args.size()) {
      const std::string& arg = args[i++];
      const std::span<const std::string> remaining = args.subspan(i);
      if (!trailing) {
        // A value that is still expected goes before the subcommand check: in "kavrel --otp scan"
        // the word "scan" is the password, and the line then lacks a subcommand.
        if (!awaiting_value_ && level_.root) {
          if (auto index = find_subcommand(arg)) {
            // help_subcommand() doesn't return, so the index 18 does not reach the caller, which
            // would use it to index an 18-entry table.
            if (*index == kSubcommandNames.size()) help_subcommand(remaining);
            return Found{*index, i};
          }
        }
        // After "--" words are no longer read as options, values or subcommands. No command here
        // takes positional arguments, so a word after it ends in no_match().
        if (arg == "--") {
          trailing = true;
          continue;
        }
        if (arg.starts_with("--")) {
          on_long(arg, remaining);
          continue;
        }
        // This stands before the value check, so a separate value can't start with a dash: "--id
        // -5" is an error about "-5", while "--id=-5" reads minus five. A lone "-" is too short
        // for this test and can be a value.
        if (arg.size() > 1 && arg[0] == '-') {
          on_short(arg);
          continue;
        }
        if (awaiting_value_) {
          // The value is stored but not checked yet. Its errors therefore appear when the next
          // option or the end is reached, after an unplaceable word has had its chance to be
          // reported instead.
          pending_->values.push_back(arg);
          awaiting_value_ = false;
          continue;
        }
      }
      resolve_pending_quietly();
      throw no_match(arg, trailing);
    }
    return std::nullopt;
  }

  // After the last argument: the value still open, the environment, the defaults, and
  // the checks of what must be present.
  void finish(bool has_subcommand) {
    resolve_pending();
    if (level_.root && grammar_.otp_env) {
      const std::size_t otp = 0;
      // The variable goes through the same conversion as a typed value, so bytes that are not
      // valid UTF-8 end the parse here too. An empty variable counts as an empty password, not as
      // unset.
      if (!has_entry(otp)) react(otp, {*grammar_.otp_env}, Source::Env);
    }
    for (std::size_t i = 0; i < def().args.size(); ++i) {
      const ArgDef& a = def().args[i];
      if (a.default_value && !has_entry(i)) {
        react(i, {std::string(*a.default_value)}, Source::Default);
      }
    }
    validate(has_subcommand);
  }

  // Null when the option has no entry or holds a value that is not text. The pointer refers into
  // entries_ and is valid only while the parser lives and takes no more options.
  const std::string* text(std::string_view name) const {
    const Entry* e = entry(name);
    return e ? std::get_if<std::string>(&e->value) : nullptr;
  }
  std::optional<std::string> optional_text(std::string_view name) const {
    const std::string* t = text(name);
    return t ? std::optional<std::string>(*t) : std::nullopt;
  }
  std::optional<std::int64_t> integer(std::string_view name) const {
    const Entry* e = entry(name);
    if (!e) return std::nullopt;
    const auto* v = std::get_if<std::int64_t>(&e->value);
    return v ? std::optional<std::int64_t>(*v) : std::nullopt;
  }
  // An absent value reads as 0. Count options in the table have defaults, so after finish() the
  // result is the given or default number.
  std::uint64_t count(std::string_view name) const {
    const Entry* e = entry(name);
    const auto* v = e ? std::get_if<std::uint64_t>(&e->value) : nullptr;
    return v ? *v : 0;
  }
  bool flag_set(std::string_view name) const {
    const Entry* e = entry(name);
    const auto* v = e ? std::get_if<bool>(&e->value) : nullptr;
    return v && *v;
  }

 private:
  const CommandDef& def() const { return *level_.def; }

  std::optional<std::size_t> find_long(std::string_view name) const {
    for (std::size_t i = 0; i < def().args.size(); ++i) {
      if (def().args[i].long_name == name) return i;
    }
    return std::nullopt;
  }

  // Relies on command() adding help as the last option.
  std::size_t help_index() const { return def().args.size() - 1; }

  bool has_entry(std::size_t arg) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.arg == arg; });
  }

  const Entry* entry(std::string_view name) const {
    auto idx = find_long(name);
    if (!idx) return nullptr;
    for (const auto& e : entries_) {
      if (e.arg == *idx) return &e;
    }
    return nullptr;
  }

  // Options given on the command line or through the environment, in order.
  std::vector<std::size_t> used() const {
    std::vector<std::size_t> out;
    for (const auto& e : entries_) {
      if (e.source != Source::Default) out.push_back(e.arg);
    }
    return out;
  }

  void on_long(const std::string& arg, std::span<const std::string> remaining) {
    std::string_view body = std::string_view(arg).substr(2);
    std::string_view name = body;
    std::optional<std::string_view> attached;
    // Splits at the first "=" only, so "--idea=a=b" has the value "a=b". "--idea=" has an attached
    // empty value and is accepted, unlike "--idea" with nothing after it.
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      attached = body.substr(eq + 1);
    }
    std::optional<std::size_t> index;
    // The name may hold arbitrary bytes. Invalid text skips the lookup and is shown with
    // replacement characters in the error.
    if (text::is_valid_utf8(name)) index = find_long(name);
    if (!index) {
      resolve_pending_quietly();
      throw unknown_long(lossy(name), remaining);
    }
    const ArgDef& a = def().args[*index];
    if (a.takes_value()) {
      if (attached) {
        // An attached value is complete, so it is converted at once. react() settles the previous
        // open option first, which keeps errors in the order of the arguments.
        react(*index, {std::string(*attached)}, Source::CommandLine);
        awaiting_value_ = false;
      } else {
        // Must come before pending_ is overwritten, or the previous option would be lost without a
        // check.
        resolve_pending();
        pending_ = Pending{*index, {}};
        awaiting_value_ = true;
      }
      return;
    }
    // Flags and help accept no value. "get-listing --include-assets=yes" gives "unexpected value
    // 'yes' for '--include-assets' found; no more were expected".
    if (attached) {
      std::vector<std::size_t> shown;
      for (const auto& e : entries_) {
        // Required options are skipped because smart_usage() puts them in front anyway. The list
        // is taken before the open option is settled, so that option is not added to it.
        if (e.source != Source::Default && !def().args[e.arg].required) shown.push_back(e.arg);
      }
      shown.push_back(*index);
      resolve_pending_quietly();
      ErrorMessage e;
      e.message = quoted("unexpected value '", lossy(*attached), Style::Invalid, "' for '");
      e.message.push(arg_display(a), Style::Literal);
      e.message.push("' found; no more were expected");
      e.usage = usage_with_title(level_, shown);
      throw error(e);
    }
    // For help this call throws, either the help page or the error of the option still open before
    // it.
    react(*index, {}, Source::CommandLine);
    awaiting_value_ = false;
  }

  // Only -h exists, and only the first character counts: "-hx" prints help and "-x1" is reported
  // as "-x". The caller ensures that at least one byte follows the dash.
  void on_short(const std::string& arg) {
    std::string_view rest = std::string_view(arg).substr(1);
    const text::Decoded first = text::decode_at(rest, 0);
    std::string shown;
    if (!first.valid) {
      shown = "-" + lossy(rest);
    } else if (first.ch == U'h') {
      // This throws in either case, so the error code below is reached only for other characters.
      react(help_index(), {}, Source::CommandLine);
    } else {
      shown = "-" + std::string(rest.substr(0, first.length));
    }
    resolve_pending_quietly();
    ErrorMessage e;
    e.message = quoted("unexpected argument '", shown, Style::Invalid, "' found");
    e.usage = usage_with_title(level_, {});
    throw error(e);
  }

  // Takes the values of one option occurrence (from the command line, the environment or
  // a default): closes the option still waiting for its value first, refuses repeats and
  // converts the value to the option's type.
  void react(std::size_t index, std::vector<std::string> values, Source source) {
    // An error in the earlier option wins over this one, even over help: "scan --kw-limit abc
    // --help" reports the bad number.
    resolve_pending();
    const ArgDef& a = def().args[index];
    // Help leaves the parser like an error does, but with standard output and status 0. Required
    // options are not checked, because finish() is not reached.
    if (a.kind == Kind::Help) throw Abort{make_exit(render_help(level_), true, 0)};
    // Environment and default values come with exactly one element, and flags take none, so only a
    // typed option can lack its value. convert() depends on this check when it reads element 0.
    if (source == Source::CommandLine && a.takes_value() && values.empty()) {
      ErrorMessage e;
      e.message = quoted("a value is required for '", arg_display(a), Style::Invalid,
                         "' but none was supplied");
      throw error(e);
    }
    const auto existing = std::find_if(entries_.begin(), entries_.end(),
                                       [&](const Entry& e) { return e.arg == index; });
    if (existing != entries_.end()) {
      // The earlier entry goes away before the throw. That shows when resolve_pending_quietly()
      // drops this error: the usage line of the error reported instead no longer names the
      // repeated option.
      entries_.erase(existing);
      ErrorMessage e;
      e.message = quoted("the argument '", arg_display(a), Style::Invalid,
                         "' cannot be used multiple times");
      e.usage = usage_with_title(level_, {});
      throw error(e);
    }
    // The entry is added before the conversion, so the option counts as used even if its value is
    // bad. In "scan --kw-limit abc --bogus" the number's error is dropped, and the usage line
    // about "--bogus" still shows "--kw-limit <KW_LIMIT>".
    entries_.push_back(Entry{index, source, std::monostate{}});
    entries_.back().value = convert(a, values);
  }

  // Turns the raw text into the type that the accessor for this kind looks for: int64 for
  // integers, uint64 for counts, bool for flags, text otherwise. A mismatch here would make the
  // accessor see no value.
  Value convert(const ArgDef& a, const std::vector<std::string>& values) const {
    if (a.kind == Kind::Flag) return true;
    const std::string& raw = values.at(0);
    // Checked before the type, so later messages can quote the raw value without replacing bytes.
    if (!text::is_valid_utf8(raw)) {
      ErrorMessage e;
      e.message.push("invalid UTF-8 was detected in one or more arguments");
      e.usage = usage_with_title(level_, {});
      throw error(e);
    }
    auto invalid = [&](std::string_view reason) {
      ErrorMessage e;
      e.message = quoted("invalid value '", raw, Style::Invalid, "' for '");
      e.message.push(arg_display(a), Style::Literal);
      e.message.push("': " + std::string(reason));
      return error(e);
    };
    switch (a.kind) {
      case Kind::Integer:
      case Kind::OptionalInteger: {
        auto v = parse_integer<std::int64_t>(raw);
        if (!v) throw invalid(v.error());
        return *v;
      }
      case Kind::Count: {
        auto v = parse_integer<std::uint64_t>(raw);
        if (!v) throw invalid(v.error());
        return *v;
      }
      default:
        return raw;
    }
  }

  void resolve_pending() {
    if (!pending_) return;
    Pending p = std::move(*pending_);
    // Cleared before react() runs, because react() calls this function again. With the option
    // still pending the two would call each other without end.
    pending_.reset();
    react(p.arg, std::move(p.values), Source::CommandLine);
  }

  // Where the parser meets an argument it cannot place, the error about that argument is
  // the one reported; a problem of the option still open before it is dropped.
  void resolve_pending_quietly() {
    try {
      resolve_pending();
    } catch (const Abort&) {
    }
  }

  // Builds the error for an unknown long option and looks for a hint, first among the options of
  // this level and then, at the root, among those of a subcommand named further on.
  Abort unknown_long(const std::string& name, std::span<const std::string> remaining) {
    std::vector<std::string_view> longs;
    for (const auto& a : def().args) longs.push_back(a.long_name);
    ErrorMessage e;
    const auto candidates = similar(name, longs);
    if (!candidates.empty()) {
      e.similar_arg = "--" + candidates.back();
      const std::size_t index = *find_long(candidates.back());
      // The suggested option is recorded as if it had been used, so the usage line shows it: "scan
      // --lang ja" suggests "--langs" and prints "kavrel scan --langs <LANGS>". The error is
      // thrown right after, so the entry without a value is not read.
      if (!has_entry(index))
        entries_.push_back(Entry{index, Source::CommandLine, std::monostate{}});
    } else if (level_.root) {
      // The option may belong to a subcommand named later on the line.
      std::optional<std::pair<std::size_t, std::string>> best;
      for (const auto& sub : subcommand_defs()) {
        std::vector<std::string_view> sub_longs;
        for (const auto& a : sub.args) sub_longs.push_back(a.long_name);
        const auto c = similar(name, sub_longs);
        if (c.empty()) continue;
        auto at = std::find(remaining.begin(), remaining.end(), sub.name);
        if (at == remaining.end()) continue;
        const auto pos = static_cast<std::size_t>(at - remaining.begin());
        // With several fitting subcommands the one named earliest on the line wins. "kavrel
        // --kw-limt 5 scan" gets the tip "'scan --kw-limit' exists".
        if (!best || pos < best->first) {
          best = {pos, std::string(sub.name) + " --" + c.back()};
        }
      }
      if (best) {
        Styled tip;
        tip.push("'");
        tip.push(best->second, Style::Valid);
        tip.push("' exists");
        e.tips = std::vector<Styled>{tip};
      }
    }
    e.message = quoted("unexpected argument '", "--" + name, Style::Invalid, "' found");
    e.usage = usage_with_title(level_, used());
    return error(e);
  }

  // The error for a word that has no place. Inside a subcommand it is simply unexpected; at the
  // root it is taken for a mistyped subcommand, unless it is a correct one placed after "--".
  Abort no_match(const std::string& arg, bool trailing) const {
    const std::string shown = lossy(arg);
    ErrorMessage e;
    e.usage = usage_with_title(level_, {});
    if (!level_.root) {
      e.message = quoted("unexpected argument '", shown, Style::Invalid, "' found");
      return error(e);
    }
    if (trailing && find_subcommand(arg)) {
      e.message = quoted("unexpected argument '", shown, Style::Invalid, "' found");
      Styled tip = quoted("subcommand '", shown, Style::Valid, "' exists; to use it, remove the '");
      tip.push("--", Style::Invalid);
      tip.push("' before it");
      e.tips = std::vector<Styled>{tip};
      return error(e);
    }
    e.message = quoted("unrecognized subcommand '", shown, Style::Invalid, "'");
    e.similar_subcommands = similar(shown, all_subcommand_words());
    if (!e.similar_subcommands.empty()) e.tips = std::vector<Styled>{};
    return error(e);
  }

  // Handles "kavrel help ...". The first word picks the page and a second word is an error, since
  // subcommands have none of their own. Options get no special reading here: "help --help" reports
  // '--help' as an unrecognized subcommand.
  [[noreturn]] void help_subcommand(std::span<const std::string> words) const {
    // 0..17: a subcommand, 18: the help subcommand itself, nullopt: the root.
    std::optional<std::size_t> current;
    for (const std::string& word : words) {
      // Prepared before the word is known to be wrong; for a good first word it is discarded. The
      // branches differ only in the usage line, which belongs to the command reached so far.
      ErrorMessage e;
      e.message = quoted("unrecognized subcommand '", lossy(word), Style::Invalid, "'");
      if (!current) {
        if (auto index = find_subcommand(word)) {
          current = index;
          continue;
        }
        e.usage = usage_with_title(level_, {});
      } else if (*current < kSubcommandNames.size()) {
        const CommandDef& sub = subcommand_defs()[*current];
        e.usage = usage_with_title(Level{&sub, false, bin_ + " " + std::string(sub.name)}, {});
      } else {
        e.usage = help_subcommand_usage(bin_);
        e.help_hint = false;
      }
      throw error(e);
    }
    Styled help;
    if (!current) {
      help = render_help(level_);
    } else if (*current < kSubcommandNames.size()) {
      const CommandDef& sub = subcommand_defs()[*current];
      help = render_help(Level{&sub, false, bin_ + " " + std::string(sub.name)});
    } else {
      help = render_help_subcommand_help(bin_);
    }
    throw Abort{make_exit(help, true, 0)};
  }

  void validate(bool has_subcommand) {
    if (level_.root) {
      if (has_subcommand) return;
      // With no arguments at all the help page is printed, but as a failure: standard error and
      // status 2. A password from the environment counts as used, so with it set the same call
      // gives the missing-subcommand error.
      if (used().empty()) throw Abort{make_exit(render_help(level_), false, 2)};
      ErrorMessage e;
      e.message =
          quoted("'", bin_, Style::Invalid, "' requires a subcommand but one was not provided");
      e.message.push("\n  [subcommands: ");
      const auto words = all_subcommand_words();
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (i != 0) e.message.push(", ");
        e.message.push(words[i], Style::Valid);
      }
      e.message.push("]");
      e.usage = usage_with_title(level_, {});
      throw error(e);
    }
    // Only supplied options satisfy a requirement. Since value() marks an option as required just
    // when it has no default, no default could hide a missing one here.
    const std::vector<std::size_t> present = used();
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < def().args.size(); ++i) {
      if (def().args[i].required && std::find(present.begin(), present.end(), i) == present.end()) {
        missing.push_back(i);
      }
    }
    if (missing.empty()) return;
    ErrorMessage e;
    e.message.push("the following required arguments were not provided:");
    for (std::size_t i : missing) {
      e.message.push("\n  ");
      e.message.push(arg_display(def().args[i]), Style::Valid);
    }
    std::vector<std::size_t> shown = present;
    // The missing options are added so that the list is not empty, which would select the general
    // usage line. smart_usage() puts the required ones first whatever their order here.
    shown.insert(shown.end(), missing.begin(), missing.end());
    e.usage = usage_with_title(level_, shown);
    throw error(e);
  }

  // Held by reference, so the grammar must outlive the parser.
  const Grammar& grammar_;
  Level level_;
  std::string bin_;
  std::vector<Entry> entries_;  // in the order the options were taken
  std::optional<Pending> pending_;
  // True between an option without "=" and the word after it. pending_ stays set longer, until the
  // next option or the end, so the two can't be merged.
  bool awaiting_value_ = false;
};

// The name usage lines and messages show: the last component of the program path.
std::string program_name(std::span<const std::string> args) {
  if (args.empty()) return std::string(kRootName);
  std::string_view p = args[0];
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  std::string_view base = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (base.empty() || base == "." || base == ".." || !text::is_valid_utf8(base)) {
    return std::string(kRootName);
  }
  return std::string(base);
}

// Turns the parsed options into the command's own type. Call it after finish(), which has by then
// rejected missing required options and filled in defaults, so the value_or fallbacks only satisfy
// the types. The fields are set by position and must follow the order of each struct.
Commands build_command(std::size_t index, const Parser& p) {
  auto req_int = [&](std::string_view n) { return p.integer(n).value_or(0); };
  auto req_text = [&](std::string_view n) { return p.optional_text(n).value_or(""); };
  switch (index) {
    case 0:
      return Scan{req_text("idea"),    p.integer("listing-id"),     req_text("langs"),
                  p.count("kw-limit"), p.optional_text("keywords"), p.integer("project-id")};
    case 1:
      return Rescan{req_int("scan-id")};
    case 2:
      return ListScans{p.integer("project-id"), p.count("limit")};
    case 3:
      return ShowScan{req_int("scan-id")};
    case 4:
      return TestAi{};
    case 5:
      return ListProjects{};
    case 6:
      return CreateProject{req_text("name")};
    case 7:
      return DeleteProject{req_int("id")};
    case 8:
      return ListListings{p.integer("project-id")};
    case 9:
      return GetListing{req_int("id"), p.optional_text("export-screenshots"), req_text("size"),
                        p.flag_set("include-assets")};
    case 10:
      return UpdateListing{req_int("id"),
                           p.optional_text("app-name"),
                           p.optional_text("subtitle"),
                           p.optional_text("keywords"),
                           p.optional_text("promotional-text"),
                           p.optional_text("description"),
                           p.optional_text("whats-new"),
                           p.optional_text("short-description"),
                           p.optional_text("screenshots-json")};
    case 11:
      return DeleteListing{req_int("id")};
    case 12:
      return CreateListing{req_text("app-idea"),
                           req_text("app-url"),
                           req_text("brand-name"),
                           req_text("store"),
                           req_text("language"),
                           req_int("project-id"),
                           req_int("screenshot-project-id"),
                           p.optional_text("keywords")};
    case 13:
      return Publish{req_int("listing-id"), p.optional_text("languages"),
                     p.flag_set("no-screenshots")};
    case 14:
      return Expand{req_int("listing-id"), req_text("language"), req_text("mode")};
    case 15:
      return RefreshScores{req_int("listing-id")};
    case 16:
      return ListScreenshots{};
    // Index 17, the last one. No other number gets here, as the index comes from find_subcommand()
    // and 18 has been handled in read().
    default:
      return GetScreenshot{req_int("id")};
  }
}

// A write may take only part of the text, for example on a pipe, so the loop goes on with the
// rest. A call interrupted by a signal is repeated.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;  // a closed stream: nothing more to say
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Tells an unset variable from an empty one. The view points into the environment, so copy it if
// it must be kept, as build_grammar() does.
std::optional<std::string_view> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string_view(v);
}

// Colour on a terminal unless NO_COLOR or CLICOLOR=0 says otherwise; CLICOLOR_FORCE turns it
// on everywhere.
bool use_colour(int fd) {
  if (auto v = env_value("NO_COLOR"); v && !v->empty()) return false;
  if (auto v = env_value("CLICOLOR_FORCE"); v && *v != "0") return true;
  const auto clicolor = env_value("CLICOLOR");
  if (clicolor && *clicolor == "0") return false;
  const auto term = env_value("TERM");
  const bool term_ok = term && *term != "dumb";
  // A terminal with TERM unset or "dumb" still gets colour when CLICOLOR or CI is set.
  return ::isatty(fd) == 1 && (term_ok || clicolor.has_value() || env_value("CI").has_value());
}

}  // namespace

std::span<const std::string_view> subcommand_names() { return kSubcommandNames; }

// The environment is read here and carried in the Grammar, so parse_arguments() depends on its
// parameters alone and gives the same result for the same input.
Grammar build_grammar() {
  Grammar g;
  if (auto v = env_value("KAVREL_OTP")) g.otp_env = std::string(*v);
  return g;
}

// Runs one parser for the root and a second one for the subcommand's arguments. The result is
// either a full command or the text and status to exit with; nothing is printed and the process
// goes on.
ParseOutcome parse_arguments(const Grammar& grammar, std::span<const std::string> args) {
  try {
    const std::string bin = program_name(args);
    Parser root(grammar, Level{&root_def(), true, bin}, bin);
    // Starts at 1 to skip the program path. With an empty list the loop in read() does not run,
    // and finish() then deals with the missing subcommand.
    const std::optional<Found> found = root.read(args, 1);
    std::optional<Commands> command;
    if (found) {
      const CommandDef& sub = subcommand_defs()[found->index];
      Parser parser(grammar, Level{&sub, false, bin + " " + std::string(sub.name)}, bin);
      parser.read(args, found->next);
      // The subcommand is finished before the root, so its errors and its help win over a problem
      // with a root option given earlier on the line. The argument false has no effect here, as
      // only the root looks at it.
      parser.finish(false);
      command = build_command(found->index, parser);
    }
    // Throws when no subcommand was found. This is what makes the dereference of command in the
    // next line valid.
    root.finish(found.has_value());
    return Cli{root.optional_text("otp"), std::move(*command)};
  } catch (Abort& abort) {
    return std::move(abort.exit);
  }
}

// Returns only for a complete command. Help and errors are written to their stream and end the
// process here, so callers need no failure path.
Cli parse_command_line(std::span<const std::string> args) {
  ParseOutcome outcome = parse_arguments(build_grammar(), args);
  if (auto* cli = std::get_if<Cli>(&outcome)) return std::move(*cli);
  const ParseExit& exit = std::get<ParseExit>(outcome);
  const int fd = exit.to_stdout ? STDOUT_FILENO : STDERR_FILENO;
  // Colour is decided per stream, so errors can be coloured on a terminal while standard output
  // goes to a file.
  write_all(fd, use_colour(fd) ? exit.ansi : exit.plain);
  std::exit(exit.status);
}

}  // namespace kavrel::cli
