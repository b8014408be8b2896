/*
 * Turns comma-separated text into level rules and decides whether an event passes them. parse
 * collects the directives, sorts them longest target first and records the highest level among
 * them and the default. enabled depends on both results: it rejects by that highest level first,
 * then lets the first matching directive decide. from_env_value falls back to the default filter
 * when the text is null, not UTF-8 or refused by parse.
 */
#include "logging/filter.h"

#include <algorithm>
#include <cctype>

#include "text/text.h"

namespace kavrel::logging {

namespace {

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<int> parse_level(std::string_view word) {
  std::string lower;
  // tolower is undefined for negative values, which a plain char may hold for non-ASCII bytes,
  // hence the unsigned cast.
  for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "off") return 0;
  if (lower == "error") return static_cast<int>(Level::Error);
  if (lower == "warn") return static_cast<int>(Level::Warn);
  if (lower == "info") return static_cast<int>(Level::Info);
  if (lower == "debug") return static_cast<int>(Level::Debug);
  if (lower == "trace") return static_cast<int>(Level::Trace);
  return std::nullopt;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  for (char c : target) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isspace(u) || std::iscntrl(u)) return false;
    if (c == '[' || c == ']' || c == '{' || c == '}' || c == '"' || c == '=' || c == ',')
      return false;
  }
  return true;
}

}  // namespace

bool target_matches(std::string_view target, std::string_view prefix) {
  if (!target.starts_with(prefix)) return false;
  // Looking at what follows the prefix keeps matches on whole path segments: for "kavrel::db", the
  // target "kavrel::db::pool" leaves "::pool" and matches, while "kavrel::dbx" leaves "x" and does
  // not.
  std::string_view rest = target.substr(prefix.size());
  return rest.empty() || rest.starts_with("::");
}

std::optional<Filter> Filter::parse(std::string_view value) {
  Filter filter;
  bool any = false;
  std::size_t start = 0;
  // The bound includes value.size(), so empty text or a trailing comma gives one last empty piece,
  // which is skipped; start then moves past the end and the loop stops.
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    std::string_view directive = trim_ascii(value.substr(start, comma - start));
    start = comma + 1;
    if (directive.empty()) continue;
    std::size_t eq = directive.find('=');
    if (eq == std::string_view::npos) {
      auto level = parse_level(directive);
      if (!level) return std::nullopt;
      filter.default_max_ = *level;
    } else {
      std::string_view target = trim_ascii(directive.substr(0, eq));
      auto level = parse_level(trim_ascii(directive.substr(eq + 1)));
      if (!valid_target(target) || !level) return std::nullopt;
      // A later directive for the same target replaces the earlier one.
      std::erase_if(filter.directives_, [&](const Directive& d) { return d.target == target; });
      filter.directives_.push_back(Directive{std::string(target), *level});
    }
    any = true;
  }
  if (!any) return std::nullopt;
  // Length is enough to rank by specificity: two different targets that match the same event are
  // prefixes of one another, so the longer one is the narrower.
  std::stable_sort(
      filter.directives_.begin(), filter.directives_.end(),
      [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  filter.overall_max_ = filter.default_max_;
  for (const auto& d : filter.directives_)
    filter.overall_max_ = std::max(filter.overall_max_, d.max);
  return filter;
}

const Filter& Filter::default_filter() {
  // The dereference requires kDefaultFilter to parse; keep that constant well formed when changing
  // it.
  static const Filter filter = *parse(kDefaultFilter);
  return filter;
}

Filter Filter::from_env_value(const char* value) {
  if (value == nullptr) return default_filter();
  std::string_view text(value);
  if (!text::is_valid_utf8(text)) return default_filter();
  auto parsed = parse(text);
  return parsed ? *parsed : default_filter();
}

bool Filter::enabled(Level level, std::string_view target) const {
  const int wanted = static_cast<int>(level);
  if (wanted > overall_max_) return false;
  for (const auto& d : directives_) {
    // The first match is final even when it is stricter than the default: with
    // "info,kavrel::db=error", an Info event of kavrel::db fails 3 <= 1 and never reaches the
    // default.
    if (target_matches(target, d.target)) return wanted <= d.max;
  }
  return wanted <= default_max_;
}

}  // namespace kavrel::logging
