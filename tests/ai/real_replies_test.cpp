// Real provider replies, recorded by other projects (VCR cassettes and SessionRecord files),
// played back through the fake endpoint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "ai/ai_test_env.h"
#include "db/database.h"
#include "support/fake_ai_server.h"
#include "support/fakes.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/time_limits.h"

namespace kavrel::ai {
namespace {

using namespace std::chrono_literals;
using test::Reply;
using ::testing::ElementsAre;
using testing::UsageRow;

// What both readers below reduce a recording to, and what replay() and the expectations work from.
// A status of 0 means that no status was found.
struct Recorded {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // first value of each
  std::string body;

  // Names match whatever their letter case. The sizes are compared first because this form of
  // std::equal reads as many characters from name as k has, and would run past the end of a
  // shorter one.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k.size() == name.size() &&
          std::equal(k.begin(), k.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return v;
    }
    return std::nullopt;
  }
};

// Text that ends in a line feed yields one more, empty line ("a\n" gives "a" and ""), and empty
// text yields one empty line, since the loop also runs when start equals the size.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// Counts spaces only, not tabs. An empty line gives 0, so the loops that stop at a smaller indent
// let empty lines through first.
std::size_t indent_of(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  return i;
}

// Takes off one pair of matching quotes and decodes no escapes inside. The size test keeps a lone
// quote character from being taken for both ends.
std::string unquote(std::string v) {
  if (v.size() >= 2 &&
      ((v.front() == '\'' && v.back() == '\'') || (v.front() == '"' && v.back() == '"')))
    return v.substr(1, v.size() - 2);
  return v;
}

// The YAML scalar that starts after "string: " on line `at`: a literal block ("|", "|-")
// or a single-quoted flow scalar spread over several lines (the two forms VCR writes).
std::string yaml_scalar(const std::vector<std::string>& lines, std::size_t at, std::string first) {
  if (first == "|" || first == "|-") {
    std::size_t k = at + 1;
    std::size_t block_indent = 0;
    // The first line with text sets the indent of the whole block; empty lines before it have no
    // indent to go by.
    for (std::size_t j = k; j < lines.size(); ++j) {
      if (!lines[j].empty()) {
        block_indent = indent_of(lines[j]);
        break;
      }
    }
    std::vector<std::string> body;
    for (; k < lines.size(); ++k) {
      // A non-empty line with less indent belongs to the next YAML key. Empty lines cannot end the
      // block, as they may be part of the text.
      if (!lines[k].empty() && indent_of(lines[k]) < block_indent) break;
      body.push_back(lines[k].size() >= block_indent ? lines[k].substr(block_indent) : "");
    }
    while (!body.empty() && body.back().empty()) body.pop_back();
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) out += (i ? "\n" : "") + body[i];
    // Trailing empty lines are gone by now, so "|" ends in exactly one line feed and "|-" in none.
    if (first == "|") out += "\n";
    return out;
  }
  EXPECT_TRUE(first.starts_with("'")) << "unsupported scalar: " << first;
  std::vector<std::string> parts;
  std::string current = first.substr(1);
  std::size_t k = at;
  while (true) {
    std::string part;
    bool closed = false;
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (current[i] == '\'') {
        // Inside single quotes YAML writes a quote as two, so 'it''s' reads as it's. Skipping the
        // second one keeps it from being taken for the closing quote.
        if (i + 1 < current.size() && current[i + 1] == '\'') {
          part += '\'';
          ++i;
        } else {
          closed = true;
          break;
        }
      } else {
        part += current[i];
      }
    }
    if (!parts.empty())
      part.erase(0, part.find_first_not_of(" \t") == std::string::npos
                        ? part.size()
                        : part.find_first_not_of(" \t"));
    // Spaces right before the closing quote are content and stay; blanks before a line break go.
    // On a line of blanks only, npos + 1 wraps to 0 and the whole part is erased, so it counts as
    // empty below.
    if (!closed) part.erase(part.find_last_not_of(" \t") + 1);
    parts.push_back(part);
    if (closed || ++k >= lines.size()) break;
    current = lines[k];
  }
  // Line folding: a single break becomes a space, each empty line a line feed.
  std::string out = parts[0];
  std::size_t empties = 0;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // The parts "a", "", "b" join as "a\nb", and "a", "b" as "a b". An empty last part, from a
    // closing quote alone on its line, does not count as an empty line: "a", "" gives "a ".
    if (parts[i].empty() && i + 1 < parts.size()) {
      ++empties;
      continue;
    }
    out += empties ? std::string(empties, '\n') : std::string(" ");
    out += parts[i];
    empties = 0;
  }
  return out;
}

