// The texts the parser prints, built from the subcommand table: help pages and usage lines,
// as styled text that comes out plain or with terminal colours.
//
// The layout follows the conventions of the widely used clap-style parsers so that scripts
// and people meet the familiar forms: the help of a command lists its options in declaration
// order with aligned help texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/subcommands.h"

namespace kavrel::cli {

enum class Style : std::uint8_t {
  None,
  Header,
  Error,
  Usage,
  Literal,
  Placeholder,
  Valid,
  Invalid
};

// Text in spans, each with a style.
class Styled {
 public:
  Styled& push(std::string_view text, Style style = Style::None);
  Styled& push(const Styled& other);
  std::string plain() const;
  // The same text with the terminal's style codes.
  std::string ansi() const;
  // Drops trailing white space.
  void trim_end();

 private:
  struct Span {
    Style style;
    std::string text;
  };
  std::vector<Span> spans_;
};

// `before`, then `value` in `style`, then `after`.
Styled quoted(std::string_view before, std::string_view value, Style style, std::string_view after);

// One command being parsed or described: the root or one subcommand.
struct Level {
  const CommandDef* def = nullptr;
  bool root = false;
  std::string usage_name;  // "kavrel", "kavrel scan"
};

// "--name <NAME>", "--flag" and "--help", as usage lines, errors and help show them.
Styled arg_styled(const ArgDef& a);
std::string arg_display(const ArgDef& a);

// "Usage: ..." for an error: the usual usage line when `used` is empty, else the required
// options and then the used ones (indices into the command's options).
Styled usage_with_title(const Level& l, const std::vector<std::size_t>& used);
// "Usage: kavrel help [COMMAND]..."
Styled help_subcommand_usage(std::string_view bin);

// The help page of a command (the root lists the subcommands of the table and `help`).
Styled render_help(const Level& l);
// The help page of the `help` subcommand itself.
Styled render_help_subcommand_help(std::string_view bin);

}  // namespace kavrel::cli
