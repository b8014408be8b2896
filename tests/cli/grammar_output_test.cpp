// Help texts and argument errors of the built executable: what goes to which stream and
// with which status. Nothing here gets past the parser, so no data folder is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_env.h"

namespace kavrel::test {
namespace {

// Compared byte for byte, so spacing and the last newline count. The second column starts two
// spaces after the longest name: list-screenshots has 16 characters, so scan, with 4, is followed
// by 14 spaces. A longer name would shift the other rows. The order matters too: the error for a
// missing subcommand lists the same names in the same order, so a new subcommand has to be added
// in both places.
const std::string kRootHelp = R"(Kavrel App Store Optimizer CLI

Usage: kavrel [OPTIONS] <COMMAND>

Commands:
  scan              Run a full ASO keyword scan
  rescan            Re-run an existing scan with the same idea and languages
  list-scans        List scan history
  show-scan         Show detailed scan results as JSON
  test-ai           Test AI connection
  list-projects     List all projects
  create-project    Create a new project
  delete-project    Delete a project
  list-listings     List store listings (all or by project)
  get-listing       Get a single listing by ID
  update-listing    Update a listing field (pass one or more fields to update)
  delete-listing    Delete a listing
  create-listing    Create a listing with AI
  publish           Publish listings to the Play Store or App Store (all languages in the group)
  expand            Expand a listing to a new language (same store, new language)
  refresh-scores    Refresh keyword scores for a listing (re-scrape + re-score target keywords)
  list-screenshots  List all screenshot projects
  get-screenshot    Get a screenshot project by ID
  help              Print this message or the help of the given subcommand(s)

Options:
      --otp <OTP>  One-time password generated from your TOTP secret key [env: KAVREL_OTP]
  -h, --help       Print help
)";

// No --otp row appears, because that option belongs to the root command and scan refuses it. An
// option without a default, such as --keywords, gets no "[default: ...]" suffix. The raw string
// ends at the first closing parenthesis followed by a double quote, so help text holding that pair
// would need a delimiter.
const std::string kScanHelp = R"(Run a full ASO keyword scan

Usage: kavrel scan [OPTIONS]

Options:
      --idea <IDEA>              App idea or description [default: ]
      --listing-id <LISTING_ID>  Listing ID to scan from (uses listing's app_name + description as idea)
      --langs <LANGS>            Comma-separated language codes (e.g., "ja,en,de") [default: en]
      --kw-limit <KW_LIMIT>      Maximum keywords per language [default: 10]
      --keywords <KEYWORDS>      Custom keywords (comma-separated, skips AI brainstorming)
      --project-id <PROJECT_ID>  Project ID to associate the scan with
  -h, --help                     Print help
)";

// Rows too wide for one line put the help text on the next line.
const std::string kCreateListingHelp = R"(Create a listing with AI

Usage: kavrel create-listing [OPTIONS]

Options:
      --app-idea <APP_IDEA>
          App idea or description (used as AI context when no project keywords available) [default: ]
      --app-url <APP_URL>
          App URL (optional — stored on the listing for reference) [default: ]
      --brand-name <BRAND_NAME>
          Brand name (the app's internal name used for AI prompts, e.g., "Corvanta") [default: ]
      --store <STORE>
          Store: "app_store" or "google_play" [default: app_store]
      --language <LANGUAGE>
          Language code (e.g., "en", "ja") [default: en]
      --project-id <PROJECT_ID>
          Research project ID (optional — keywords are pulled from this project's scan data) [default: 0]
      --screenshot-project-id <SCREENSHOT_PROJECT_ID>
          Screenshot project ID (0 = none) [default: 0]
      --keywords <KEYWORDS>
          Custom keywords (comma-separated, used instead of project keywords)
  -h, --help
          Print help
)";

// The two-line layout goes for the whole command: even the short --id and -h rows put their text
// below. --include-assets is a flag, so it has no value name. --id is required and therefore
// stands in the usage line outside [OPTIONS].
const std::string kGetListingHelp = R"(Get a single listing by ID

Usage: kavrel get-listing [OPTIONS] --id <ID>

Options:
      --id <ID>
          Listing ID
      --export-screenshots <EXPORT_SCREENSHOTS>
          Export rendered screenshot images to this directory
      --size <SIZE>
          Screenshot size: iphone55, iphone61, iphone63, iphone65 (default), iphone69, ipad129, ipad13, android, all [default: iphone65]
      --include-assets
          Include base64 image_assets in output (omitted by default to keep output compact for agents)
  -h, --help
          Print help
)";

// The widest row sets the column: --short-description with its value name takes 39 characters plus
// two spaces, so --promotional-text, at 37, is followed by four.
const std::string kUpdateListingHelp = R"(Update a listing field (pass one or more fields to update)

Usage: kavrel update-listing [OPTIONS] --id <ID>

Options:
      --id <ID>                                Listing ID
      --app-name <APP_NAME>                    App name / title
      --subtitle <SUBTITLE>                    Subtitle (App Store)
      --keywords <KEYWORDS>                    Keywords (App Store)
      --promotional-text <PROMOTIONAL_TEXT>    Promotional text (App Store)
      --description <DESCRIPTION>              Description
      --whats-new <WHATS_NEW>                  What's new (App Store)
      --short-description <SHORT_DESCRIPTION>  Short description (Google Play)
      --screenshots-json <SCREENSHOTS_JSON>    Screenshots JSON (slide template data)
  -h, --help                                   Print help
)";

