// Help pages and usage lines.
#include "cli/help.h"

#include <algorithm>
#include <utility>

#include "text/text.h"

namespace kavrel::cli {
namespace {

// Turns command definitions into help pages and usage lines. The builders append styled spans to a
// Styled value, and the styles stay apart from the text until plain() or ansi() flattens them, so
// both forms carry the same characters. render_help joins the about text, a usage line and tables
// whose column width is measured over all rows before the first is written. arg_styled gives the
// one spelling of an option that usage lines, table rows and width measurement share. No state is
// kept between calls, but a Level must hold a non-null def.
constexpr std::size_t kTermWidth = 100;

// An empty result means the style needs no codes; ansi() relies on this to leave out the reset as
// well.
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

// Padding and the wrap decision both use this measure; a different count in one of them would
// break the alignment.
std::size_t display_width(std::string_view s) { return text::char_count(s); }

// A default shown in help: as is, or quoted when it holds white space.
std::string quote_if_spaced(std::string_view v) {
  bool spaced = false;
  // White space is tested on decoded characters, so spaces outside ASCII also cause quoting.
  for (char32_t c : text::to_utf32(v)) spaced = spaced || text::is_white_space(c);
  if (!spaced) return std::string(v);
  std::string out = "\"";
  // Escaping can go byte by byte because UTF-8 never uses ASCII values inside a longer sequence.
  // The value a "b" comes out as "a \"b\"", while a value without white space keeps its quotes and
  // backslashes untouched.
  for (char c : v) {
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

// Help alone does not earn the [OPTIONS] tag, and required options are spelled out in the usage
// line instead.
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
  // Required options come first in declaration order, then the used ones in the order given, each
  // shown once. With options 0 and 2 required and used = {2, 1, 1}, the line shows 0, 2, 1. The
  // entries of used must be valid indices into def->args.
  Styled s;
  s.push(l.usage_name, Style::Literal);
  s.push(" ");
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

void push_padding(Styled& out, std::size_t n) { out.push(std::string(n, ' ')); }

// The help text of one row, after the name column (or on the next line when a row of
// the table would not fit).
void push_row_help(Styled& out, std::string_view about, const std::string& notes, bool next_line,
                   std::size_t indent) {
  if (next_line) {
    out.push("\n");
    out.push("  ");
    out.push("        ");
    // Two plus eight spaces were just written, so continuation lines must now align at column 10
    // instead of the caller's column.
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
    // A line break inside the help text is followed by the indent, which keeps later lines under
    // the first one.
    if (c == '\n') indented += std::string(indent, ' ');
  }
  out.push(indented);
}

// Help moves below the name when the name column takes more than 40% of the width and the help
// does not fit in the rest. With taken = 45, a help width of 56 moves and 55 stays; with taken =
// 40 nothing moves. The first test also keeps the unsigned subtraction from wrapping.
bool row_needs_next_line(std::size_t help_width, std::size_t taken) {
  return kTermWidth >= taken &&
         static_cast<float>(taken) / static_cast<float>(kTermWidth) > 0.40f &&
         help_width > kTermWidth - taken;
}

void write_subcommand_rows(Styled& out) {
  std::vector<std::pair<std::string_view, std::string_view>> rows;
  for (const Subcommand& s : subcommand_table()) rows.emplace_back(s.def.name, s.def.about);
  // The help entry is not taken from the table, so it is added by hand as the last row, before
  // widths are measured.
  rows.emplace_back(kHelpSubcommand, kHelpSubcommandAbout);
  std::size_t longest = 2;
  for (const auto& r : rows) longest = std::max(longest, display_width(r.first));
  bool next_line = false;
  for (const auto& r : rows) {
    // One row that does not fit switches the whole table, so that rows never mix the two layouts.
    next_line = next_line || row_needs_next_line(display_width(r.second), longest + 4);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i != 0) out.push("\n");
    out.push("  ");
    out.push(rows[i].first, Style::Literal);
    // Cannot wrap below zero, since longest is the maximum over these same rows. The 4 in longest
    // + 4 is the two-space margin plus this two-space gap.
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
    // The 8 is the two-space margin, four columns for the short name and the two-space gap.
    next_line = next_line || row_needs_next_line(help_width, longest + 8);
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ArgDef& a = args[i];
    if (i != 0) out.push("\n");
    out.push("  ");
    // Zero means no short name. Both branches fill four columns, "-x, " or four spaces, so the
    // long names line up.
    if (a.short_name != 0) {
      out.push(std::string("-") + a.short_name, Style::Literal);
      out.push(", ");
    } else {
      out.push("    ");
    }
    out.push(arg_styled(a));
    if (!next_line) push_padding(out, longest + 2 - display_width(arg_display(a)));
    push_row_help(out, a.help, value_notes(a), next_line, longest + 8);
  }
}

}  // namespace

// ---- Styled text ----------------------------------------------------------------------

Styled& Styled::push(std::string_view text, Style style) {
  // Empty text adds no span, so callers can push optional pieces without checking them.
  if (!text.empty()) spans_.push_back({style, std::string(text)});
  return *this;
}

Styled& Styled::push(const Styled& other) {
  spans_.insert(spans_.end(), other.spans_.begin(), other.spans_.end());
  return *this;
}

std::string Styled::plain() const {
  std::string out;
  for (const auto& p : spans_) out += p.text;
  return out;
}

std::string Styled::ansi() const {
  std::string out;
  for (const auto& p : spans_) {
    std::string_view codes = style_codes(p.style);
    out += codes;
    out += p.text;
    // Each coloured span is closed at once, so its style cannot run into the next span or the
    // terminal's later output.
    if (!codes.empty()) out += "\x1b[0m";
  }
  return out;
}

// Works backwards across spans: one that becomes empty is removed and the one before it is trimmed
// too, until some text remains. Spans "a", " ", "\n" end up as just "a".
void Styled::trim_end() {
  while (!spans_.empty()) {
    std::string& t = spans_.back().text;
    std::string_view trimmed = text::trim_end(t);
    t.resize(trimmed.size());
    if (!t.empty()) break;
    spans_.pop_back();
  }
}

Styled quoted(std::string_view before, std::string_view value, Style style,
              std::string_view after) {
  Styled s;
  s.push(before);
  s.push(value, style);
  s.push(after);
  return s;
}

// ---- Usage lines and help pages -------------------------------------------------------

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

Styled usage_with_title(const Level& l, const std::vector<std::size_t>& used) {
  Styled s;
  s.push("Usage:", Style::Usage);
  s.push(" ");
  // An empty used list selects the summarised form with [OPTIONS]; otherwise the options
  // themselves are listed.
  s.push(used.empty() ? help_usage(l) : smart_usage(l, used));
  s.trim_end();
  return s;
}

Styled help_subcommand_usage(std::string_view bin) {
  Styled s;
  s.push("Usage:", Style::Usage);
  s.push(" ");
  s.push(std::string(bin) + " " + std::string(kHelpSubcommand), Style::Literal);
  s.push(" ");
  s.push("[COMMAND]...", Style::Placeholder);
  return s;
}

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
  // Trimming first and then adding one line break makes the page end in exactly one, even when the
  // last row has no help text and ends in padding.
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

}  // namespace kavrel::cli