// Reads the first response by matching fixed indents, without a YAML parser, so it depends on this
// layout: response at 2 spaces, its keys at 4, header names and values at 6. Text with no response
// line gives an empty Recorded.
Recorded read_vcr(const std::string& text) {
  Recorded r;
  auto lines = split_lines(text);
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "  response:") ++i;
  std::string current_header;
  // The first ++i steps over the response line itself. A non-empty line indented by less than 4
  // ends the response, so later interactions are not read.
  for (++i; i < lines.size() && (lines[i].empty() || indent_of(lines[i]) >= 4); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with("      code: ")) r.status = std::stoi(line.substr(12));
    // A header name stands alone on its line: "      Retry-After:" has 18 characters, and the 18 -
    // 7 = 11 from position 6 on are the name.
    if (indent_of(line) == 6 && line.ends_with(":") && line.find(": ") == std::string::npos) {
      current_header = line.substr(6, line.size() - 7);
    } else if (line.starts_with("      - ") && !current_header.empty()) {
      // current_header stays set over several list items, so this test is what drops the later
      // values.
      if (!r.header(current_header))
        r.headers.emplace_back(current_header, unquote(line.substr(8)));
    }
    // Stopping here keeps body lines from being read as headers. Status and headers therefore have
    // to come before the body.
    if (line.starts_with("      string: ")) {
      r.body = yaml_scalar(lines, i, line.substr(14));
      break;
    }
  }
  return r;
}

// Takes the first entry only. The body is held as a JSON value, so dump() writes it anew, compact
// and with object keys sorted. Expectations have to compare with r.body, not with the text in the
// fixture.
Recorded read_session_record(const std::string& text) {
  Recorded r;
  auto doc = nlohmann::json::parse(text);
  const auto& entry = doc["Entries"][0];
  r.status = entry["StatusCode"].get<int>();
  for (const auto& [k, v] : entry["ResponseHeaders"].items()) {
    // A value that is not a string, such as a list, is kept as its JSON text.
    r.headers.emplace_back(k, v.is_string() ? v.get<std::string>() : v.dump());
  }
  r.body = entry["ResponseBody"].dump();
  return r;
}

// The extension alone picks the reader; any name without .json at its end is read as a VCR
// cassette.
Recorded load(const std::string& name) {
  std::string text = test::read_file(test::real_fixture("openai_chat/" + name));
  return name.ends_with(".json") ? read_session_record(text) : read_vcr(text);
}

// Of the recorded headers only Retry-After is passed on, so a test that depends on another one has
// to add it here.
Reply replay(const Recorded& r) {
  Reply reply = Reply::json(r.body, r.status);
  if (auto retry_after = r.header("Retry-After"))
    reply.headers.emplace_back("Retry-After", *retry_after);
  return reply;
}

class RealReplies : public ::testing::Test {
 protected:
  RealReplies() {
    // The model name is the one the usage rows are expected to hold, for the deepseek recording as
    // well.
    config_ = {ai_.base_url(), "sk-real-fixture", "gpt-4o-mini"};
    options_.sleeper = &sleeper_;
    options_.timeout = test::kRoomyLimit;
    auto opened = db::Database::init(dir_.path());
    EXPECT_TRUE(opened);
    db_.emplace(std::move(*opened));
  }

  // Queues the same reply the given number of times, then makes one call. The number must fit the
  // attempts expected: 1 for a success or an error that is not retried, 3 for a rate limit that
  // lasts.
  std::expected<std::string, std::string> run(const Recorded& r, int times = 1) {
    for (int i = 0; i < times; ++i) ai_.push(replay(r));
    return chat_completion_with_retry(config_, make_chat_request(config_, "s", "u", 0.7f),
                                      "brainstorm", &*db_, options_);
  }
  std::vector<UsageRow> rows() { return testing::usage_rows(dir_.path() / db::kDatabaseFileName); }

  // Members are built in this order and destroyed in reverse: env_ is in place before the server
  // starts, and db_ goes before the directory that holds its file.
  testing::NoProxyEnv env_;
  test::FakeAiServer ai_;
  runtime::RecordingSleeper sleeper_;
  AIConfig config_;
  ChatOptions options_;
  test::TempDir dir_;
  std::optional<db::Database> db_;
};

// Checks the readers on their own: the status, the line feed that ends a body, a header, and that
// an extracted body is still legal JSON.
TEST_F(RealReplies, ExtractionSanity) {
  auto mistral = load("2026_ruby_llm_vcr_mistral_chat_completions_401.yml");
  EXPECT_EQ(mistral.status, 401);
  EXPECT_EQ(mistral.body, "{\"detail\":\"Invalid API Key\"}\n");
  auto azure = load("2026_ruby_llm_vcr_azure_chat_completions_429_RateLimitReached.yml");
  EXPECT_EQ(azure.header("Retry-After"), "1");
  EXPECT_TRUE(nlohmann::json::accept(azure.body)) << azure.body;
}

