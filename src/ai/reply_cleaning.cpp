/*
 * Makes raw model replies readable for a strict JSON reader or a plain-text field, and rescues
 * replies that broke off midway. Sanitizing walks the text character by character and asks
 * StringTracker at each step whether it is inside a JSON string, because commas and control
 * characters mean different things there. The two repairs work by trial: they shorten the tail,
 * append the missing closer and let the strict parser judge the candidate, so the first one that
 * parses loses the least text. The remaining functions work on plain text and need no JSON at all.
 */
#include "ai/reply_cleaning.h"

#include <array>
#include <utility>

#include "json/json.h"
#include "logging/log.h"
#include "text/text.h"

namespace kavrel::ai {
namespace {

constexpr std::string_view kTarget = "kavrel::ai";
constexpr std::string_view kFence = "```";

// Strictly parses one JSON value; nullopt when the text is not exactly one valid value.
std::optional<nlohmann::json> parse_value(const std::string& candidate) {
  // The parser's message is dropped, because the repair loops expect most candidates to fail and
  // simply move on to the next cut.
  auto value = json::parse_reply(candidate);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::string_view trim_end_commas(std::string_view s) {
  while (!s.empty() && s.back() == ',') s.remove_suffix(1);
  return s;
}

// Walks the characters of `text`, handing each one (its code point and raw bytes) to `fn`.
// Ill-formed bytes come through as U+FFFD with their original bytes, so copying the raw
// bytes keeps any input unchanged.
template <class Fn>
void for_each_char(std::string_view text, Fn&& fn) {
  std::size_t i = 0;
  while (i < text.size()) {
    text::Decoded d = text::decode_at(text, i);
    // A decoded length of zero would stall the walk, so at least one byte is consumed per step.
    std::size_t len = d.length == 0 ? 1 : d.length;
    fn(i, d.ch, text.substr(i, len));
    i += len;
  }
}

// Tracks whether a character-by-character walk is inside a JSON string.
struct StringTracker {
  bool in_string = false;
  bool escaped = false;

  // Feeds one character; returns whether it lay inside a string (the closing quote
  // counts as inside, the opening one as outside) and, if so, whether it was escaped.
  struct Where {
    bool inside;
    bool was_escaped;
  };
  // The state is updated after the answer is decided, which is why a closing quote still counts as
  // inside. In "a\"b" with its outer quotes, the backslash sets escaped, the quote after it is
  // reported as inside and escaped without ending the string, and the last quote ends it.
  Where feed(char32_t c) {
    if (!in_string) {
      if (c == U'"') in_string = true;
      return {false, false};
    }
    if (escaped) {
      escaped = false;
      return {true, true};
    }
    if (c == U'\\') {
      escaped = true;
    } else if (c == U'"') {
      in_string = false;
    }
    return {true, false};
  }
};

bool is_json_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The first range runs from CJK punctuation through kana to the unified ideographs, the second
// holds the compatibility ideographs and the third the Hangul syllables. Latin, Cyrillic, Thai and
// Devanagari letters all lie outside them.
bool is_wide_script(char32_t c) {
  return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xAC00 && c <= 0xD7AF);
}

}  // namespace

std::string strip_markdown_fences(std::string_view text) {
  std::string_view candidate = text;
  if (text.starts_with("```json")) {
    candidate = text.substr(7);
  } else if (text.starts_with(kFence)) {
    candidate = text.substr(3);
  }
  // The closing fence is looked for in what is left after the opening one, so the same three
  // backticks can't serve as both. A text of just "```" leaves an empty candidate and comes back
  // as it was.
  if (candidate.size() >= 3 && candidate.ends_with(kFence)) {
    candidate.remove_suffix(3);
    return std::string(text::trim(candidate));
  }
  return std::string(text::trim(text));
}

std::string sanitize_json_control_chars(std::string_view text) {
  // Pass 1: trailing commas outside strings.
  std::string without_commas;
  without_commas.reserve(text.size());
  {
    StringTracker tracker;
    for_each_char(text, [&](std::size_t pos, char32_t c, std::string_view raw) {
      bool was_in_string = tracker.in_string;
      tracker.feed(c);
      if (!was_in_string && c == U',') {
        // Look at the next character that is not white space.
        std::size_t j = pos + raw.size();
        // Only the comma goes and the white space after it stays: "[1, ]" becomes "[1 ]". A comma
        // followed by anything other than a closing bracket, or by the end of the text, is kept.
        while (j < text.size()) {
          text::Decoded next = text::decode_at(text, j);
          if (!text::is_white_space(next.ch)) {
            if (next.ch == U'}' || next.ch == U']') return;  // dropped
            break;
          }
          j += next.length == 0 ? 1 : next.length;
        }
      }
      without_commas.append(raw);
    });
  }

  // Pass 2: raw control characters inside strings become spaces.
  std::string out;
  out.reserve(without_commas.size());
  // The second walk needs a fresh tracker, since the first one may have ended inside a string when
  // the text was cut off.
  StringTracker tracker;
  for_each_char(without_commas, [&](std::size_t, char32_t c, std::string_view raw) {
    StringTracker::Where where = tracker.feed(c);
    // Line breaks between elements are legal JSON and stay; only those inside a string are
    // replaced. The whole character gives way to one space, so a two-byte U+0085 makes the text a
    // byte shorter.
    if (where.inside && !where.was_escaped && is_json_control(c)) {
      out.push_back(' ');
    } else {
      out.append(raw);
    }
  });
  return out;
}

std::optional<std::vector<std::string>> repair_truncated_json_array(std::string_view input) {
  std::string_view t = text::trim(input);
  // A text that already ends in "]" was not cut off, so whatever is wrong with it can't be cured
  // by cutting.
  if (t.empty() || t.front() != '[' || t.back() == ']') return std::nullopt;

  std::size_t end = t.size();
  std::size_t last_quote = t.rfind('"');
  if (last_quote != std::string_view::npos && last_quote > 0 && t[last_quote - 1] == '\\') {
    // The text stops inside an escaped quote: drop the whole element holding it.
    std::size_t backslash = last_quote - 1;
    // Searching from before the backslash finds the quote that precedes the escaped one. For ["a",
    // "say \"hi that is the quote opening the second element, so end falls just before it and the
    // loop starts from ["a", and yields the single item a.
    std::size_t previous = backslash == 0 ? std::string_view::npos : t.rfind('"', backslash - 1);
    if (previous == std::string_view::npos || previous == 0) return std::nullopt;
    end = previous;
  }

  // Each round removes one more byte from the end. For ["a","b the first candidate has no closing
  // quote, the second ends in the quote that opens b and fails to parse, and the third is ["a",
  // which loses its comma, gains "]" and gives one item.
  for (std::size_t cut = 0; cut < 200 && cut < end; ++cut) {
    std::size_t pos = end - cut;
    if (!text::is_char_boundary(t, pos)) continue;
    std::string_view candidate = text::trim_end(t.substr(0, pos));
    candidate = text::trim_end(trim_end_commas(candidate));
    if (!candidate.ends_with('"')) continue;
    std::optional<nlohmann::json> value = parse_value(std::string(candidate) + "]");
    // An empty array can't count as a success, because the caller takes a result as proof that at
    // least one item was salvaged.
    if (!value || !value->is_array() || value->empty()) continue;
    std::vector<std::string> items;
    items.reserve(value->size());
    bool all_strings = true;
    for (const auto& element : *value) {
      if (!element.is_string()) {
        all_strings = false;
        break;
      }
      items.push_back(element.get<std::string>());
    }
    // A non-string element doesn't end the search, as a shorter cut may leave it out: ["a",1,"b"
    // parses but is mixed, and cutting goes on until ["a"] remains.
    if (all_strings) return items;
  }
  return std::nullopt;
}

std::optional<nlohmann::json> repair_truncated_json_object(std::string_view input) {
  std::string_view t = text::trim(input);
  if (t.empty() || t.front() != '{' || t.back() == '}') return std::nullopt;
  const std::size_t len = t.size();

  // First try: cut back to the end of a complete string value.
  for (std::size_t cut = 0; cut < 500 && cut + 1 < len; ++cut) {
    if (!text::is_char_boundary(t, len - cut)) continue;
    std::string_view candidate = text::trim_end(trim_end_commas(t.substr(0, len - cut)));
    if (!candidate.ends_with('"')) continue;
    std::optional<nlohmann::json> value = parse_value(std::string(candidate) + "}");
    if (value && value->is_object() && !value->empty()) {
      LOG_WARN(kTarget,
               fmt::format("Repaired truncated JSON object (stripped {} chars from end)", cut));
      return value;
    }
  }

  // Second try: the text stopped inside a string value; close it.
  if (len > 1) {
    // Reached when no complete string value could be kept, as in {"a":"hel, which becomes
    // {"a":"hel"}. Trailing commas stay this time because they belong to the open string. Cutting
    // is still needed when the text stops inside an escape: after a lone backslash the added quote
    // would be escaped, so the next round drops the backslash.
    for (std::size_t cut = 0; cut < 500 && cut < len && len - cut >= 2; ++cut) {
      if (!text::is_char_boundary(t, len - cut)) continue;
      std::string candidate(text::trim_end(t.substr(0, len - cut)));
      candidate += "\"}";
      std::optional<nlohmann::json> value = parse_value(candidate);
      if (value && value->is_object() && !value->empty()) {
        LOG_WARN(
            kTarget,
            fmt::format("Repaired truncated JSON object by closing open string (stripped {} chars)",
                        cut));
        return value;
      }
    }
  }
  return std::nullopt;
}

std::vector<std::string> parse_text_list(std::string_view input) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // Setting start to one past the size ends the loop, while a start equal to the size still reads
  // the empty line after a final line break, which is then discarded.
  while (start <= input.size()) {
    std::size_t nl = input.find('\n', start);
    std::string_view line =
        input.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? input.size() + 1 : nl + 1;

    line = text::trim(line);
    auto drop_leading = [&line](auto pred) {
      while (!line.empty() && pred(line.front())) line.remove_prefix(1);
    };
    auto drop_both = [&line](char c) {
      while (!line.empty() && line.front() == c) line.remove_prefix(1);
      while (!line.empty() && line.back() == c) line.remove_suffix(1);
    };
    // The order matters, as each step sees only what the previous one left: "12) photo editor"
    // loses its digits, then the parenthesis, and the final trim takes the space.
    drop_leading([](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    drop_leading([](char c) { return c == ')'; });
    drop_leading([](char c) { return c == '-'; });
    drop_leading([](char c) { return c == '*'; });
    drop_both('"');
    drop_both('\'');
    line = text::trim(line);
    // The limit is in bytes, so 34 characters of three bytes each, 102 bytes in all, are already
    // too long.
    if (!line.empty() && line.size() < 100) items.emplace_back(line);
  }
  return items;
}

std::string strip_markdown_from_text(std::string_view input) {
  // Headings.
  std::string headings;
  headings.reserve(input.size());
  std::size_t start = 0;
  while (true) {
    std::size_t nl = input.find('\n', start);
    std::string_view line =
        input.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Only a "#" in the very first column marks a heading, so one in the middle of a line or after
    // an indent stays.
    if (line.starts_with('#')) {
      while (!line.empty() && line.front() == '#') line.remove_prefix(1);
      line = text::trim_start(line);
    }
    headings.append(line);
    if (nl == std::string_view::npos) break;
    headings.push_back('\n');
    start = nl + 1;
  }

  // Bold and underline markers.
  auto remove_all = [](std::string s, std::string_view marker) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
      std::size_t found = s.find(marker, pos);
      if (found == std::string::npos) {
        out.append(s, pos, std::string::npos);
        return out;
      }
      out.append(s, pos, found - pos);
      pos = found + marker.size();
    }
  };
  // Only double markers go, so a bullet's single asterisk and the underscore in snake_case
  // survive. Each search resumes behind the marker just removed: "***a***" becomes "*a*".
  std::string plain = remove_all(remove_all(std::move(headings), "**"), "__");

