// The command-line parser: reads the process arguments against the subcommand table into a
// `Cli`, or ends with help or an argument error.
//
// Error texts follow the conventions of the widely used clap-style parsers: errors start
// with "error: ", then maybe a tip, the usage line and a pointer to --help. The precedence
// of errors follows the order in which arguments are read: an option's value is checked
// when the next option (or the end) is reached.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "cli/grammar.h"
#include "cli/help.h"
#include "cli/subcommands.h"
#include "cli/suggest.h"
#include "text/text.h"

namespace kavrel::cli {
namespace {

std::string lossy(std::string_view bytes) { return text::from_utf8_lossy(bytes); }

// ---- Numbers --------------------------------------------------------------------------

// Decimal integers: an optional sign ('-' only for signed types), then digits only.
template <class T>
std::expected<T, std::string_view> parse_integer(std::string_view s) {
  constexpr bool kSigned = std::is_signed_v<T>;
  if (s.empty()) return std::unexpected("cannot parse integer from empty string");
  constexpr std::string_view kInvalid = "invalid digit found in string";
  // A lone sign would leave no digits, and the loop below would return 0 for it.
  if ((s[0] == '+' || s[0] == '-') && s.size() == 1) return std::unexpected(kInvalid);
  bool positive = true;
  std::string_view digits = s;
  if (s[0] == '+') {
    // For unsigned types a '-' is not stripped, so "-5" fails in the loop as an invalid digit
    // rather than as too small.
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
      // The check comes before the value is used: for a signed 64-bit "9223372036854775808" the
      // first 18 digits and the tenfold step fit, and adding the final 8 overflows. The first
      // problem met from the left decides the message.
      if (__builtin_mul_overflow(result, T{10}, &result) ||
          __builtin_add_overflow(result, d, &result)) {
        return std::unexpected("number too large to fit in target type");
      }
    } else {
      // Negative numbers are built downward from 0, because the smallest value,
      // -9223372036854775808 for 64 bits, has no positive counterpart that could be negated at the
      // end.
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

// Both renderings are made here, since which of them is printed is settled only when
// parse_command_line knows the stream.
ParseExit make_exit(const Styled& text, bool to_stdout, int status) {
  return ParseExit{text.plain(), text.ansi(), to_stdout, status};
}

// The parts of an error message, filled in by whoever finds the problem. error() fixes their order
// and spacing, so callers put no blank lines around them.
struct ParseError {
  Styled message;
  std::vector<std::string> similar_subcommands;
  std::optional<std::string> similar_arg;
  std::optional<std::vector<Styled>> tips;
  std::optional<Styled> usage;
  bool help_hint = true;
};

// One name gives "a similar subcommand exists: 'x'", several give "some similar subcommands exist:
// 'x', 'y'". `names` must not be empty, or the tip ends after the colon.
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

// Builds the Abort but does not throw it; the caller writes `throw error(e)`. The result goes to
// standard error with status 2.
Abort error(const ParseError& e) {
  Styled out;
  out.push("error:", Style::Error);
  out.push(" ");
  out.push(e.message);
  bool suggested = false;
  if (!e.similar_subcommands.empty()) {
    out.push("\n");
    if (!suggested) out.push("\n");
    suggested = true;
    write_similar(out, "subcommand", e.similar_subcommands);
  }
  if (e.similar_arg) {
    out.push("\n");
    // Only the first suggestion gets this second newline: it makes the blank line between message
    // and tips, while further tips follow on the next line.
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

// Where a value came from matters after it is stored: used() leaves out defaults, so they neither
// satisfy a required option nor show up in usage lines.
enum class Source { CommandLine, Env, Default };

struct Entry {
  std::size_t arg = 0;
  Source source = Source::CommandLine;
  ArgValue value;
};

// An option that takes a value but had none attached with '='. It holds at most one value, as
// read() stops waiting after the first, and becomes an Entry only when resolve_pending hands it to
// react().
struct Pending {
  std::size_t arg = 0;
  std::vector<std::string> values;
};

// The row of a subcommand word in the table, or one past the last row for `help`.
std::optional<std::size_t> find_subcommand(std::string_view word) {
  const auto table = subcommand_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].def.name == word) return i;
  }
  // This index is no row of the table, so a caller must compare it with the table's size before
  // using it as one.
  if (word == kHelpSubcommand) return subcommand_table().size();
  return std::nullopt;
}

std::vector<std::string_view> all_subcommand_words() {
  std::vector<std::string_view> words(subcommand_names().begin(), subcommand_names().end());
  words.push_back(kHelpSubcommand);
  return words;
}

struct Found {
  std::size_t index = 0;  // the subcommand's row in the table
  std::size_t next = 0;   // first argument after the subcommand word
};

// Reads one level of the command line: parse_arguments makes one for the root and a second for the
// subcommand. The calls go read(), finish(), values(). Errors and help leave any of the first two
// as a thrown Abort.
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
        // While an option waits for its value the next word belongs to it, even if it names a
        // subcommand: in `--otp publish` the word is the code.
        if (!awaiting_value_ && level_.root) {
          if (auto index = find_subcommand(arg)) {
            // Does not return, so an index handed out in Found is a real row of the table.
            if (*index == subcommand_table().size()) help_subcommand(remaining);
            return Found{*index, i};
          }
        }
        // Ends option reading, also for an option still waiting: `--otp -- 5` does not give it the
        // 5. Neither level takes free-standing arguments, so anything after the "--" ends in
        // no_match.
        if (arg == "--") {
          trailing = true;
          continue;
        }
        if (arg.starts_with("--")) {
          on_long(arg, remaining);
          continue;
        }
        // A lone "-" falls through and can be a value. A longer word with a dash is read as an
        // option even where a value is awaited, so a negative number has to be attached, as in
        // `--name=-5`.
        if (arg.size() > 1 && arg[0] == '-') {
          on_short(arg);
          continue;
        }
        if (awaiting_value_) {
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
    // Must come first: the last option's value may still be open, and until it is an entry the
    // has_entry checks below would let the environment or a default take its place.
    resolve_pending();
    if (level_.root && grammar_.otp_env) {
      // Relies on the one-time password being the first option in the root's table; reordering
      // that table needs a change here.
      const std::size_t otp = 0;
      if (!has_entry(otp)) react(otp, {*grammar_.otp_env}, Source::Env);
    }
    for (std::size_t i = 0; i < def().args.size(); ++i) {
      const ArgDef& a = def().args[i];
      // Runs after the environment, which gives the precedence command line, environment, default.
      // A default goes through the same conversion as typed text, so it has to be valid for its
      // option's type.
      if (a.default_value && !has_entry(i)) {
        react(i, {std::string(*a.default_value)}, Source::Default);
      }
    }
    validate(has_subcommand);
  }

  // The values taken, by option name (after finish: defaults included).
  ParsedArgs values() const {
    ParsedArgs out;
    for (const Entry& e : entries_) out.set(def().args[e.arg].long_name, e.value);
    return out;
  }

 private:
  const CommandDef& def() const { return *level_.def; }

  std::optional<std::size_t> find_long(std::string_view name) const {
    for (std::size_t i = 0; i < def().args.size(); ++i) {
      if (def().args[i].long_name == name) return i;
    }
    return std::nullopt;
  }

  // Relies on help being the last option of each command; an empty option list would make the
  // subtraction wrap around.
  std::size_t help_index() const { return def().args.size() - 1; }

  bool has_entry(std::size_t arg) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.arg == arg; });
  }

  // Options given on the command line or through the environment, in order.
  std::vector<std::size_t> used() const {
    std::vector<std::size_t> out;
    for (const auto& e : entries_) {
      if (e.source != Source::Default) out.push_back(e.arg);
    }
    return out;
  }

  // Splits at the first '=' only, so `--otp=a=b` has the value "a=b", and `--otp=` has an empty
  // value, which is not the same as a missing one.
  void on_long(const std::string& arg, std::span<const std::string> remaining) {
    std::string_view body = std::string_view(arg).substr(2);
    std::string_view name = body;
    std::optional<std::string_view> attached;
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      attached = body.substr(eq + 1);
    }
    std::optional<std::size_t> index;
    if (text::is_valid_utf8(name)) index = find_long(name);
    if (!index) {
      resolve_pending_quietly();
      throw unknown_long(lossy(name), remaining);
    }
    const ArgDef& a = def().args[*index];
    if (a.takes_value()) {
      if (attached) {
        react(*index, {std::string(*attached)}, Source::CommandLine);
        awaiting_value_ = false;
      } else {
        // The option before has to be closed before pending_ is overwritten. If that one never got
        // a value, this is where its error is raised.
        resolve_pending();
        pending_ = Pending{*index, {}};
        awaiting_value_ = true;
      }
      return;
    }
    // A flag given a value. The usage line shows the optional options taken so far and this one;
    // they are collected before the open option is resolved, so that one is not among them.
    if (attached) {
      std::vector<std::size_t> shown;
      for (const auto& e : entries_) {
        if (e.source != Source::Default && !def().args[e.arg].required) shown.push_back(e.arg);
      }
      shown.push_back(*index);
      resolve_pending_quietly();
      ParseError e;
      e.message = quoted("unexpected value '", lossy(*attached), Style::Invalid, "' for '");
      e.message.push(arg_display(a), Style::Literal);
      e.message.push("' found; no more were expected");
      e.usage = usage_with_title(level_, shown);
      throw error(e);
    }
    react(*index, {}, Source::CommandLine);
    awaiting_value_ = false;
  }

  void on_short(const std::string& arg) {
    std::string_view rest = std::string_view(arg).substr(1);
    // Decodes a whole character, so the message does not cut a multi-byte one in the middle.
    const text::Decoded first = text::decode_at(rest, 0);
    std::string shown;
    // Only the first character counts: "-hx" gives help like "-h", and "-xyz" is reported as "-x".
    // Undecodable bytes are shown in full with replacements.
    if (!first.valid) {
      shown = "-" + lossy(rest);
    } else if (first.ch == U'h') {
      // react() throws for help, so the error below is reached only for other letters.
      react(help_index(), {}, Source::CommandLine);
    } else {
      shown = "-" + std::string(rest.substr(0, first.length));
    }
    resolve_pending_quietly();
    ParseError e;
    e.message = quoted("unexpected argument '", shown, Style::Invalid, "' found");
    e.usage = usage_with_title(level_, {});
    throw error(e);
  }

  // Takes the values of one option occurrence (from the command line, the environment or
  // a default): closes the option still waiting for its value first, refuses repeats and
  // converts the value to the option's type.
  void react(std::size_t index, std::vector<std::string> values, Source source) {
    // Comes before the help check, so an option left without its value is reported even when
    // `--help` or `-h` follows it.
    resolve_pending();
    const ArgDef& a = def().args[index];
    if (a.kind == Kind::Help) throw Abort{make_exit(render_help(level_), true, 0)};
    // An empty list means the option was the last argument or was followed by another option. An
    // attached empty value arrives as one empty string and passes.
    if (source == Source::CommandLine && a.takes_value() && values.empty()) {
      ParseError e;
      e.message = quoted("a value is required for '", arg_display(a), Style::Invalid,
                         "' but none was supplied");
      throw error(e);
    }
    const auto existing = std::find_if(entries_.begin(), entries_.end(),
                                       [&](const Entry& e) { return e.arg == index; });
    if (existing != entries_.end()) {
      // The earlier entry goes too. This shows only when resolve_pending_quietly drops the error:
      // the option is then no longer in used() for the usage line.
      entries_.erase(existing);
      ParseError e;
      e.message = quoted("the argument '", arg_display(a), Style::Invalid,
                         "' cannot be used multiple times");
      e.usage = usage_with_title(level_, {});
      throw error(e);
    }
    // Stored before the conversion, so an option with a bad value still counts in used() if its
    // error is dropped by resolve_pending_quietly.
    entries_.push_back(Entry{index, source, std::monostate{}});
    entries_.back().value = convert(a, values);
  }

  ArgValue convert(const ArgDef& a, const std::vector<std::string>& values) const {
    if (a.kind == Kind::Flag) return true;
    // Every caller path brings one value here: react() has refused empty lists from the command
    // line, and the environment and defaults pass one string.
    const std::string& raw = values.at(0);
    // Checked before the switch so that texts stored in an entry are valid UTF-8, and `raw` can be
    // quoted in the message below as it is.
    if (!text::is_valid_utf8(raw)) {
      ParseError e;
      e.message.push("invalid UTF-8 was detected in one or more arguments");
      e.usage = usage_with_title(level_, {});
      throw error(e);
    }
    auto invalid = [&](std::string_view reason) {
      ParseError e;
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
      // Counts are unsigned, so "-1" is refused here while the integer kinds above accept it.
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
    // Cleared before react() is called, because react() calls back into this method; with pending_
    // still set the two would never end.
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

  // Looks for a similar option at this level first, and at the root also among the options of
  // subcommands named later on the line. It only builds the error; the caller throws it.
  Abort unknown_long(const std::string& name, std::span<const std::string> remaining) {
    std::vector<std::string_view> longs;
    for (const auto& a : def().args) longs.push_back(a.long_name);
    ParseError e;
    const auto candidates = similar(name, longs);
    if (!candidates.empty()) {
      e.similar_arg = "--" + candidates.back();
      // Dereferenced without a check, which relies on similar() returning only names from the list
      // it was given.
      const std::size_t index = *find_long(candidates.back());
      // The suggested option is entered as if it had been given, so that used() puts it into the
      // usage line. Its empty value is never read, because the caller throws right after.
      if (!has_entry(index))
        entries_.push_back(Entry{index, Source::CommandLine, std::monostate{}});
    } else if (level_.root) {
      // The option may belong to a subcommand named later on the line.
      std::optional<std::pair<std::size_t, std::string>> best;
      for (const Subcommand& row : subcommand_table()) {
        const CommandDef& sub = row.def;
        std::vector<std::string_view> sub_longs;
        for (const auto& a : sub.args) sub_longs.push_back(a.long_name);
        const auto c = similar(name, sub_longs);
        if (c.empty()) continue;
        // Only a subcommand that really appears among the remaining words is worth suggesting,
        // since the tip tells the user where the option belongs.
        auto at = std::find(remaining.begin(), remaining.end(), sub.name);
        if (at == remaining.end()) continue;
        const auto pos = static_cast<std::size_t>(at - remaining.begin());
        // The subcommand named earliest wins, whatever the table order: of matches at positions 0
        // and 2 the one at 0 is kept.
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

  Abort no_match(const std::string& arg, bool trailing) const {
    const std::string shown = lossy(arg);
    ParseError e;
    e.usage = usage_with_title(level_, {});
    if (!level_.root) {
      e.message = quoted("unexpected argument '", shown, Style::Invalid, "' found");
      return error(e);
    }
    // For `-- publish` the word is a real subcommand that the "--" kept from being recognised, so
    // the tip says to remove it rather than calling the word unknown.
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

  [[noreturn]] void help_subcommand(std::span<const std::string> words) const {
    // 0..17: a subcommand, 18: the help subcommand itself, nullopt: the root.
    std::optional<std::size_t> current;
    // At most one word may follow `help`. `help publish` selects the row and prints its help; a
    // second word is an error with the usage of the command selected by the first.
    for (const std::string& word : words) {
      ParseError e;
      e.message = quoted("unrecognized subcommand '", lossy(word), Style::Invalid, "'");
      if (!current) {
        if (auto index = find_subcommand(word)) {
          current = index;
          continue;
        }
        e.usage = usage_with_title(level_, {});
      } else if (*current < subcommand_table().size()) {
        const CommandDef& sub = subcommand_table()[*current].def;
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
    } else if (*current < subcommand_table().size()) {
      const CommandDef& sub = subcommand_table()[*current].def;
      help = render_help(Level{&sub, false, bin_ + " " + std::string(sub.name)});
    } else {
      help = render_help_subcommand_help(bin_);
    }
    throw Abort{make_exit(help, true, 0)};
  }

  // The root needs a subcommand, a subcommand needs its required options. For the root without a
  // subcommand each path throws, and parse_arguments depends on that.
  void validate(bool has_subcommand) {
    if (level_.root) {
      if (has_subcommand) return;
      // Nothing given at all: the help text serves as the error, so it goes to standard error with
      // status 2. A one-time password from the environment counts as given and leads to the
      // message below.
      if (used().empty()) throw Abort{make_exit(render_help(level_), false, 2)};
      ParseError e;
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
    const std::vector<std::size_t> present = used();
    std::vector<std::size_t> missing;
    // All missing options are gathered first, so the user sees them in one message instead of one
    // per run.
    for (std::size_t i = 0; i < def().args.size(); ++i) {
      if (def().args[i].required && std::find(present.begin(), present.end(), i) == present.end()) {
        missing.push_back(i);
      }
    }
    if (missing.empty()) return;
    ParseError e;
    e.message.push("the following required arguments were not provided:");
    for (std::size_t i : missing) {
      e.message.push("\n  ");
      e.message.push(arg_display(def().args[i]), Style::Valid);
    }
    std::vector<std::size_t> shown = present;
    shown.insert(shown.end(), missing.begin(), missing.end());
    e.usage = usage_with_title(level_, shown);
    throw error(e);
  }

  // Held by reference: the Grammar must outlive the parser.
  const Grammar& grammar_;
  Level level_;
  std::string bin_;
  std::vector<Entry> entries_;  // in the order the options were taken
  std::optional<Pending> pending_;
  // True only while pending_ is set and has no value. Once the value is taken this turns false,
  // but pending_ stays set until the next option or the end, when the value is checked.
  bool awaiting_value_ = false;
};

// The name usage lines and messages show: the last component of the program path.
std::string program_name(std::span<const std::string> args) {
  // Falls back to the fixed name when the path gives nothing printable: "/usr/bin/tool/" gives
  // "tool", but "/" keeps its one slash and leaves an empty last component.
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

// 0, or the errno of the write that failed (EPIPE for a stream that took nothing).
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? errno : EPIPE;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// A variable set to nothing gives an empty view, not nullopt; the callers treat the two
// differently.
std::optional<std::string_view> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string_view(v);
}

// Colour on a terminal unless NO_COLOR or CLICOLOR=0 says otherwise; CLICOLOR_FORCE turns it
// on everywhere.
bool use_colour(int fd) {
  // The order of the checks is the precedence: a non-empty NO_COLOR beats CLICOLOR_FORCE, which
  // beats CLICOLOR=0.
  if (auto v = env_value("NO_COLOR"); v && !v->empty()) return false;
  if (auto v = env_value("CLICOLOR_FORCE"); v && *v != "0") return true;
  const auto clicolor = env_value("CLICOLOR");
  if (clicolor && *clicolor == "0") return false;
  const auto term = env_value("TERM");
  const bool term_ok = term && *term != "dumb";
  // A terminal is required here in any case. With TERM unset or "dumb", a CLICOLOR other than "0"
  // or the presence of CI still allows colour.
  return ::isatty(fd) == 1 && (term_ok || clicolor.has_value() || env_value("CI").has_value());
}

}  // namespace

// Built on the first call and kept for the whole process, so the returned span stays valid. `help`
// is not in it, as it has no row; all_subcommand_words adds it.
std::span<const std::string_view> subcommand_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const Subcommand& row : subcommand_table()) out.push_back(row.def.name);
    return out;
  }();
  return names;
}

Grammar build_grammar() {
  Grammar g;
  // A variable that is set but empty still counts as a given code.
  if (auto v = env_value("KAVREL_OTP")) g.otp_env = std::string(*v);
  return g;
}

ParseOutcome parse_arguments(const Grammar& grammar, std::span<const std::string> args) {
  try {
    const std::string bin = program_name(args);
    Parser root(grammar, Level{&root_command(), true, bin}, bin);
    // Starts at 1 because args[0] is the program path; an empty argument list simply reads
    // nothing.
    const std::optional<Found> found = root.read(args, 1);
    std::optional<Commands> command;
    if (found) {
      const Subcommand& row = subcommand_table()[found->index];
      Parser parser(grammar, Level{&row.def, false, bin + " " + std::string(row.def.name)}, bin);
      // The subcommand is read and checked completely before the root is finished, so its errors
      // and help come first: `--otp 1 --otp 2 publish --help` prints help, and the repeated option
      // goes unreported.
      parser.read(args, found->next);
      parser.finish(false);
      command = row.build(parser.values());
    }
    root.finish(found.has_value());
    // Without a subcommand the root's checks have ended the parse.
    return Cli{root.values().optional_text("otp"), std::move(*command)};
  } catch (Abort& abort) {
    return std::move(abort.exit);
  }
}

// Returns only for a successful parse; help and errors are printed here and end the process.
Cli parse_command_line(std::span<const std::string> args) {
  ParseOutcome outcome = parse_arguments(build_grammar(), args);
  if (auto* cli = std::get_if<Cli>(&outcome)) return std::move(*cli);
  const ParseExit& exit = std::get<ParseExit>(outcome);
  const int fd = exit.to_stdout ? STDOUT_FILENO : STDERR_FILENO;
  const int failed = write_all(fd, use_colour(fd) ? exit.ansi : exit.plain);
  // Only lost help changes the status, from 0 to 1. An error text that can't be written keeps its
  // own status, as there is no other stream to report it on.
  if (failed != 0 && exit.to_stdout) {
    // Help that never arrived is a failed run, reported like any subcommand's output.
    const std::string line =
        "Error: Failed to write to standard output: " + std::string(std::strerror(failed)) + "\n";
    (void)write_all(STDERR_FILENO, line);
    std::exit(1);
  }
  std::exit(exit.status);
}

}  // namespace kavrel::cli
