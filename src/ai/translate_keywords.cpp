/*
 * Translates a keyword list through the chat model and, on success, returns exactly one string per
 * keyword in input order. The reply is read in stages, each tried when the one before fails: a
 * plain array of strings, then JSON that names each source keyword, then the looser list reader.
 * Replies that name their sources are placed by keyword through Aligner; the others are matched by
 * position and cut or padded to length. A keyword without a translation keeps its own text.
 */
#include "ai/translate_keywords.h"

#include <optional>

#include "ai/endpoint.h"
#include "ai/reply_cleaning.h"
#include "ai/reply_list.h"
#include "ai/template_fill.h"
#include "json/json.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::ai {
namespace {

using detail::kLogTarget;
using logging::debug_field;
using logging::field;

// Placeholders: language name, language code ("{0}" repeats the name).
constexpr std::string_view kSystemPrompt =
    "You are a professional translator specializing in app store optimization (ASO). Translate "
    "the given keywords/phrases into {} (language code: {}). The input keywords may be in any "
    "language \u2014 detect the source language automatically. Each translation should be what a "
    "native {0}-speaking user would actually type when searching for this type of app in their "
    "language's app store. The output MUST be in {0} only. Do NOT keep words in other languages. "
    "Return ONLY a JSON array of translated strings in the SAME ORDER as the input. No markdown, "
    "no explanation.";

// Placeholders: language name, the keywords as a compact JSON array.
constexpr std::string_view kUserPrompt = "Translate these keywords to {}:\n{}";

// The strings go through json::write_string so that a quote or line break inside a keyword can't
// break the array shown to the model.
std::string keyword_array_text(const std::vector<std::string>& keywords) {
  std::string out = "[";
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    if (i > 0) out += ',';
    json::write_string(out, keywords[i]);
  }
  out += ']';
  return out;
}

// Translations that carry their source keyword, placed on the keywords they belong to.
// `matched` counts the keywords that received one.
struct Aligned {
  // One slot per keyword, at the same index; an empty slot means the reply had no translation for
  // it.
  std::vector<std::optional<std::string>> slots;
  std::size_t matched = 0;
};

// Collects translations by source keyword for one reply. place fills the slots, and result ends
// the object's use by moving them out. The keyword list is held by reference and must outlive the
// object.
class Aligner {
 public:
  explicit Aligner(const std::vector<std::string>& keywords)
      : keywords_(keywords), slots_(keywords.size()) {
    // folded_[i] belongs to keywords_[i]. The folded forms are computed once because indices_of
    // runs for each string member examined in a reply.
    folded_.reserve(keywords.size());
    for (const auto& k : keywords) folded_.push_back(text::fold_case(text::trim(k)));
  }

  bool is_source(std::string_view text) const { return !indices_of(text).empty(); }

  // Puts the translation on every keyword spelled like `source` that has none yet; false
  // when `source` names no keyword.
  bool place(std::string_view source, const std::string& translation) {
    const auto indices = indices_of(source);
    for (std::size_t i : indices) {
      // The first translation for a keyword wins; later ones for the same slot are ignored. With
      // the keywords "run", "run" a single entry for "run" fills both slots and adds 2 to
      // matched_.
      if (!slots_[i]) {
        slots_[i] = translation;
        ++matched_;
      }
    }
    // Reports whether the source was recognised, not whether anything was stored: a repeat for an
    // already filled slot still returns true.
    return !indices.empty();
  }

  Aligned result() && { return {std::move(slots_), matched_}; }

 private:
  // Exact spelling first; else the same words ignoring case and surrounding white space.
  std::vector<std::size_t> indices_of(std::string_view source) const {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < keywords_.size(); ++i) {
      if (keywords_[i] == source) found.push_back(i);
    }
    // An exact match keeps case variants apart. With the keywords "Run" and "run", the source
    // "run" fills only the second, while "RUN" has no exact match and fills both.
    if (!found.empty()) return found;
    const std::string folded = text::fold_case(text::trim(source));
    // A blank source would otherwise match every blank keyword through its empty folded form.
    if (folded.empty()) return found;
    for (std::size_t i = 0; i < folded_.size(); ++i) {
      if (folded_[i] == folded) found.push_back(i);
    }
    return found;
  }

  const std::vector<std::string>& keywords_;
  std::vector<std::string> folded_;
  std::vector<std::optional<std::string>> slots_;
  std::size_t matched_ = 0;
};