TEST_F(RealReplies, SuccessesAreRead) {
  struct Case {
    const char* file;
    std::string content;
    UsageRow usage;
  };
  // The last count is the sum of the two before it, as in 13 + 197 = 210. Empty content marks the
  // long reply, which is checked by its start and end further down.
  const std::vector<Case> cases = {
      {"2023_ruby-openai_vcr_chat_completion_200.yml",
       "Hi there! How can I assist you today?",
       {"brainstorm", 9, 10, 19, "gpt-4o-mini"}},
      {"2026_openai-dotnet_record_chat_completion_200.json",
       "Hello! How can I assist you today?",
       {"brainstorm", 11, 9, 20, "gpt-4o-mini"}},
      {"2026_ruby_llm_vcr_deepseek_chat_completion_200.yml",
       "4",
       {"brainstorm", 12, 1, 13, "gpt-4o-mini"}},
      {"2026_ruby_llm_vcr_openai_chat_completion_200_annotations.yml",
       "",
       {"brainstorm", 13, 197, 210, "gpt-4o-mini"}},
  };
  std::vector<UsageRow> expected_rows;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto result = run(load(c.file));
    ASSERT_TRUE(result) << result.error();
    if (!c.content.empty()) {
      EXPECT_EQ(*result, c.content);
    } else {
      EXPECT_TRUE(result->starts_with("As of August 19, 2026, the latest stable version of Ruby"));
      EXPECT_TRUE(result->ends_with("799?utm_source=openai))"))
          << *result;  // trailing space trimmed
    }
    expected_rows.push_back(c.usage);
  }
  // All cases share one database, so the rows pile up in table order and are compared once.
  EXPECT_EQ(rows(), expected_rows);
  EXPECT_TRUE(sleeper_.sleeps().empty());
}

// Content that cannot be decoded gives an error and leaves no usage row. One reply is queued, and
// the error lacks the "failed after 3 retries" wording of the rate limit test.
TEST_F(RealReplies, ToolCallReplyWithNullContentIsUndecodable) {
  auto result = run(load("2024_ruby-openai_vcr_chat_completion_tool_calls_200.yml"));
  EXPECT_EQ(result, std::unexpected(std::string(
                        "Failed to parse AI response JSON: error decoding response body")));
  EXPECT_TRUE(rows().empty());
}

TEST_F(RealReplies, AuthFailuresAreNotRetried) {
  for (const char* file : {"2026_openai-dotnet_record_chat_completion_401_invalid_api_key.json",
                           "2026_ruby_llm_vcr_openai_responses_401_invalid_api_key.yml",
                           "2026_ruby_llm_vcr_deepseek_chat_completions_401.yml",
                           "2026_ruby_llm_vcr_mistral_chat_completions_401.yml",
                           "2026_ruby_llm_vcr_openrouter_chat_completions_401.yml"}) {
    SCOPED_TRACE(file);
    Recorded r = load(file);
    ASSERT_EQ(r.status, 401);
    EXPECT_EQ(run(r), std::unexpected("AI API returned 401 Unauthorized: " + r.body));
  }
  // Five files and five requests: one each, none sent again.
  EXPECT_EQ(ai_.chat_count(), 5u);
  EXPECT_TRUE(sleeper_.sleeps().empty());
}

TEST_F(RealReplies, RateLimitWithRetryAfter) {
  Recorded r = load("2026_ruby_llm_vcr_azure_chat_completions_429_RateLimitReached.yml");
  ASSERT_EQ(r.status, 429);
  EXPECT_EQ(run(r, 3),
            std::unexpected(std::string(
                "brainstorm failed after 3 retries: Rate limited (429), retry after 1s")));
  // The list fits a 1s Retry-After wait for each of the three replies, with pauses of 1s and 2s
  // between the attempts: 1, then 1, 1, then 2, 1.
  EXPECT_EQ(sleeper_.sleeps(), (std::vector<runtime::Duration>{1s, 1s, 1s, 2s, 1s}));

  // The same limit once, then a real success.
  sleeper_.clear();
  // The limit has to be queued before run() adds the success behind it.
  ai_.push(replay(r));
  auto result = run(load("2026_ruby_llm_vcr_deepseek_chat_completion_200.yml"));
  EXPECT_EQ(result, "4");
  // One wait from the header and one pause before the second attempt; the success adds none.
  EXPECT_EQ(sleeper_.sleeps(), (std::vector<runtime::Duration>{1s, 1s}));
}

}  // namespace
}  // namespace kavrel::ai
