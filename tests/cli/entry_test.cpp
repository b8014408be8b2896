// The program entry as a process: mode choice, the run's streams and statuses, the access
// gate, and input that must fail cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/auth.h"
#include "cli_env.h"
#include "db/database.h"

namespace kavrel::test {
namespace {

// The window application (or, in a build without it, the message saying so) is whatever
// the process does that is not the command line: command-line outcomes are help (0),
// argument errors (2, "error: ...") and runs ("Error: ..."). The runs below get no display,
// so a window application gives up at once.
bool window_mode(const ProcessResult& r) {
  return r.status != 0 && r.status != 2 && r.out.empty() && !r.err.starts_with("error: ") &&
         !r.err.starts_with("Error: ");
}

bool command_line_outcome(const ProcessResult& r) {
  return r.status == 0 || (r.status == 2 && r.err.starts_with("error: ")) ||
         (r.status == 1 && r.err.starts_with("Error: "));
}

struct ModeCase {
  std::vector<std::string> args;
  bool command_line;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << '[' << a << ']';
}

class ModeChoice : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeChoice, ChoosesWindowOrCommandLine) {
  CliEnv env;
  const ProcessResult r = env.run(GetParam().args);
  if (GetParam().command_line) {
    EXPECT_TRUE(command_line_outcome(r)) << r.status << " " << r.err;
  } else {
    EXPECT_TRUE(window_mode(r)) << r.status << " " << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Words, ModeChoice,
    ::testing::Values(ModeCase{{}, false}, ModeCase{{"help"}, true},
                      ModeCase{{"help", "scan"}, true}, ModeCase{{"HELP"}, false},
                      ModeCase{{"SCAN"}, false}, ModeCase{{"sca"}, false},
                      ModeCase{{"scan=1"}, false}, ModeCase{{"--otp=123456", "list-scans"}, true},
                      ModeCase{{"x", "--otp="}, true}, ModeCase{{"x", "--otpx=1"}, false},
                      ModeCase{{"--OTP", "1", "list-scans"}, false}, ModeCase{{"-h"}, true},
                      ModeCase{{"--help"}, true}, ModeCase{{"-V"}, true},
                      ModeCase{{"--version"}, true}, ModeCase{{"list-screenshots", "--x"}, true},
                      ModeCase{{"refresh-scores"}, true}, ModeCase{{"get-screenshot"}, true},
                      ModeCase{{"bogus", "--otp", "1"}, true}, ModeCase{{"--otp"}, true},
                      ModeCase{{"x", "y", "--otp"}, true}));

// A first word that is no subcommand starts the window; without a display it cannot, and the
// process names the word and points at the command-line tool.
TEST(Entry, MistypedSubcommandWithoutADisplaySaysWhatWasNotASubcommand) {
  CliEnv env;
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"list-scan"}, "'list-scan' is not a subcommand (did you mean 'list-scans'?).\n"},
      {{"--limit", "3", "list-scans"}, "'--limit' is not a subcommand.\n"},
      {{"--bogus"}, "'--bogus' is not a subcommand.\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = env.run(c.args);
    EXPECT_TRUE(window_mode(r)) << r.status << " " << r.err;
    EXPECT_TRUE(r.err.ends_with(c.line + "Run 'kavrel --help' for the command-line tool.\n"))
        << r.err;
  }
  // Without arguments the window was asked for: no word to name.
  const ProcessResult bare = env.run({});
  EXPECT_TRUE(window_mode(bare)) << bare.status << " " << bare.err;
  EXPECT_EQ(bare.err.find("is not a subcommand"), std::string::npos) << bare.err;
}