// {"source": "translation", ...}: every value a string.
std::optional<Aligned> align_object(const json::Json& value,
                                    const std::vector<std::string>& keywords) {
  if (!value.is_object() || value.empty()) return std::nullopt;
  Aligner aligner(keywords);
  bool any = false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    // One value that isn't a string, as in an object wrapping an array, means this isn't a
    // source-to-translation map. The whole object is refused, along with what was placed so far.
    if (!it.value().is_string()) return std::nullopt;
    // place stands on the left of || so that it runs for each member. The other way round, it
    // would be skipped after the first match.
    any = aligner.place(it.key(), it.value().get_ref<const std::string&>()) || any;
  }
  // When no key names a keyword, the reply is left to the later readers instead of being returned
  // as a set of empty slots.
  if (!any) return std::nullopt;
  return std::move(aligner).result();
}

// [{"keyword": "source", "translation": "..."}, ...]: in each object the first string member
// that names a keyword is the source and the first other string member its translation;
// member names are not relied on.
std::optional<Aligned> align_object_array(const json::Json& value,
                                          const std::vector<std::string>& keywords) {
  if (!value.is_array() || value.empty()) return std::nullopt;
  Aligner aligner(keywords);
  bool any = false;
  for (const auto& element : value) {
    if (!element.is_object()) return std::nullopt;
    // Both pointers refer to strings inside `value`, which isn't changed during the loop.
    const std::string* source = nullptr;
    const std::string* translation = nullptr;
    for (auto it = element.begin(); it != element.end(); ++it) {
      if (!it.value().is_string()) continue;
      const auto& s = it.value().get_ref<const std::string&>();
      // Once a source is found, a further string that also names a keyword goes to the other
      // branch. That way a word that stays the same in the target language, "fitness" for
      // "fitness", still counts as its translation.
      if (source == nullptr && aligner.is_source(s)) {
        source = &s;
      } else if (translation == nullptr) {
        translation = &s;
      }
    }
    // An object lacking either part is passed over without refusing the array, unlike an element
    // that isn't an object.
    if (source != nullptr && translation != nullptr) {
      any = aligner.place(*source, *translation) || any;
    }
  }
  if (!any) return std::nullopt;
  return std::move(aligner).result();
}

// Note: nlohmann::json objects iterate in key order, not reply order; that doesn't matter
// here since each translation is placed by its source, never by position.
std::optional<Aligned> align_by_source(const std::string& sanitized,
                                       const std::vector<std::string>& keywords) {
  std::optional<json::Json> value;
  if (auto parsed = json::parse_reply(sanitized)) {
    value = std::move(*parsed);
  } else if (auto repaired = repair_truncated_json_object(sanitized)) {
    // Tried only when the text doesn't parse as it stands. Keywords whose entries were cut off end
    // up with empty slots.
    value = std::move(*repaired);
  }
  if (!value) return std::nullopt;
  if (auto aligned = align_object(*value, keywords)) return aligned;
  return align_object_array(*value, keywords);
}

}  // namespace

