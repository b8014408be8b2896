/*
 * Replaces the texts inside a JSON array of slides with the ones an AI call returns, and rebuilds
 * the coloured runs to fit them. rewrite() runs the steps in order: decode, collect texts and
 * accent styles by element id, make one call for all of them, write the answers back by id,
 * serialise. Collecting and writing back share one walker, so they agree on what a text element
 * is. The two public wrappers differ in their answer to a failure: one returns its message, the
 * other the input.
 */
#include "listing_ops/slide_texts.h"

#include <exception>
#include <map>
#include <set>
#include <utility>

#include "ai/ai.h"
#include "json/json.h"
#include "json/record.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::listing_ops {

namespace {

constexpr std::string_view kTarget = "kavrel::listing_ops";

using json::Json;

// The run keys an accent style carries over besides the colour.
constexpr std::string_view kCopiedRunKeys[] = {"fontWeight", "fontStyle", "underline"};

// A text element: an object whose "type" is exactly "text" and whose "id" is a string.
const std::string* text_element_id(const Json& element) {
  if (!element.is_object()) return nullptr;
  const auto type = element.find("type");
  if (type == element.end() || !type->is_string() || type->get_ref<const std::string&>() != "text")
    return nullptr;
  const auto id = element.find("id");
  if (id == element.end() || !id->is_string()) return nullptr;
  // Points into the element itself, so it holds only while "id" is left in place; write_back
  // changes nothing but props.
  return &id->get_ref<const std::string&>();
}

// Calls `visit(id, element)` for every text element, slides and elements in array order.
template <class Visit>
void for_each_text_element(Json::array_t& slides, Visit&& visit) {
  for (Json& slide : slides) {
    if (!slide.is_object()) continue;
    const auto elements = slide.find("elements");
    if (elements == slide.end() || !elements->is_array()) continue;
    for (Json& element : *elements) {
      if (const std::string* id = text_element_id(element)) visit(*id, element);
    }
  }
}

// The element's text as the rules read it, when they take it.
const std::string* element_text(const Json& props, SlideTextRules rules) {
  auto value = props.find("content");
  // The fallback needs "content" to be absent. One that is there but empty or not a string ends
  // the search: {"content": "", "text": "Hi"} gives nothing.
  if (value == props.end() && rules == SlideTextRules::Lenient) value = props.find("text");
  if (value == props.end() || !value->is_string()) return nullptr;
  const std::string& text = value->get_ref<const std::string&>();
  // Strict judges the trimmed text, yet the untrimmed one is returned. For two spaces strict gives
  // nothing and lenient gives the two spaces.
  const bool taken = rules == SlideTextRules::Lenient ? !text.empty() : !text::trim(text).empty();
  return taken ? &text : nullptr;
}

// The accent style of an element: its first run with a string fill, the fill and the font
// keys that run has.
std::optional<Json> accent_style(const Json& props) {
  const auto runs = props.find("styledRuns");
  if (runs == props.end() || !runs->is_array()) return std::nullopt;
  for (const Json& run : *runs) {
    if (!run.is_object()) continue;
    const auto fill = run.find("fill");
    if (fill == run.end() || !fill->is_string()) continue;
    Json style = Json::object();
    style["fill"] = *fill;
    for (const auto key : kCopiedRunKeys) {
      if (const auto value = run.find(key); value != run.end()) style[std::string(key)] = *value;
    }
    return style;
  }
  return std::nullopt;
}

// What the first pass finds. The two members are filled independently: an id may have a style and
// no entry, and a repeated id may have several entries.
struct Collected {
  std::vector<ai::ScreenshotText> entries;
  // By element id; a later element of the same id replaces an earlier one's style.
  std::map<std::string, Json, std::less<>> accent_styles;
};

Collected collect(Json::array_t& slides, SlideTextRules rules) {
  Collected out;
  for_each_text_element(slides, [&](const std::string& id, const Json& element) {
    const auto props = element.find("props");
    if (props == element.end() || !props->is_object()) return;
    if (const std::string* text = element_text(*props, rules)) out.entries.push_back({id, *text});
    if (auto style = accent_style(*props)) out.accent_styles[id] = std::move(*style);
  });
  return out;
}

std::string without_markers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // compare() stops at the end of the text, so a lone last '*' doesn't match and is kept. Three
    // in a row lose the first two: "***a" becomes "*a".
    if (text.compare(i, 2, "**") == 0) {
      i += 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The new content and runs of an element from its new text.
std::pair<std::string, Json> styled_text(const std::string& new_text, const Json* style) {
  Json runs = Json::array();
  // Without a style there is no colour for a run, so any markers in the reply are removed and an
  // empty array replaces the runs the element had.
  if (style == nullptr) return {without_markers(new_text), std::move(runs)};

  // accent_style puts a string fill into each style it returns, which is why at() and get_ref need
  // no check here.
  const std::string& fill = style->at("fill").get_ref<const std::string&>();
  ai::AccentedText accented = ai::parse_accent_markers(new_text, fill);
  // Scalar positions to UTF-16 offsets, in one pass over the text.
  std::vector<std::size_t> offsets;
  offsets.reserve(accented.text.size() + 1);
  std::size_t units = 0;
  for (const char32_t ch : text::to_utf32(accented.text)) {
    offsets.push_back(units);
    // Characters above U+FFFF take two units. In "Go X fast", with X such a character, the offsets
    // are 0, 1, 2, 3, 5, 6, 7, 8, 9 and the end 10, so a run over characters 5 to 9 becomes 6 to
    // 10.
    units += ch > 0xFFFF ? 2 : 1;
  }
  offsets.push_back(units);
  // The end offset was just added, so the list has an entry to clamp to; an index past the text
  // gives its full length.
  auto at = [&](std::size_t index) { return offsets[std::min(index, offsets.size() - 1)]; };

  for (const ai::StyleRun& run : accented.runs) {
    Json out = Json::object();
    out["start"] = at(run.start);
    out["end"] = at(run.end);
    out["fill"] = run.fill;
    for (const auto& [key, value] : style->items()) {
      if (key != "fill") out[key] = value;
    }
    runs.push_back(std::move(out));
  }
  return {std::move(accented.text), std::move(runs)};
}

void write_back(Json::array_t& slides, const std::vector<ai::ScreenshotText>& pairs,
                const Collected& collected) {
  std::map<std::string, std::string, std::less<>> new_texts;
  // When the reply repeats an id, its last text wins. Elements that share an id all look up that
  // one text.
  for (const auto& pair : pairs) new_texts[pair.id] = pair.text;

  for_each_text_element(slides, [&](const std::string& id, Json& element) {
    const auto found = new_texts.find(id);
    if (found == new_texts.end()) return;
    const auto style = collected.accent_styles.find(id);
    auto [content, runs] = styled_text(
        found->second, style == collected.accent_styles.end() ? nullptr : &style->second);
    // Checked again because an element without usable props can share its id with one that was
    // collected. The text goes to "content" even when it was read from "text"; the old "text" key
    // stays, but later reads find "content" first.
    const auto props = element.find("props");
    if (props == element.end() || !props->is_object()) return;
    (*props)["content"] = std::move(content);
    (*props)["styledRuns"] = std::move(runs);
  });
}

}  // namespace

std::size_t utf16_offset(std::string_view text, std::size_t scalar_index) {
  std::size_t units = 0;
  std::size_t index = 0;
  for (const char32_t ch : text::to_utf32(text)) {
    // The test comes before the addition, so the character at scalar_index is not counted. With a
    // two-unit character followed by "a", index 0 gives 0, index 1 gives 2 and index 9 gives the
    // whole length, 3.
    if (index++ == scalar_index) break;
    units += ch > 0xFFFF ? 2 : 1;
  }
  return units;
}

namespace {

// Where a rewrite stopped: the strict caller reports the message, the lenient one keeps
// its input (and logs only a failed request).
struct Failure {
  enum class Stage { Parse, Request, Write } stage;
  std::string message;
};

std::expected<std::string, Failure> rewrite(SlideTextRules rules, std::string_view slides_json,
                                            std::string_view app_context, std::string_view language,
                                            const ai::AIConfig& config, db::Database* database,
                                            const ai::ChatOptions& options) {
  using Stage = Failure::Stage;
  auto parsed = json::decode_text<Json::array_t>(slides_json);
  if (!parsed) {
    return std::unexpected(
        Failure{Stage::Parse, std::string(kInvalidSlidesPrefix) + parsed.error()});
  }
  Json::array_t slides = std::move(*parsed);

  const Collected collected = collect(slides, rules);
  // Returns the given text itself, not a serialised copy, so its spacing and key order stay as
  // they were.
  if (collected.entries.empty()) return std::string(slides_json);

  std::set<std::string> accent_ids;
  for (const auto& [id, style] : collected.accent_styles) accent_ids.insert(id);

  auto pairs = ai::rewrite_screenshot_texts(config, collected.entries, app_context, language,
                                            accent_ids, database, options);
  if (!pairs) return std::unexpected(Failure{Stage::Request, std::move(pairs.error())});

  write_back(slides, *pairs, collected);
  try {
    // The array is moved into the document, so slides is spent from here on.
    Json document = Json::array();
    document.get_ref<Json::array_t&>() = std::move(slides);
    return json::to_compact(document);
  } catch (const std::exception& e) {
    return std::unexpected(Failure{Stage::Write, std::string(kSerializeSlidesPrefix) + e.what()});
  }
}

}  // namespace

std::expected<std::string, std::string> rewrite_slide_texts(
    SlideTextRules rules, std::string_view slides_json, std::string_view app_context,
    const std::vector<std::string>& /*keywords*/, std::string_view language,
    const ai::AIConfig& config, db::Database* database, const ai::ChatOptions& options) {
  // The keywords don't reach the model: headlines read better written from what the app
  // is (the app context) than stuffed with search terms.
  auto rewritten = rewrite(rules, slides_json, app_context, language, config, database, options);
  // Only the message is passed on. The stage is dropped, and a failure is returned whichever rules
  // were given.
  if (!rewritten) return std::unexpected(std::move(rewritten.error().message));
  return std::move(*rewritten);
}

std::string rewrite_slides_for_language(std::string_view slides_json, std::string_view app_context,
                                        const std::vector<std::string>& /*keywords*/,
                                        std::string_view language, const ai::AIConfig& config,
                                        db::Database& database, const ai::ChatOptions& options) {
  if (slides_json.empty() || slides_json == "[]") return std::string(slides_json);
  auto rewritten = rewrite(SlideTextRules::Lenient, slides_json, app_context, language, config,
                           &database, options);
  if (rewritten) return std::move(*rewritten);
  if (rewritten.error().stage == Failure::Stage::Request) {
    LOG_WARN(kTarget, "Failed to rewrite screenshot texts \u2014 keeping originals",
             logging::field("error", rewritten.error().message));
  }
  return std::string(slides_json);
}

}  // namespace kavrel::listing_ops