// Every word the root help lists reaches the command line, and so does the one-time
// password option joined to its value.
TEST(Entry, HelpSubcommandAndJoinedOtpReachTheCommandLine) {
  CliEnv env;
  const ProcessResult root = env.run({"--help"});
  ASSERT_EQ(root.status, 0);
  const ProcessResult help = env.run({"help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, root.out);
  EXPECT_EQ(help.err, "");

  const ProcessResult scan_help = env.run({"help", "scan"});
  EXPECT_EQ(scan_help.status, 0);
  EXPECT_EQ(scan_help.out, env.run({"scan", "--help"}).out);
  EXPECT_TRUE(scan_help.out.starts_with("Run a full ASO keyword scan\n")) << scan_help.out;

  // Access control is on (no settings): the joined code reaches the gate, which has no
  // registered client to check it against.
  const ProcessResult joined = env.run({"--otp=123456", "list-projects"});
  EXPECT_EQ(joined.status, 1);
  EXPECT_EQ(joined.out, "");
  EXPECT_EQ(joined.err, "Error: " + std::string(cli::kNoClientsText) + "\n");

  const ProcessResult unknown = env.run({"--otp", "1", "--frobnicate"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(unknown.err.starts_with("error: unexpected argument '--frobnicate' found\n"))
      << unknown.err;
}

TEST(Entry, BareOtpAfterAnUnknownWordReachesTheParser) {
  CliEnv env;
  const ProcessResult r = env.run({"bogus", "--otp", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "error: unrecognized subcommand 'bogus'\n\nUsage: kavrel [OPTIONS] <COMMAND>\n\n"
            "For more information, try '--help'.\n");
}

TEST(Entry, AccessControlOnRefusesTheRunBeforeAnySubcommand) {
  CliEnv env;  // no settings file: access control is on by default
  const ProcessResult no_code = env.run({"create-project", "--name", "P"});
  EXPECT_EQ(no_code.status, 1);
  EXPECT_EQ(no_code.out, "");
  EXPECT_EQ(no_code.err,
            "Error: CLI authentication is enabled. Provide --otp <code> or set KAVREL_OTP env "
            "var.\n");
  // A code without a registered client that could have issued it is refused as well.
  for (const auto& r : {env.run({"create-project", "--name", "P"}, {{"KAVREL_OTP", "123456"}}),
                        env.run({"--otp", "123456", "create-project", "--name", "P"})}) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: CLI auth")) << r.err;
  }
  // Nothing ran.
  if (std::filesystem::exists(env.data_dir() / "kavrel.db")) {
    auto database = db::Database::init(env.data_dir());
    ASSERT_TRUE(database);
    EXPECT_TRUE(database->get_projects()->empty());
  }
}

TEST(Entry, FailingSubcommandWritesOnlyTheErrorLine) {
  CliEnv env;
  env.disable_auth();
  const ProcessResult r = env.run({"scan"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: Provide --idea or --listing-id.\n");
}

TEST(Entry, SucceedingSubcommandWritesNothingToStandardError) {
  CliEnv env;
  env.disable_auth();
  const ProcessResult r = env.run({"list-projects"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.ends_with("]\n")) << r.out;
}

TEST(Entry, DatabaseThatCannotBeOpenedIsReported) {
  CliEnv env;
  env.disable_auth();
  // A folder where the database file should be.
  std::filesystem::create_directories(env.data_dir() / "kavrel.db");
  const ProcessResult r = env.run({"list-projects"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Error: DB init failed: ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n"));
}

// ---- Input that must fail cleanly ------------------------------------------------------

TEST(BadInput, ArgumentsThatAreNotUtf8) {
  CliEnv env;
  env.disable_auth();
  const ProcessResult name = env.run({"create-project", "--name", "caf\xE9"});
  EXPECT_EQ(name.status, 2);
  EXPECT_EQ(name.out, "");
  EXPECT_EQ(name.err,
            "error: invalid UTF-8 was detected in one or more arguments\n\n"
            "Usage: kavrel create-project --name <NAME>\n\n"
            "For more information, try '--help'.\n");
  EXPECT_FALSE(std::filesystem::exists(env.data_dir() / "kavrel.db"));

  const ProcessResult env_otp = env.run({"list-projects"}, {{"KAVREL_OTP", "\xC0\xAF"}});
  EXPECT_EQ(env_otp.status, 2);
  EXPECT_TRUE(env_otp.err.starts_with("error: invalid UTF-8 was detected")) << env_otp.err;

  // Not a mode word and no bare --otp: the window application.
  EXPECT_TRUE(window_mode(env.run({"\xFF", "list-projects"})));
}

TEST(BadInput, LargestSingleArgumentTheSystemPasses) {
  // Linux refuses a single argument above 128 KiB at exec time; this is the largest one a
  // caller can hand over. (A 1 MiB argument is covered by the in-process parser tests.)
  CliEnv env;
  env.disable_auth();
  const std::string big(128 * 1024 - 1, 'n');
  const ProcessResult word = env.run({"--otp", "1", big});
  EXPECT_EQ(word.status, 2);
  EXPECT_EQ(word.out, "");
  EXPECT_NE(word.err.find("unrecognized subcommand"), std::string::npos);

  const ProcessResult name = env.run({"create-project", "--name", big});
  EXPECT_EQ(name.status, 0) << name.err;
  EXPECT_EQ(name.out, R"({"id":1,"name":")" + big + "\"}\n");
}

TEST(BadInput, IdBeyondSixtyFourBits) {
  CliEnv env;
  env.disable_auth();
  for (const char* id : {"18446744073709551616", "99999999999999999999999"}) {
    const ProcessResult r = env.run({"delete-project", "--id", id});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("error: invalid value '") + id +
                         "' for '--id <ID>': number too large to fit in target type\n\n"
                         "For more information, try '--help'.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(env.data_dir() / "kavrel.db"));
}

TEST(BadInput, ClosedStandardOutput) {
  CliEnv env;
  env.disable_auth();
  ASSERT_EQ(env.run({"create-project", "--name", "Kept"}).status, 0);

  const ProcessResult list = env.run({"list-projects"}, {}, /*closed_stdout=*/true);
  EXPECT_EQ(list.signal, 0);
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.err, "Error: Failed to write to standard output: Broken pipe\n");

  // Help and version text that cannot be written fail the same way.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"help"}, {"help", "scan"}, {"scan", "--help"}}) {
    const ProcessResult help = env.run(args, {}, /*closed_stdout=*/true);
    EXPECT_EQ(help.signal, 0);
    EXPECT_EQ(help.status, 1) << args[0];
    EXPECT_EQ(help.err, "Error: Failed to write to standard output: Broken pipe\n");
  }

  // The stored data is as it was.
  auto database = db::Database::init(env.data_dir());
  ASSERT_TRUE(database);
  auto projects = database->get_projects();
  ASSERT_TRUE(projects);
  std::vector<std::string> names;
  for (const auto& p : *projects) names.push_back(p.name);
  EXPECT_EQ(names, std::vector<std::string>{"Kept"});
}

}  // namespace
}  // namespace kavrel::test