// Fails only when the chat call fails or no reader gets anything from the reply. A partial result
// is returned as a success, with source keywords filling the gaps and a warning in the log.
std::expected<std::vector<std::string>, std::string> translate_keywords(
    const AIConfig& config, const std::vector<std::string>& keywords,
    std::string_view target_language, db::Database* database, const ChatOptions& options) {
  const std::string lang_name = lang_code_to_name(target_language);
  LOG_INFO(kLogTarget, "Translating keywords via AI",
           debug_field("target_language", target_language), debug_field("lang_name", lang_name),
           field("count", keywords.size()));

  const std::string keyword_text = keyword_array_text(keywords);
  // The system prompt's two "{}" take the name and then the code, and its "{0}" goes back to the
  // name, so the order of these values matters.
  const auto request = make_chat_request(
      config, fill_template(kSystemPrompt, {lang_name, target_language}),
      fill_template(kUserPrompt, {lang_name, keyword_text}), kTranslateTemperature);
  auto content =
      chat_completion_with_retry(config, request, kTranslateOperation, database, options);
  if (!content) return std::unexpected(std::move(content.error()));

  // Both successful exits pass through here, so the completion log shows the final list after
  // padding or cutting. The list is taken by value to be moved in and handed back.
  const auto finish = [&](std::vector<std::string> done) {
    LOG_INFO(kLogTarget, "Translation complete", debug_field("target_language", target_language),
             field("count", done.size()));
    LOG_DEBUG(kLogTarget, "Translated keywords", field("translations", debug_list(done)));
    return done;
  };

  const CleanedReply reply = clean_reply(*content);
  const std::size_t expected = keywords.size();
  std::vector<std::string> translations;

  auto strict = read_string_array(reply.sanitized);
  if (strict) {
    translations = std::move(*strict);
  } else {
    LOG_WARN(kLogTarget, "JSON parse failed, trying fallbacks", field("error", strict.error()),
             debug_field("target_language", target_language));
    // Runs before the positional fallback because a source name still places a translation
    // correctly when entries are missing or reordered.
    if (auto aligned = align_by_source(reply.sanitized, keywords)) {
      LOG_INFO(kLogTarget, "Aligned translations by source keyword",
               field("matched", aligned->matched), field("expected", expected),
               debug_field("target_language", target_language));
      if (aligned->matched != expected) {
        LOG_WARN(kLogTarget, "Translation count mismatch, padding/truncating",
                 field("expected", expected), field("got", aligned->matched),
                 debug_field("target_language", target_language));
      }
      translations.reserve(expected);
      for (std::size_t i = 0; i < expected; ++i) {
        // Moving out of the slot is fine because `aligned` isn't read again. For three keywords
        // with only the second matched, the result is the first keyword, its neighbour's
        // translation and the third keyword.
        translations.push_back(aligned->slots[i] ? std::move(*aligned->slots[i]) : keywords[i]);
      }
      return finish(std::move(translations));
    }
    FallbackList fallback = read_fallback_list(reply);
    if (fallback.source == ListSource::RepairedArray) {
      LOG_INFO(kLogTarget, "Recovered translations from truncated JSON",
               field("recovered", fallback.items.size()),
               debug_field("target_language", target_language));
    } else if (!fallback.items.empty()) {
      LOG_WARN(kLogTarget, "Fell back to text list parsing for translations",
               field("count", fallback.items.size()),
               debug_field("target_language", target_language));
    } else {
      LOG_ERROR(kLogTarget, "Failed to parse translations JSON", debug_field("raw", reply.cleaned),
                debug_field("target_language", target_language));
      // Reports the strict reader's error, since that describes the format the prompt asked for.
      return std::unexpected("Failed to parse translations JSON: " + strict.error() +
                             "\nRaw content: " + reply.cleaned);
    }
    translations = std::move(fallback.items);
  }

  // Positional replies: only the counts can be compared.
  if (translations.size() != expected) {
    LOG_WARN(kLogTarget, "Translation count mismatch, padding/truncating",
             field("expected", expected), field("got", translations.size()),
             debug_field("target_language", target_language));
    // Three keywords with two translations give those two plus the third keyword unchanged; five
    // translations are cut to the first three. This treats the start of both lists as aligned.
    if (translations.size() < expected) {
      for (std::size_t i = translations.size(); i < expected; ++i)
        translations.push_back(keywords[i]);
    } else {
      translations.resize(expected);
    }
  }

  return finish(std::move(translations));
}

}  // namespace kavrel::ai