  // Links keep their text. Brackets and parentheses are ASCII, so a byte scan never
  // splits a character.
  std::string out;
  out.reserve(plain.size());
  std::size_t i = 0;
  const std::size_t n = plain.size();
  while (i < n) {
    char c = plain[i];
    if (c != '[') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t close = plain.find(']', i + 1);
    if (close == std::string::npos) {
      out.append(plain, i, std::string::npos);
      break;
    }
    std::string_view inner(plain.data() + i + 1, close - i - 1);
    if (close + 1 < n && plain[close + 1] == '(') {
      std::size_t paren = plain.find(')', close + 2);
      out.append(inner);
      // When the target is never closed, everything after the link text is dropped with it: "See
      // [docs](par" gives "See docs".
      i = paren == std::string::npos ? n : paren + 1;
    } else {
      out.push_back('[');
      out.append(inner);
      out.push_back(']');
      i = close + 1;
    }
  }
  return out;
}

std::string lang_code_to_name(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kNames{{
      {"en", "English"},   {"it", "Italian"},    {"es", "Spanish"},  {"hi", "Hindi"},
      {"bn", "Bengali"},   {"pt", "Portuguese"}, {"ru", "Russian"},  {"ja", "Japanese"},
      {"ko", "Korean"},    {"de", "German"},     {"fr", "French"},   {"nl", "Dutch"},
      {"pl", "Polish"},    {"sv", "Swedish"},    {"da", "Danish"},   {"no", "Norwegian"},
      {"fi", "Finnish"},   {"cs", "Czech"},      {"ro", "Romanian"}, {"el", "Greek"},
      {"hu", "Hungarian"}, {"uk", "Ukrainian"},  {"tr", "Turkish"},  {"vi", "Vietnamese"},
      {"th", "Thai"},      {"id", "Indonesian"}, {"ms", "Malay"},    {"fil", "Filipino"},
  }};
  // The match is exact and case-sensitive, so "EN" or "pt-BR" comes back as given.
  for (const auto& [c, name] : kNames) {
    if (c == code) return std::string(name);
  }
  return std::string(code);
}

bool is_keyword_in_language(std::string_view keyword, std::string_view lang) {
  bool has_wide = false;
  for_each_char(keyword, [&](std::size_t, char32_t c, std::string_view) {
    if (is_wide_script(c)) has_wide = true;
  });
  // A single wide character decides: a mix of Latin and kana passes for "ja" and is refused for
  // "en". An empty keyword has none, so it fails for "ja" and "ko" and passes elsewhere.
  if (lang == "ja" || lang == "ko") return has_wide;
  return !has_wide;
}

}  // namespace kavrel::ai