// Required options are written out in the usage line in the order of their rows. --mode has a
// default and falls under [OPTIONS] here, but the usage line of an error names it when the caller
// passed it, as an expand case below shows.
const std::string kExpandHelp = R"(Expand a listing to a new language (same store, new language)

Usage: kavrel expand [OPTIONS] --listing-id <LISTING_ID> --language <LANGUAGE>

Options:
      --listing-id <LISTING_ID>  Source listing ID
      --language <LANGUAGE>      Target language code (e.g. "fr", "ja", "de")
      --mode <MODE>              Mode: "quick" (generate) or "optimized" (scan keywords + generate) [default: quick]
  -h, --help                     Print help
)";

// Long help text alone does not bring on the two-line layout: the --languages row stays on one
// line.
const std::string kPublishHelp =
    R"(Publish listings to the Play Store or App Store (all languages in the group)

Usage: kavrel publish [OPTIONS] --listing-id <LISTING_ID>

Options:
      --listing-id <LISTING_ID>  Listing ID to publish (all languages in the same group will be published)
      --languages <LANGUAGES>    Only publish specific languages (comma-separated, e.g. "en,ja,ko"). Default: all languages in the group
      --no-screenshots           Skip screenshot upload (publish text metadata only)
  -h, --help                     Print help
)";

// The usage line has no [OPTIONS], since --scan-id is already written out and -h does not count as
// an option there.
const std::string kRescanHelp = R"(Re-run an existing scan with the same idea and languages

Usage: kavrel rescan --scan-id <SCAN_ID>

Options:
      --scan-id <SCAN_ID>  Scan ID to re-run
  -h, --help               Print help
)";

const std::string kTestAiHelp = R"(Test AI connection

Usage: kavrel test-ai

Options:
  -h, --help  Print help
)";

// Unlike in create-listing, where --project-id shows a default of 0, it has no default here, so
// leaving it out is distinct from passing a number.
const std::string kListScansHelp = R"(List scan history

Usage: kavrel list-scans [OPTIONS]

Options:
      --project-id <PROJECT_ID>  Filter by project ID
      --limit <LIMIT>            Maximum number of scans to show [default: 20]
  -h, --help                     Print help
)";

// This command takes words instead of options, so it has an Arguments section and no -h row. The
// dots allow several words, yet a word that names nothing under the one before it is refused, as
// in "help scan x".
const std::string kHelpHelp = R"(Print this message or the help of the given subcommand(s)

Usage: kavrel help [COMMAND]...

Arguments:
  [COMMAND]...  Print help for the subcommand(s)
)";

// The leading newline makes the blank line before the hint, so the text in front must end its own
// line. Being a std::string, it also lets a string literal stand to the left of +; two plain
// literals cannot be added.
const std::string kMore = "\nFor more information, try '--help'.\n";

