// What a successful parse produces: defaults, joined values, flags, the one-time password
// from the option or the environment. Run in-process on parse_arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/grammar.h"
#include "cli/subcommands.h"

namespace kavrel::cli {
namespace {

// Each test hands argument words to parse_arguments in process and checks the returned
// ParseOutcome, which holds either a Cli or a ParseExit. The parse helper puts a program path in
// front of the words. parse_ok and parse_exit build on it: they unwrap the outcome each test
// expects and record a failure when the other one came back. Successful parses are compared as
// whole records, while failures are compared by exit status, output stream and exact text. The
// subcommand tests also tie the name list, the table rows and the variant's order to one another,
// so a new subcommand has to go in at the same position in each.
ParseOutcome parse(std::vector<std::string> args, Grammar grammar = {}) {
  args.insert(args.begin(), "/usr/local/bin/kavrel");
  return parse_arguments(grammar, args);
}

// ADD_FAILURE doesn't stop the test, so a default Cli is returned to keep std::get from throwing
// on the wrong alternative. The caller's own comparison then still runs, and may report a second
// failure for the same cause.
Cli parse_ok(std::vector<std::string> args, Grammar grammar = {}) {
  ParseOutcome outcome = parse(args, grammar);
  if (const auto* exit = std::get_if<ParseExit>(&outcome)) {
    ADD_FAILURE() << "parse failed: " << exit->plain;
    return Cli{};
  }
  return std::get<Cli>(outcome);
}

struct ParseCase {
  std::vector<std::string> args;
  Cli expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. The brackets keep empty words and words with spaces readable: {"--name", ""} prints
// as [--name][].
void PrintTo(const ParseCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << '[' << a << ']';
}

class GrammarParse : public ::testing::TestWithParam<ParseCase> {};

// Comparing the whole Cli checks the options that weren't given as well as those that were, along
// with which record the variant holds.
TEST_P(GrammarParse, GivesTheCommand) { EXPECT_EQ(parse_ok(GetParam().args), GetParam().expected); }

// Values that start with a hyphen and go on are joined with '=', as in --project-id=-2, while a
// lone "-" is accepted as a separate word. An empty value counts as given: --keywords= yields "",
// whereas leaving the option out yields nullopt. The same split matters in update-listing, where
// subtitle "" is kept apart from the untouched fields. Numbers may carry a plus sign, so +3
// becomes 3, and the extremes of the signed and unsigned 64-bit ranges must fit. In the last row
// "scan" is taken as the value of --otp, not as the subcommand.
INSTANTIATE_TEST_SUITE_P(
    Commands, GrammarParse,
    ::testing::Values(
        // Defaults.
        ParseCase{{"scan"},
                  Cli{std::nullopt, Scan{"", std::nullopt, "en", 10, std::nullopt, std::nullopt}}},
        ParseCase{
            {"create-listing"},
            Cli{std::nullopt, CreateListing{"", "", "", "app_store", "en", 0, 0, std::nullopt}}},
        ParseCase{{"list-scans"}, Cli{std::nullopt, ListScans{std::nullopt, 20}}},
        ParseCase{{"get-listing", "--id", "4"},
                  Cli{std::nullopt, GetListing{4, std::nullopt, "iphone65", false}}},
        ParseCase{{"expand", "--listing-id", "3", "--language", "fr"},
                  Cli{std::nullopt, Expand{3, "fr", "quick"}}},
        ParseCase{{"update-listing", "--id", "9"},
                  Cli{std::nullopt, UpdateListing{9, {}, {}, {}, {}, {}, {}, {}, {}}}},
        // Every option given, in any order, joined or separate.
        ParseCase{{"scan", "--idea=-an idea-", "--listing-id", "0", "--langs=ja,de", "--kw-limit",
                   "+3", "--keywords", "a,b", "--project-id=-2"},
                  Cli{std::nullopt, Scan{"-an idea-", 0, "ja,de", 3, "a,b", -2}}},
        ParseCase{{"create-listing", "--store", "google_play", "--project-id=-7",
                   "--screenshot-project-id", "12", "--keywords=", "--brand-name", "Corvanta",
                   "--app-url", "https://x.example/app?id=1", "--language", "ja", "--app-idea",
                   "notes app"},
                  Cli{std::nullopt, CreateListing{"notes app", "https://x.example/app?id=1",
                                                  "Corvanta", "google_play", "ja", -7, 12, ""}}},
        ParseCase{{"delete-project", "--id=-5"}, Cli{std::nullopt, DeleteProject{-5}}},
        ParseCase{{"delete-project", "--id", "9223372036854775807"},
                  Cli{std::nullopt, DeleteProject{9223372036854775807}}},
        ParseCase{{"delete-project", "--id=-9223372036854775808"},
                  Cli{std::nullopt, DeleteProject{INT64_MIN}}},
        ParseCase{{"list-scans", "--limit", "0", "--project-id", "5"},
                  Cli{std::nullopt, ListScans{5, 0}}},
        ParseCase{{"list-scans", "--limit", "18446744073709551615"},
                  Cli{std::nullopt, ListScans{std::nullopt, UINT64_MAX}}},
        ParseCase{{"get-listing", "--include-assets", "--id", "4", "--size", "all",
                   "--export-screenshots", "/tmp/out dir"},
                  Cli{std::nullopt, GetListing{4, "/tmp/out dir", "all", true}}},
        ParseCase{{"publish", "--listing-id", "2", "--no-screenshots", "--languages", "en,ja"},
                  Cli{std::nullopt, Publish{2, "en,ja", true}}},
        ParseCase{{"update-listing", "--id", "1", "--subtitle", "", "--screenshots-json",
                   "not json", "--short-description", "-"},
                  Cli{std::nullopt, UpdateListing{1, std::nullopt, "", std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, "-", "not json"}}},
        ParseCase{{"create-project", "--name", ""}, Cli{std::nullopt, CreateProject{""}}},
        ParseCase{{"create-project", "--name=a=b"}, Cli{std::nullopt, CreateProject{"a=b"}}},
        ParseCase{{"rescan", "--scan-id", "1", "--"}, Cli{std::nullopt, Rescan{1}}},
        ParseCase{{"test-ai"}, Cli{std::nullopt, TestAi{}}},
        ParseCase{{"list-projects"}, Cli{std::nullopt, ListProjects{}}},
        ParseCase{{"list-screenshots"}, Cli{std::nullopt, ListScreenshots{}}},
        ParseCase{{"get-screenshot", "--id", "8"}, Cli{std::nullopt, GetScreenshot{8}}},
        ParseCase{{"refresh-scores", "--listing-id", "6"}, Cli{std::nullopt, RefreshScores{6}}},
        ParseCase{{"show-scan", "--scan-id", "0"}, Cli{std::nullopt, ShowScan{0}}},
        ParseCase{{"delete-listing", "--id", "2"}, Cli{std::nullopt, DeleteListing{2}}},
        ParseCase{{"list-listings", "--project-id", "3"}, Cli{std::nullopt, ListListings{3}}},
        // The one-time password belongs to the root, before the subcommand word.
        ParseCase{{"--otp", "012345", "list-projects"}, Cli{"012345", ListProjects{}}},
        ParseCase{{"--otp=", "list-projects"}, Cli{"", ListProjects{}}},
        ParseCase{{"--otp", "scan", "list-projects"}, Cli{"scan", ListProjects{}}}));

// Three sources are ranked here: the option, then the environment value held in Grammar, then
// nothing. Passing Grammar directly keeps the process environment out of it.
TEST(GrammarParse, OneTimePasswordFromTheEnvironmentUnlessGiven) {
  Grammar with_env{"654321"};
  EXPECT_EQ(parse_ok({"list-projects"}, with_env).otp, "654321");
  EXPECT_EQ(parse_ok({"--otp", "111111", "list-projects"}, with_env).otp, "111111");
  // A variable that is set but empty still counts as a password, "", and differs from the nullopt
  // of an unset one.
  EXPECT_EQ(parse_ok({"list-projects"}, Grammar{""}).otp, "");
  EXPECT_EQ(parse_ok({"list-projects"}).otp, std::nullopt);
}

// The variable belongs to the whole process, so it is removed again before the test ends. The
// check in between is an EXPECT, not an ASSERT, so that a mismatch can't return early and leave
// the variable set for later tests.
TEST(GrammarParse, BuildGrammarReadsTheEnvironment) {
  ::setenv("KAVREL_OTP", "777000", 1);
  EXPECT_EQ(build_grammar().otp_env, "777000");
  ::unsetenv("KAVREL_OTP");
  EXPECT_EQ(build_grammar().otp_env, std::nullopt);
}

TEST(GrammarParse, SubcommandNamesInOrder) {
  const auto names = subcommand_names();
  // ASSERT stops the test here on a wrong count, before names[12] could read past the end.
  ASSERT_EQ(names.size(), 18u);
  EXPECT_EQ(names.front(), "scan");
  EXPECT_EQ(names[12], "create-listing");
  EXPECT_EQ(names.back(), "get-screenshot");
  // The variant follows the same order.
  EXPECT_EQ(parse_ok({"create-listing"}).command.index(), 12u);
  // The last of 18 names has index 17, so the variant's last alternative must be this record.
  EXPECT_EQ(parse_ok({"get-screenshot", "--id", "1"}).command.index(), 17u);
}

// One row per subcommand, in the order of the records: the parse of a row's word builds the
// row's own record, and the mode choice knows every word the root help lists.
TEST(SubcommandTable, RowsMatchTheirRecordsAndTheModeWords) {
  const auto table = subcommand_table();
  // The loop uses one index for the table, the name list and the variant, so the sizes must agree
  // before it starts.
  ASSERT_EQ(table.size(), std::variant_size_v<Commands>);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Subcommand& row = table[i];
    SCOPED_TRACE(std::string(row.def.name));
    EXPECT_EQ(row.variant_index, i);
    EXPECT_EQ(subcommand_names()[i], row.def.name);
    EXPECT_TRUE(is_command_line_word(row.def.name));
    // build must cope with empty ParsedArgs, even for subcommands with required options. Only the
    // kind of record it makes is checked, not the fields.
    EXPECT_EQ(row.build(ParsedArgs{}).index(), i);
    // Calling back() on an empty list is undefined, hence the ASSERT before it.
    ASSERT_FALSE(row.def.args.empty());
    EXPECT_EQ(row.def.args.back().long_name, "help");
  }
  for (const char* word : {"help", "-h", "--help", "-V", "--version"})
    EXPECT_TRUE(is_command_line_word(word)) << word;
  // Matching is exact: case, a trailing space or extra letters all rule a word out. --otp isn't
  // such a word either, although the parser accepts it ahead of a subcommand.
  for (const char* word : {"", "HELP", "Scan", "scan ", "--otp", "--otp=1", "-H", "helpx"})
    EXPECT_FALSE(is_command_line_word(word)) << word;
}

// The mirror of parse_ok: a parse that succeeds is recorded as a failure, and an empty ParseExit
// is returned so the caller can go on.
ParseExit parse_exit(std::vector<std::string> args, Grammar grammar = {}) {
  ParseOutcome outcome = parse(args, grammar);
  if (!std::holds_alternative<ParseExit>(outcome)) {
    ADD_FAILURE() << "parse succeeded";
    return {};
  }
  return std::get<ParseExit>(outcome);
}

TEST(GrammarParse, HugeArgumentsAreHandledWhole) {
  // 1 << 20 is 1,048,576 bytes. The full text must come back both as a stored value and inside an
  // error message, with nothing cut off.
  const std::string huge(1 << 20, 'a');
  EXPECT_EQ(parse_ok({"create-project", "--name", huge}).command, Commands(CreateProject{huge}));

  const ParseExit word = parse_exit({"--otp", "1", huge});
  EXPECT_EQ(word.status, 2);
  EXPECT_EQ(word.plain, "error: unrecognized subcommand '" + huge +
                            "'\n\nUsage: kavrel [OPTIONS] <COMMAND>\n\n"
                            "For more information, try '--help'.\n");

  // A million nines must be reported as out of range, not wrapped to some other id that would then
  // be deleted.
  const ParseExit number = parse_exit({"delete-project", "--id", std::string(1 << 20, '9')});
  EXPECT_EQ(number.status, 2);
  EXPECT_NE(number.plain.find("number too large to fit in target type"), std::string::npos);
}

TEST(GrammarParse, BytesThatAreNotUtf8) {
  // 0xE9 opens a three-byte UTF-8 sequence, but nothing follows it. A bad value is refused
  // outright, and the message doesn't echo it.
  const ParseExit value = parse_exit({"create-project", "--name", "caf\xE9"});
  EXPECT_EQ(value.status, 2);
  EXPECT_EQ(value.plain,
            "error: invalid UTF-8 was detected in one or more arguments\n\n"
            "Usage: kavrel create-project --name <NAME>\n\n"
            "For more information, try '--help'.\n");

  // Unlike a bad value, a bad word is quoted in the message, with U+FFFD (EF BF BD) in place of
  // what can't be decoded. Two bad bytes give two replacements, so the output itself stays valid
  // UTF-8.
  const ParseExit word = parse_exit({"--otp", "1", "\xFF\xFE"});
  EXPECT_EQ(word.plain,
            "error: unrecognized subcommand '\xEF\xBF\xBD\xEF\xBF\xBD'\n\n"
            "Usage: kavrel [OPTIONS] <COMMAND>\n\nFor more information, try '--help'.\n");

  const ParseExit option = parse_exit({"scan", "--\xC3"});
  EXPECT_EQ(option.plain,
            "error: unexpected argument '--\xEF\xBF\xBD' found\n\n"
            "Usage: kavrel scan [OPTIONS]\n\nFor more information, try '--help'.\n");

  const ParseExit short_option = parse_exit({"scan", "-\xFF"});
  EXPECT_EQ(short_option.plain,
            "error: unexpected argument '-\xEF\xBF\xBD' found\n\n"
            "Usage: kavrel scan [OPTIONS]\n\nFor more information, try '--help'.\n");

  // The environment value gets the same UTF-8 check as an argument. The usage line is the root's,
  // even though list-projects was given, because the password is a root option.
  const ParseExit env = parse_exit({"list-projects"}, Grammar{"\xFF"});
  EXPECT_EQ(env.plain,
            "error: invalid UTF-8 was detected in one or more arguments\n\n"
            "Usage: kavrel [OPTIONS] <COMMAND>\n\nFor more information, try '--help'.\n");
}

TEST(GrammarParse, ProgramNameIsTheLastPathComponent) {
  // This calls parse_arguments directly, since the parse helper would add its own program path in
  // front.
  const std::vector<std::string> args = {"/opt/tools/kv", "--otp", "1"};
  const auto outcome = parse_arguments(Grammar{}, args);
  ASSERT_TRUE(std::holds_alternative<ParseExit>(outcome));
  const std::string& text = std::get<ParseExit>(outcome).plain;
  EXPECT_TRUE(text.starts_with("error: 'kv' requires a subcommand")) << text;
  EXPECT_NE(text.find("Usage: kv [OPTIONS] <COMMAND>"), std::string::npos);

  // A name without a slash is used as it stands, and it also leads the usage line of a subcommand.
  const std::vector<std::string> sub = {"kv", "rescan"};
  const auto sub_outcome = parse_arguments(Grammar{}, sub);
  EXPECT_NE(std::get<ParseExit>(sub_outcome).plain.find("Usage: kv rescan --scan-id <SCAN_ID>"),
            std::string::npos);
}

TEST(GrammarParse, HelpGoesToStandardOutputWithStatusZero) {
  const ParseExit help = parse_exit({"list-projects", "--help"});
  EXPECT_TRUE(help.to_stdout);
  EXPECT_EQ(help.status, 0);
  // list-projects has no options besides help, so its usage line carries no [OPTIONS].
  EXPECT_EQ(
      help.plain,
      "List all projects\n\nUsage: kavrel list-projects\n\nOptions:\n  -h, --help  Print help\n");
  // An error takes the opposite route: not to standard output, and with status 2.
  const ParseExit error = parse_exit({"list-projects", "--x"});
  EXPECT_FALSE(error.to_stdout);
  EXPECT_EQ(error.status, 2);
}

}  // namespace
}  // namespace kavrel::cli
