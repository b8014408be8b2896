// The one table of the command line. Each subcommand is one row: its word, its about text,
// its options, how its record is built from the parsed values, and its runner. The entry
// point's mode choice, the parser, the help and the dispatch all read this table, so a
// subcommand is added or changed in one place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/cli.h"
#include "cli/grammar.h"

namespace kavrel::cli {

// ---- Options --------------------------------------------------------------------------

enum class Kind { Text, OptionalText, Integer, OptionalInteger, Count, Flag, Help };

struct ArgDef {
  std::string_view long_name;
  std::string_view value_name;  // empty for flags and help
  Kind kind = Kind::Text;
  std::optional<std::string_view> default_value;
  bool required = false;
  std::string_view help;
  char short_name = 0;   // only -h
  std::string_view env;  // only --otp

  bool takes_value() const { return kind != Kind::Flag && kind != Kind::Help; }
};

// A command as help and the parser see it: the root or one subcommand.
struct CommandDef {
  std::string_view name;
  std::string_view about;
  std::vector<ArgDef> args;  // declared options, then -h/--help
};

// One option's value after a parse.
using ArgValue = std::variant<std::monostate, std::string, std::int64_t, std::uint64_t, bool>;

// The values one command's options got from a parse (defaults included), by option name.
class ParsedArgs {
 public:
  void set(std::string_view long_name, ArgValue value);

  std::optional<std::string> optional_text(std::string_view name) const;
  std::optional<std::int64_t> optional_integer(std::string_view name) const;
  // An option with a default (or a required one) always has its value after a parse; the
  // fallbacks below only stand in for an option the parse did not fill.
  std::string text(std::string_view name) const { return optional_text(name).value_or(""); }
  std::int64_t integer(std::string_view name) const { return optional_integer(name).value_or(0); }
  std::uint64_t count(std::string_view name) const;
  bool flag(std::string_view name) const;

 private:
  const ArgValue* find(std::string_view name) const;

  std::vector<std::pair<std::string_view, ArgValue>> values_;
};

// ---- The table ------------------------------------------------------------------------

struct Subcommand {
  CommandDef def;
  // The subcommand's place in `Commands`, which is also its row in the table.
  std::size_t variant_index = 0;
  std::function<Commands(const ParsedArgs&)> build;
  std::function<RunResult(const Commands&)> run;
};

inline constexpr std::string_view kRootName = "kavrel";
inline constexpr std::string_view kRootAbout = "Kavrel App Store Optimizer CLI";
// The subcommand the parser adds for help; it has no row of its own.
inline constexpr std::string_view kHelpSubcommand = "help";
inline constexpr std::string_view kHelpSubcommandAbout =
    "Print this message or the help of the given subcommand(s)";

// The root command: `--otp` and -h/--help.
const CommandDef& root_command();

// Every subcommand, in the order of `Commands` (and of the root help).
std::span<const Subcommand> subcommand_table();

}  // namespace kavrel::cli