// Filled by position, so the order of the fields matters: out and err have the same type, and
// swapping them would still compile while changing what the rows mean.
struct Case {
  std::vector<std::string> args;
  int status;
  // Holds the whole stream, as err does, not a fragment: one stray extra line fails the case.
  std::string out;
  std::string err;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing case would be shown as raw bytes. The brackets keep word boundaries
// visible: {"scan", "-h"} prints as [scan][-h].
void PrintTo(const Case& c, std::ostream* os) {
  for (const auto& a : c.args) *os << '[' << a << ']';
}

class GrammarOutput : public ::testing::TestWithParam<Case> {};

TEST_P(GrammarOutput, PrintsExactTextWithStatus) {
  const Case& c = GetParam();
  // A new home for each case, so no folder left by an earlier one can upset the last check. No
  // settings are written, because settings.json would lie in the very folder that must not exist.
  CliEnv env;
  const ProcessResult r = env.run(c.args);
  // EXPECT rather than ASSERT, so a wrong status is reported together with both streams, which
  // tell what happened.
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  // Help and argument errors come before the data folder exists.
  EXPECT_FALSE(std::filesystem::exists(env.data_dir()));
}

// Help is answered without checking the one-time code: "--otp 123456 --help" succeeds in a home
// that has no registered client. It also wins over what surrounds it. In "scan --idea x -h" the
// option already read has no effect, and in "scan -hx" the h acts before the x can be refused,
// although "-x" alone is an error. "help scan" and "scan --help" share one expected text, so the
// two ways cannot drift apart.
INSTANTIATE_TEST_SUITE_P(
    Help, GrammarOutput,
    ::testing::Values(Case{{"--help"}, 0, kRootHelp, ""}, Case{{"-h"}, 0, kRootHelp, ""},
                      Case{{"--otp", "123456", "help"}, 0, kRootHelp, ""},
                      Case{{"--otp", "123456", "--help"}, 0, kRootHelp, ""},
                      Case{{"scan", "--help"}, 0, kScanHelp, ""},
                      Case{{"scan", "--idea", "x", "-h"}, 0, kScanHelp, ""},
                      Case{{"scan", "-hx"}, 0, kScanHelp, ""},
                      Case{{"--otp", "1", "help", "scan"}, 0, kScanHelp, ""},
                      Case{{"create-listing", "-h"}, 0, kCreateListingHelp, ""},
                      Case{{"get-listing", "--help"}, 0, kGetListingHelp, ""},
                      Case{{"update-listing", "--help"}, 0, kUpdateListingHelp, ""},
                      Case{{"expand", "--help"}, 0, kExpandHelp, ""},
                      Case{{"publish", "--help"}, 0, kPublishHelp, ""},
                      Case{{"rescan", "-h"}, 0, kRescanHelp, ""},
                      Case{{"test-ai", "--help"}, 0, kTestAiHelp, ""},
                      Case{{"list-scans", "--help"}, 0, kListScansHelp, ""},
                      Case{{"--otp", "1", "help", "help"}, 0, kHelpHelp, ""}));

// For errors that belong to the root command. It starts with a newline like the hint, so blank
// lines part message, usage and hint. Errors inside a subcommand spell out their own usage where
// they have one, and so does the "--idea x scan" case, where the root usage names the given --otp
// in place of [OPTIONS].
const std::string kRootUsage = "\nUsage: kavrel [OPTIONS] <COMMAND>\n";

// Words that are no subcommand come after "--otp 1", because alone as the first word they would
// start the window application instead of this parser. The large numbers sit just outside 64-bit
// ranges: for --id, 9223372036854775808 is 2^63, one above the signed range, and
// -9223372036854775809 is one below it; for --limit, 18446744073709551616 is 2^64, one above the
// unsigned range. --limit takes no sign, so "=-1" fails as a bad digit. Negative values need the
// "=" form to get as far as conversion. Errors about a missing or unconvertible value print no
// usage line.
INSTANTIATE_TEST_SUITE_P(
    Errors, GrammarOutput,
    ::testing::Values(
        // A subcommand is required.
        Case{{"--otp", "123456"},
             2,
             "",
             "error: 'kavrel' requires a subcommand but one was not provided\n"
             "  [subcommands: scan, rescan, list-scans, show-scan, test-ai, list-projects, "
             "create-project, delete-project, list-listings, get-listing, update-listing, "
             "delete-listing, create-listing, publish, expand, refresh-scores, "
             "list-screenshots, get-screenshot, help]\n" +
                 kRootUsage + kMore},
        // Words that are no subcommand, with and without look-alikes.
        Case{{"--otp", "1", "bogus"},
             2,
             "",
             "error: unrecognized subcommand 'bogus'\n" + kRootUsage + kMore},
        Case{{"--otp", "1", "scna"},
             2,
             "",
             "error: unrecognized subcommand 'scna'\n\n"
             "  tip: some similar subcommands exist: 'rescan', 'scan'\n" +
                 kRootUsage + kMore},
        Case{{"--otp", "1", "list-scan"},
             2,
             "",
             "error: unrecognized subcommand 'list-scan'\n\n"
             "  tip: some similar subcommands exist: 'rescan', 'list-projects', "
             "'list-listings', 'show-scan', 'list-screenshots', 'list-scans'\n" +
                 kRootUsage + kMore},
        Case{{"--otp", "1", "--", "scan"},
             2,
             "",
             "error: unexpected argument 'scan' found\n\n"
             "  tip: subcommand 'scan' exists; to use it, remove the '--' before it\n" +
                 kRootUsage + kMore},
        // Options the command does not declare.
        Case{{"scan", "--otp", "123456"},
             2,
             "",
             "error: unexpected argument '--otp' found\n\nUsage: kavrel scan [OPTIONS]\n" + kMore},
        Case{{"-V"}, 2, "", "error: unexpected argument '-V' found\n" + kRootUsage + kMore},
        Case{{"--version"},
             2,
             "",
             "error: unexpected argument '--version' found\n" + kRootUsage + kMore},
        Case{{"scan", "extra"},
             2,
             "",
             "error: unexpected argument 'extra' found\n\nUsage: kavrel scan [OPTIONS]\n" + kMore},
        Case{{"scan", "-x"},
             2,
             "",
             "error: unexpected argument '-x' found\n\nUsage: kavrel scan [OPTIONS]\n" + kMore},
        Case{{"scan", "--ideaa", "x"},
             2,
             "",
             "error: unexpected argument '--ideaa' found\n\n"
             "  tip: a similar argument exists: '--idea'\n\n"
             "Usage: kavrel scan --idea <IDEA>\n" +
                 kMore},
        Case{{"--otp", "1", "--idea", "x", "scan"},
             2,
             "",
             "error: unexpected argument '--idea' found\n\n"
             "  tip: 'scan --idea' exists\n\n"
             "Usage: kavrel --otp <OTP> <COMMAND>\n" +
                 kMore},
        // Required options.
        Case{{"expand", "--listing-id", "7"},
             2,
             "",
             "error: the following required arguments were not provided:\n"
             "  --language <LANGUAGE>\n\n"
             "Usage: kavrel expand --listing-id <LISTING_ID> --language <LANGUAGE>\n" +
                 kMore},
        Case{
            {"expand", "--mode", "optimized"},
            2,
            "",
            "error: the following required arguments were not provided:\n"
            "  --listing-id <LISTING_ID>\n  --language <LANGUAGE>\n\n"
            "Usage: kavrel expand --listing-id <LISTING_ID> --language <LANGUAGE> --mode <MODE>\n" +
                kMore},
        Case{{"rescan"},
             2,
             "",
             "error: the following required arguments were not provided:\n"
             "  --scan-id <SCAN_ID>\n\nUsage: kavrel rescan --scan-id <SCAN_ID>\n" +
                 kMore},
        // Missing values.
        Case{{"delete-project", "--id"},
             2,
             "",
             "error: a value is required for '--id <ID>' but none was supplied\n" + kMore},
        Case{{"scan", "--idea", "--langs", "en"},
             2,
             "",
             "error: a value is required for '--idea <IDEA>' but none was supplied\n" + kMore},
        Case{{"--otp"},
             2,
             "",
             "error: a value is required for '--otp <OTP>' but none was supplied\n" + kMore},
        Case{{"delete-project", "--id", "-h"},
             2,
             "",
             "error: a value is required for '--id <ID>' but none was supplied\n" + kMore},
        // Values that do not convert.
        Case{
            {"delete-project", "--id", "12ab"},
            2,
            "",
            "error: invalid value '12ab' for '--id <ID>': invalid digit found in string\n" + kMore},
        Case{{"delete-project", "--id", "9223372036854775808"},
             2,
             "",
             "error: invalid value '9223372036854775808' for '--id <ID>': number too large to "
             "fit in target type\n" +
                 kMore},
        Case{{"delete-project", "--id=-9223372036854775809"},
             2,
             "",
             "error: invalid value '-9223372036854775809' for '--id <ID>': number too small to "
             "fit in target type\n" +
                 kMore},
        Case{{"delete-project", "--id="},
             2,
             "",
             "error: invalid value '' for '--id <ID>': cannot parse integer from empty string\n" +
                 kMore},
        Case{{"list-scans", "--limit=-1"},
             2,
             "",
             "error: invalid value '-1' for '--limit <LIMIT>': invalid digit found in string\n" +
                 kMore},
        Case{{"list-scans", "--limit", "18446744073709551616"},
             2,
             "",
             "error: invalid value '18446744073709551616' for '--limit <LIMIT>': number too "
             "large to fit in target type\n" +
                 kMore},
        // A negative number as a separate argument is taken for an option.
        Case{{"delete-project", "--id", "-5"},
             2,
             "",
             "error: unexpected argument '-5' found\n\n"
             "Usage: kavrel delete-project --id <ID>\n" +
                 kMore},
        Case{{"list-scans", "--limit", "-1"},
             2,
             "",
             "error: unexpected argument '-1' found\n\nUsage: kavrel list-scans [OPTIONS]\n" +
                 kMore},
        // Flags take no value.
        Case{{"get-listing", "--id", "1", "--include-assets=yes"},
             2,
             "",
             "error: unexpected value 'yes' for '--include-assets' found; no more were "
             "expected\n\nUsage: kavrel get-listing --id <ID> --include-assets\n" +
                 kMore},
        // Each option once.
        Case{{"rescan", "--scan-id", "1", "--scan-id", "2"},
             2,
             "",
             "error: the argument '--scan-id <SCAN_ID>' cannot be used multiple times\n\n"
             "Usage: kavrel rescan --scan-id <SCAN_ID>\n" +
                 kMore},
        Case{{"get-listing", "--include-assets", "--id=3", "--include-assets"},
             2,
             "",
             "error: the argument '--include-assets' cannot be used multiple times\n\n"
             "Usage: kavrel get-listing [OPTIONS] --id <ID>\n" +
                 kMore},
        Case{{"--otp=1", "--otp", "2", "scan"},
             2,
             "",
             "error: the argument '--otp <OTP>' cannot be used multiple times\n" + kRootUsage +
                 kMore},
        // The help subcommand with words that name nothing.
        Case{{"--otp", "1", "help", "scan", "x"},
             2,
             "",
             "error: unrecognized subcommand 'x'\n\nUsage: kavrel scan [OPTIONS]\n" + kMore},
        Case{{"--otp", "1", "help", "nope"},
             2,
             "",
             "error: unrecognized subcommand 'nope'\n" + kRootUsage + kMore}));

// A plain TEST can share the name, since the parameterised cases register as Help/GrammarOutput
// and Errors/GrammarOutput. Expecting the same text as the runs without the variable shows that
// setting it changes nothing in the help.
TEST(GrammarOutput, HelpNamesTheVariableButNeverItsValue) {
  CliEnv env;
  // The value has to be a text that cannot occur in the help by itself; a word such as "scan"
  // would make the search below fail without a leak.
  const ProcessResult r = env.run({"--help"}, {{"KAVREL_OTP", "s3cr3t-code"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kRootHelp);
  EXPECT_EQ(r.out.find("s3cr3t-code"), std::string::npos);
}

TEST(GrammarOutput, ColoursOnlyWhenForced) {
  CliEnv env;
  const ProcessResult plain = env.run({"test-ai", "--help"});
  // Colour and style sequences start with the escape byte, so its absence rules them out.
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
  // NO_COLOR is replaced as well, since the base environment sets it to 1 and extra_env can
  // replace a variable but not remove it.
  const ProcessResult forced =
      env.run({"test-ai", "--help"}, {{"NO_COLOR", ""}, {"CLICOLOR_FORCE", "1"}});
  EXPECT_EQ(forced.status, 0);
  // Bold (1) and underline (4) are two separate sequences, and the reset (0) follows the colon.
  // One joined sequence would look the same on a terminal but fail here.
  EXPECT_NE(forced.out.find("\x1b[1m\x1b[4mUsage:\x1b[0m"), std::string::npos) << forced.out;
  const ProcessResult error =
      env.run({"test-ai", "--bogus"}, {{"NO_COLOR", ""}, {"CLICOLOR_FORCE", "1"}});
  EXPECT_EQ(error.status, 2);
  // Bold, then red (31), with the reset before the space. Just the start is compared, so styles
  // later in the message do not affect the result.
  EXPECT_TRUE(error.err.starts_with("\x1b[1m\x1b[31merror:\x1b[0m ")) << error.err;
}

}  // namespace
}  // namespace kavrel::test
