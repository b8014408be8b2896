/*
 * Recognises a chat request by fixed phrases in its system or user prompt and answers with text
 * computed from that same prompt. The dispatcher at the end picks a reply builder, which cuts the
 * brand, keywords, language or source text out of the prompt and wraps the result as a completion.
 * No state is kept between calls, so equal prompts give equal replies. The phrases must match the
 * program's prompts word for word; a prompt that matches none gets the plain "ok".
 */
#include "scripted_ai.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::test {
namespace {

// The text after `marker` up to the first of `ends` (or the end); "" without the marker.
std::string between(std::string_view text, std::string_view marker, std::string_view ends) {
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return {};
  const auto from = at + marker.size();
  // Any single character of `ends` stops the match, not the whole string: with ".\n" the text ends
  // at the first full stop or line break, whichever comes first.
  const auto to = text.find_first_of(ends, from);
  return std::string(text.substr(from, to == std::string_view::npos ? to : to - from));
}

// The table holds names whose first two letters are not the code, such as German (DE, not GE) and
// Spanish (ES, not SP). Any other language falls back to its first two letters in upper case, so
// "Italian" gives "IT" and "pt-BR" gives "PT".
std::string tag_for(std::string_view language) {
  static const std::map<std::string, std::string, std::less<>> known = {
      {"German", "DE"},   {"de", "DE"}, {"French", "FR"},  {"fr", "FR"},
      {"Japanese", "JA"}, {"ja", "JA"}, {"Spanish", "ES"}, {"es", "ES"}};
  if (auto it = known.find(language); it != known.end()) return it->second;
  std::string tag(language.substr(0, 2));
  for (auto& c : tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tag;
}

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto comma = text.find(", ", start);
    // The last item has no separator after it, so the end of the text stands in for one; start
    // then moves past the size and ends the loop. "a, b" gives "a" and "b", and empty items are
    // dropped.
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) out.push_back(text.substr(start, comma - start));
    start = comma + 2;
  }
  return out;
}

Reply new_listing(const ChatCall& call) {
  const std::string brand = between(call.system(), "The app is called \"", "\"");
  const std::vector<std::string> keywords =
      split_list(between(call.user(), "Keywords (ALL must appear in the listing): ", "\n"));
  std::string subtitle;
  // Only the first two keywords reach the subtitle, while the description names them all: "panda,
  // puzzle, kids" gives "Fun panda and puzzle". Without keywords the subtitle is the name.
  for (std::size_t i = 0; i < keywords.size() && i < 2; ++i)
    subtitle += (i > 0 ? " and " : "") + keywords[i];
  std::string all;
  for (std::size_t i = 0; i < keywords.size(); ++i) all += (i > 0 ? ", " : "") + keywords[i];
  const std::string name = brand.empty() ? std::string("New App") : brand;
  const nlohmann::json listing = {
      {"title", name},
      {"subtitle", subtitle.empty() ? name : "Fun " + subtitle},
      {"description", name + " is the place for " + all +
                          ".\n\nEverything you need in one app.\n\nDownload " + name + " today."}};
  return FakeAiServer::completion(listing.dump());
}

Reply localised_field(const ChatCall& call) {
  const std::string user = call.user();
  // "Localize this {label} to {language}. It must sound natural..."
  const auto sentence_end = user.find(". It must sound");
  // Searching backwards from the end of the sentence finds the " to " right before the language,
  // even if the label contains one too. "Localize this title to German. It must sound" yields
  // "German", then "DE"; a prompt without this sentence is tagged "XX".
  const auto to = user.rfind(" to ", sentence_end);
  const std::string tag =
      sentence_end == std::string::npos || to == std::string::npos
          ? std::string("XX")
          : tag_for(std::string_view(user).substr(to + 4, sentence_end - to - 4));
  // The source text stands after the first empty line, before any context paragraph.
  const auto start = user.find("\n\n");
  std::string source = start == std::string::npos ? std::string() : user.substr(start + 2);
  if (const auto context = source.find("\n\nFor context,"); context != std::string::npos)
    source.resize(context);
  return FakeAiServer::completion(tag + " " + source);
}

Reply slide_texts(const ChatCall& call) {
  const std::string tag = tag_for(between(call.system(), "screenshot text elements to ", ".\n"));
  // Parsing without exceptions turns malformed input into a discarded value, which is not an array
  // and so gets "[]". Items without a string "text" pass through unchanged, and the other fields
  // of each item are kept.
  nlohmann::json texts = nlohmann::json::parse(call.user(), nullptr, false);
  if (!texts.is_array()) return FakeAiServer::completion("[]");
  for (auto& item : texts)
    if (item.is_object() && item.contains("text") && item["text"].is_string())
      item["text"] = tag + " " + item["text"].get<std::string>();
  return FakeAiServer::completion(texts.dump());
}

// "IMPORTANT: Write ALL headlines in German. ...Write 3 app screenshot headlines for: ..."
Reply slide_headlines(const ChatCall& call) {
  const std::string system = call.system();
  const std::string language = between(system, "Write ALL headlines in ", ".");
  const std::string tag = language.empty() ? std::string("EN") : tag_for(language);
  const auto marker = system.find(" app screenshot headlines for: ");
  // The prompt also holds "Write ALL headlines in", so the search runs backwards from the marker
  // to reach the "Write " before the count. atoi starts 6 characters on and stops at the first
  // non-digit: "Write 3 app" gives 3 lines.
  const auto write = system.rfind("Write ", marker);
  const int count = write == std::string::npos ? 0 : std::atoi(system.c_str() + write + 6);
  std::string lines;
  for (int k = 1; k <= count; ++k)
    lines += std::to_string(k) + ". " + tag + " Headline " + std::to_string(k) + "\n";
  return FakeAiServer::completion(lines);
}

}  // namespace

Reply scripted_listing_reply(const ChatCall& call) {
  const std::string system = call.system();
  const std::string user = call.user();
  // The first matching phrase wins, and the system prompt is tested before the user prompt.
  if (system.find("Return ONLY a valid JSON object with exactly these three string fields") !=
      std::string::npos)
    return new_listing(call);
  if (system.find("Translate the following screenshot text elements") != std::string::npos)
    return slide_texts(call);
  if (system.find(" app screenshot headlines for: ") != std::string::npos)
    return slide_headlines(call);
  if (user.starts_with("Localize this ")) return localised_field(call);
  if (user.find("Write the App Store keyword field") != std::string::npos)
    return FakeAiServer::completion("recipes,cooking,kitchen,meals");
  if (user.find("Write App Store promotional text") != std::string::npos)
    return FakeAiServer::completion("Cook something new tonight with easy recipes for every day.");
  if (user.find("Write App Store release notes") != std::string::npos)
    return FakeAiServer::completion("- Faster start\n- Bug fixes\nThanks for cooking with us!");
  return FakeAiServer::completion("ok");
}

}  // namespace kavrel::test
