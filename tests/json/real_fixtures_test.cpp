// Every real store and AI reply we keep must parse: the JSON files themselves, and the JSON that
// stands alone inside the others (page data blocks, batch envelopes and their payloads, recorded
// HTTP bodies). Each result must equal what an independent parser makes of the same text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "json/record.h"
#include "support/fixtures.h"

namespace kavrel::json {
namespace {

namespace fs = std::filesystem;

struct Sample {
  std::string origin;
  std::string text;
};

std::vector<fs::path> files_under(const std::string& folder, const std::string& extension) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(test::real_fixture(folder))) {
    if (entry.is_regular_file() && entry.path().extension() == extension)
      out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Parses with our parser, and checks the value against nlohmann's own parser.
void expect_parses(const Sample& sample) {
  auto ours = parse(sample.text);
  ASSERT_TRUE(ours.has_value()) << sample.origin << ": " << ours.error();
  const Json theirs = Json::parse(sample.text, nullptr, false);
  ASSERT_FALSE(theirs.is_discarded()) << sample.origin;
  EXPECT_EQ(*ours, theirs) << sample.origin;
  auto ordered = parse_ordered(sample.text);
  ASSERT_TRUE(ordered.has_value()) << sample.origin;
  // Real replies are well within what a reply may take, and the compact document reads the
  // same value.
  auto reply = parse_reply(sample.text);
  ASSERT_TRUE(reply.has_value()) << sample.origin << ": " << reply.error();
  EXPECT_EQ(*reply, *ours) << sample.origin;
  auto document = detail::parse_positioned(sample.text);
  ASSERT_TRUE(document.has_value()) << sample.origin;
  EXPECT_EQ(detail::to_json(document->root()), *ours) << sample.origin;
  EXPECT_LE(document->memory_bytes(), 8 * sample.text.size() + 4096) << sample.origin;
  // A byte that is not UTF-8 anywhere sends the whole text the slow way (every string checked
  // character by character): read up to that byte, with the error where it stands.
  const std::string tail = sample.text + "\xFF";
  auto slow = parse(tail);
  ASSERT_FALSE(slow.has_value()) << sample.origin;
  EXPECT_EQ(slow.error(), "trailing characters" + detail::position_suffix(tail, tail.size()))
      << sample.origin;
  // Written back and read again, nothing changes.
  auto again = parse(to_compact(*ours));
  ASSERT_TRUE(again.has_value()) << sample.origin;
  EXPECT_EQ(*again, *ours) << sample.origin;
}

// The data blocks of a Google Play page: the argument after "data:" of each
// AF_initDataCallback call (old pages wrap it in "function(){return ...}").
std::vector<Sample> page_data_blocks(const fs::path& path) {
  const std::string html = test::read_file(path);
  std::vector<Sample> out;
  std::size_t at = 0;
  while ((at = html.find("AF_initDataCallback(", at)) != std::string::npos) {
    at += 20;
    std::size_t data = html.find("data:", at);
    if (data == std::string::npos) break;
    data += 5;
    std::size_t end;
    constexpr std::string_view kWrapped = "function(){return ";
    if (std::string_view(html).substr(data, kWrapped.size()) == kWrapped) {
      data += kWrapped.size();
      end = html.find("}});", data);
    } else {
      end = html.find(", sideChannel:", data);
    }
    if (end == std::string::npos) break;
    out.push_back({path.filename().string() + " block at " + std::to_string(data),
                   html.substr(data, end - data)});
    at = end;
  }
  // Structured data for search engines.
  constexpr std::string_view kLd = "<script type=\"application/ld+json\"";
  at = 0;
  while ((at = html.find(kLd, at)) != std::string::npos) {
    const std::size_t open = html.find('>', at) + 1;
    const std::size_t close = html.find("</script>", open);
    out.push_back({path.filename().string() + " ld+json", html.substr(open, close - open)});
    at = close;
  }
  return out;
}

// A batch reply: ")]}'" and a blank line, then one JSON envelope whose "wrb.fr" entries carry
// their payload as a JSON text inside a string.
std::vector<Sample> batch_samples(const fs::path& path) {
  const std::string body = test::read_file(path);
  std::vector<Sample> out;
  const std::string envelope = body.substr(body.find('\n') + 1);
  out.push_back({path.filename().string() + " envelope", envelope});
  auto value = parse(envelope);
  if (value && value->is_array()) {
    for (const auto& entry : *value) {
      if (entry.is_array() && entry.size() > 2 && entry[0] == "wrb.fr" && entry[2].is_string()) {
        out.push_back({path.filename().string() + " payload", entry[2].get<std::string>()});
      }
    }
  }
  return out;
}

std::size_t indent_of(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

// The "string:" scalars of a VCR cassette (request and response bodies): literal blocks and
// single-quoted flow scalars, unfolded the way YAML reads them.
std::vector<Sample> cassette_bodies(const fs::path& path) {
  const std::string yaml = test::read_file(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= yaml.size()) {
    const std::size_t nl = yaml.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(yaml.substr(start));
      break;
    }
    lines.push_back(yaml.substr(start, nl - start));
    start = nl + 1;
  }
  std::vector<Sample> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t key_indent = indent_of(line);
    if (line.compare(key_indent, 8, "string: ") != 0) continue;
    std::string rest = line.substr(key_indent + 8);
    std::string text;
    if (!rest.empty() && rest[0] == '|') {
      std::size_t block_indent = 0;
      for (++i; i < lines.size(); ++i) {
        if (lines[i].empty()) {
          text += '\n';
          continue;
        }
        if (indent_of(lines[i]) <= key_indent) break;
        if (block_indent == 0) block_indent = indent_of(lines[i]);
        text += lines[i].substr(block_indent) + '\n';
      }
      --i;
    } else if (!rest.empty() && rest[0] == '\'') {
      std::string raw = rest.substr(1);
      // Gather continuation lines until the closing quote (a quote not doubled).
      auto closed = [](const std::string& s) {
        for (std::size_t k = 0; k < s.size(); ++k) {
          if (s[k] == '\'') {
            if (k + 1 < s.size() && s[k + 1] == '\'') {
              ++k;
            } else {
              return true;
            }
          }
        }
        return false;
      };
      std::vector<std::string> parts{raw};
      while (!closed(parts.back()) && i + 1 < lines.size()) {
        ++i;
        const std::string& next = lines[i];
        parts.push_back(next.substr(std::min(next.size(), indent_of(next))));
      }
      // Folding: a single line break becomes a space, each empty line a line feed.
      std::string joined = parts[0];
      for (std::size_t k = 1; k < parts.size(); ++k) {
        if (parts[k].empty()) {
          joined += '\n';
          continue;
        }
        if (!joined.empty() && joined.back() != '\n') joined += ' ';
        joined += parts[k];
      }
      std::string unquoted;
      for (std::size_t k = 0; k < joined.size(); ++k) {
        if (joined[k] == '\'') {
          if (k + 1 < joined.size() && joined[k + 1] == '\'') {
            unquoted += '\'';
            ++k;
            continue;
          }
          break;
        }
        unquoted += joined[k];
      }
      text = unquoted;
    } else {
      continue;
    }
    out.push_back({path.filename().string() + " line " + std::to_string(i + 1), text});
  }
  return out;
}

TEST(RealFixtures, JsonFilesParse) {
  const auto files = files_under(".", ".json");
  ASSERT_GE(files.size(), 15u);
  for (const auto& file : files) expect_parses({file.filename().string(), test::read_file(file)});
}

TEST(RealFixtures, PageDataBlocksParse) {
  std::size_t blocks = 0;
  for (const auto& folder : {"gp_app_html", "gp_search_html"}) {
    for (const auto& file : files_under(folder, ".html")) {
      const auto samples = page_data_blocks(file);
      EXPECT_GE(samples.size(), 2u) << file;
      for (const auto& sample : samples) expect_parses(sample);
      blocks += samples.size();
    }
  }
  EXPECT_GT(blocks, 50u);
}

TEST(RealFixtures, BatchRepliesAndPayloadsParse) {
  std::size_t payloads = 0;
  for (const auto& folder :
       {"gp_batchexecute_other", "gp_reviews_batchexecute", "gp_suggest_batchexecute"}) {
    for (const auto& file : files_under(folder, ".txt")) {
      const auto samples = batch_samples(file);
      ASSERT_GE(samples.size(), 2u) << file;
      for (const auto& sample : samples) expect_parses(sample);
      payloads += samples.size() - 1;
    }
  }
  EXPECT_EQ(payloads, 5u);
}

TEST(RealFixtures, RecordedHttpBodiesParse) {
  std::size_t bodies = 0;
  for (const auto& file : files_under("openai_chat", ".yml")) {
    const auto samples = cassette_bodies(file);
    EXPECT_EQ(samples.size(), 2u) << file;  // the request and the reply
    for (const auto& sample : samples) expect_parses(sample);
    bodies += samples.size();
  }
  EXPECT_EQ(bodies, 18u);
}

TEST(RealFixtures, PlainTextReplyIsAnError) {
  const std::string text = test::read_file(
      test::real_fixture("appstore_reviews_rss/"
                         "2021_jcoynel_customerreviews_us_page11_plaintext_error.txt"));
  EXPECT_EQ(parse(text).error(), "expected value at line 1 column 1");
}

}  // namespace
}  // namespace kavrel::json
