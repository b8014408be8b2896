/*
 * Asks the App Store and Google Play for completions of a partial term and reduces their replies
 * to lists of strings. An App Store body is tried as JSON, then as an XML property list through
 * PlistReader, then by a plain scan for string markers; the first reader that accepts the body
 * decides, even when it finds no hints. A Google Play body is JSON that carries a second JSON
 * document inside a string. Transport failures become errors, while replies that cannot be
 * understood become empty lists, and on the App Store side an empty list leads to a second
 * request, an ordinary search.
 */
#include "scraper/suggestions.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "json/json.h"
#include "logging/log.h"
#include "net/fetched.h"
#include "net/hosts.h"
#include "net/http.h"
#include "scraper/app_store_internal.h"
#include "scraper/app_store_search.h"
#include "store/store.h"
#include "text/text.h"

namespace kavrel::scraper {

namespace {

using detail::kTarget;
using logging::debug_field;
using logging::field;

constexpr std::string_view kGooglePlaySuggestUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
// Google puts this in front of JSON so that the reply cannot run as a script. It is not JSON
// itself, so parsing fails unless it is removed first.
constexpr std::string_view kXssiPrefix = ")]}'";

// ---- A small reader of XML property lists -------------------------------------------------
//
// Enough of XML for the documents the hints endpoint sends: a prolog (declaration, doctype,
// comments), one root (<plist> or a bare value), the plist value elements, character and
// predefined entity references, CDATA. Anything else fails the read.

// A dict's members are entries declared ahead rather than std::pair: clang instantiates the
// vector's pair while PlistValue is still incomplete and rejects it.
struct PlistEntry;

struct PlistValue {
  enum class Kind { String, Other, Array, Dict } kind = Kind::Other;
  // Also filled for integer, real, date and data elements, but their kind stays Other, so the hint
  // collectors pass them over.
  std::string text;               // String
  std::vector<PlistValue> items;  // Array
  // Repeated keys are kept as separate entries; dict_member returns the first of them.
  std::vector<PlistEntry> dict;   // Dict, in document order
};

struct PlistEntry {
  std::string key;
  PlistValue value;
};

// A forward-only cursor over the text. The text is only viewed, so it must outlive the reader,
// while the returned values own their strings. A failed step may leave pos_ in the middle of a
// tag, so callers give up on a failure instead of trying another rule from there. One reader
// serves one read().
class PlistReader {
 public:
  explicit PlistReader(std::string_view text) : s_(text) {}

  // The root is either wrapped in a plist element or stands alone; the wrapper counts as one
  // nesting level, hence the starting depths 1 and 0.
  std::optional<PlistValue> read() {
    skip_misc(true);
    std::string name;
    bool empty = false;
    if (!open_tag(name, empty)) return std::nullopt;
    std::optional<PlistValue> root;
    if (name == "plist") {
      if (empty) return std::nullopt;
      skip_misc(false);
      std::string inner;
      bool inner_empty = false;
      if (!open_tag(inner, inner_empty)) return std::nullopt;
      root = value(inner, inner_empty, 1);
      if (!root) return std::nullopt;
      skip_misc(false);
      if (!close_tag("plist")) return std::nullopt;
    } else {
      root = value(name, empty, 0);
      if (!root) return std::nullopt;
    }
    skip_misc(false);
    // Text left after the root fails the whole read, and parse_app_store_hints then turns to
    // marker_hints.
    if (pos_ != s_.size()) return std::nullopt;
    return root;
  }

 private:
  // Bounds the recursion of value(), so a deeply nested reply fails the read instead of exhausting
  // the stack. collect_strings recurses over the same tree and is bounded with it.
  static constexpr int kMaxDepth = 64;

  // Relies on pos_ never passing the end of the text, since substr throws beyond it. Near the end
  // substr yields a shorter piece, which simply does not match.
  bool starts(std::string_view token) const { return s_.substr(pos_, token.size()) == token; }

  void skip_space() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
      ++pos_;
  }

  // Skips white space, comments and processing instructions (and a doctype in the prolog).
  void skip_misc(bool prolog) {
    // A UTF-8 byte order mark counts only at the very start, before any white space.
    if (prolog && starts("\xEF\xBB\xBF")) pos_ += 3;
    while (true) {
      skip_space();
      if (starts("<!--")) {
        const auto end = s_.find("-->", pos_ + 4);
        // An unterminated comment takes the rest of the text with it, so a tag expected after it
        // is not found and the read fails there.
        pos_ = end == std::string_view::npos ? s_.size() : end + 3;
      } else if (starts("<?")) {
        const auto end = s_.find("?>", pos_ + 2);
        pos_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else if (prolog && starts("<!DOCTYPE")) {
        // Declarations in the bracketed part of a doctype end in '>' too, so only a '>' outside
        // the brackets closes it. Entities declared there are not kept, and entity() rejects
        // references to them.
        int brackets = 0;
        while (pos_ < s_.size()) {
          const char c = s_[pos_++];
          if (c == '[') ++brackets;
          if (c == ']') --brackets;
          if (c == '>' && brackets <= 0) break;
        }
      } else {
        return;
      }
    }
  }

  static bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
  }

  // "<name attr='..'>" or "<name/>"; attributes are skipped.
  bool open_tag(std::string& name, bool& empty) {
    // Closing tags, comments and declarations are refused before the cursor moves.
    if (!starts("<") || starts("</") || starts("<!") || starts("<?")) return false;
    ++pos_;
    const std::size_t begin = pos_;
    while (pos_ < s_.size() && name_char(s_[pos_])) ++pos_;
    if (pos_ == begin) return false;
    name.assign(s_.substr(begin, pos_ - begin));
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      // A quoted value is jumped over whole, so a '>' or "/>" inside an attribute does not end the
      // tag.
      if (c == '"' || c == '\'') {
        const auto end = s_.find(c, pos_ + 1);
        if (end == std::string_view::npos) return false;
        pos_ = end + 1;
      } else if (c == '>') {
        ++pos_;
        empty = false;
        return true;
      } else if (c == '/' && s_.substr(pos_, 2) == "/>") {
        pos_ += 2;
        empty = true;
        return true;
      } else if (c == '<') {
        // A '<' outside quotes means that the current tag was not finished.
        return false;
      } else {
        ++pos_;
      }
    }
    return false;
  }

  // The name is compared as a prefix and must be followed by optional space and '>'. So
  // "</strings>" does not close "string": after the name comes 's', not '>'.
  bool close_tag(std::string_view name) {
    if (!starts("</")) return false;
    pos_ += 2;
    if (s_.substr(pos_, name.size()) != name) return false;
    pos_ += name.size();
    skip_space();
    if (!starts(">")) return false;
    ++pos_;
    return true;
  }

  // Character data up to the closing tag of `name`, entities and CDATA resolved.
  std::optional<std::string> text_until_close(std::string_view name) {
    // Starts right after the opening tag. Child elements are not allowed: a '<' must begin CDATA,
    // a comment or the closing tag, or the read fails. White space is kept here and trimmed later
    // by push_trimmed.
    std::string out;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '<') {
        if (starts("<![CDATA[")) {
          const auto end = s_.find("]]>", pos_ + 9);
          if (end == std::string_view::npos) return std::nullopt;
          // CDATA is copied as it stands, so "&amp;" inside it remains five characters. The 9 is
          // the length of the opening marker.
          out.append(s_.substr(pos_ + 9, end - pos_ - 9));
          pos_ = end + 3;
          continue;
        }
        if (starts("<!--")) {
          const auto end = s_.find("-->", pos_ + 4);
          if (end == std::string_view::npos) return std::nullopt;
          pos_ = end + 3;
          continue;
        }
        if (!close_tag(name)) return std::nullopt;
        return out;
      }
      if (c == '&') {
        if (!entity(out)) return std::nullopt;
        continue;
      }
      out.push_back(c);
      ++pos_;
    }
    // The text ended before the closing tag, so a truncated element gives no partial string.
    return std::nullopt;
  }

  // Expects pos_ on the '&', appends the decoded character and moves past the ';'. Unknown names
  // fail the read.
  bool entity(std::string& out) {
    const auto end = s_.find(';', pos_);
    // At most 11 characters may stand between '&' and ';', which keeps a bare ampersand from
    // pairing with a distant semicolon.
    if (end == std::string_view::npos || end - pos_ > 12) return false;
    const std::string_view ref = s_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    if (ref == "amp")
      out.push_back('&');
    else if (ref == "lt")
      out.push_back('<');
    else if (ref == "gt")
      out.push_back('>');
    else if (ref == "quot")
      out.push_back('"');
    else if (ref == "apos")
      out.push_back('\'');
    else if (ref.size() > 1 && ref[0] == '#') {
      // "&#x41;" and "&#65;" both give 'A': hex digits 41 make 4 * 16 + 1 = 65, decimal digits 65
      // make 6 * 10 + 5 = 65.
      const bool hex = ref[1] == 'x' || ref[1] == 'X';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) return false;
      std::uint32_t cp = 0;
      for (char d : digits) {
        int v;
        if (d >= '0' && d <= '9')
          v = d - '0';
        else if (hex && d >= 'a' && d <= 'f')
          v = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F')
          v = d - 'A' + 10;
        else
          return false;
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
        // Checked after each digit, so cp is at most 0x10FFFF before the next multiplication and
        // the 32-bit value cannot overflow, however many digits come.
        if (cp > 0x10FFFF) return false;
      }
      text::append_utf8(out, static_cast<char32_t>(cp));
    } else {
      return false;
    }
    return true;
  }

  // Reads one element whose opening tag open_tag has just consumed, up to and including its
  // closing tag. Arrays and dicts recurse with depth + 1; an unknown element name fails the whole
  // read rather than being skipped.
  std::optional<PlistValue> value(const std::string& name, bool empty, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    PlistValue v;
    if (name == "array" || name == "dict") {
      const bool dict = name == "dict";
      v.kind = dict ? PlistValue::Kind::Dict : PlistValue::Kind::Array;
      if (empty) return v;
      while (true) {
        skip_misc(false);
        // A closing tag here has to match the container being read; "</dict>" inside an array
        // fails.
        if (starts("</"))
          return close_tag(name) ? std::optional<PlistValue>(std::move(v)) : std::nullopt;
        std::string child;
        bool child_empty = false;
        if (!open_tag(child, child_empty)) return std::nullopt;
        if (dict) {
          // Dict members come strictly as a key followed by a value. A key directly followed by
          // "</dict>" fails, because open_tag refuses a closing tag where the value should start.
          if (child != "key") return std::nullopt;
          std::string key;
          // "<key/>" is accepted and gives an empty key.
          if (!child_empty) {
            auto k = text_until_close("key");
            if (!k) return std::nullopt;
            key = std::move(*k);
          }
          skip_misc(false);
          std::string item_name;
          bool item_empty = false;
          if (!open_tag(item_name, item_empty)) return std::nullopt;
          auto item = value(item_name, item_empty, depth + 1);
          if (!item) return std::nullopt;
          v.dict.push_back({std::move(key), std::move(*item)});
        } else {
          auto item = value(child, child_empty, depth + 1);
          if (!item) return std::nullopt;
          v.items.push_back(std::move(*item));
        }
      }
    }
    if (name == "true" || name == "false") {
      // "<true></true>" is accepted like "<true/>", but nothing may stand between the two tags,
      // not even a space.
      if (!empty && !close_tag(name)) return std::nullopt;
      return v;
    }
    if (name == "string" || name == "integer" || name == "real" || name == "date" ||
        name == "data") {
      v.kind = name == "string" ? PlistValue::Kind::String : PlistValue::Kind::Other;
      if (!empty) {
        auto content = text_until_close(name);
        if (!content) return std::nullopt;
        v.text = std::move(*content);
      }
      return v;
    }
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// Texts beyond kMaxPlistHints are dropped silently, so callers need no check of their own to keep
// the limit.
void push_trimmed(std::vector<std::string>& out, std::string_view text) {
  const std::string_view t = text::trim(text);
  if (!t.empty() && out.size() < kMaxPlistHints) out.emplace_back(t);
}

// Walks depth first, which gives document order. Dict keys are not collected, and the check at the
// top ends the walk early once the list is full.
void collect_strings(const PlistValue& v, std::vector<std::string>& out) {
  if (out.size() >= kMaxPlistHints) return;
  switch (v.kind) {
    case PlistValue::Kind::String:
      push_trimmed(out, v.text);
      break;
    case PlistValue::Kind::Array:
      for (const auto& item : v.items) collect_strings(item, out);
      break;
    case PlistValue::Kind::Dict:
      for (const auto& [key, item] : v.dict) collect_strings(item, out);
      break;
    case PlistValue::Kind::Other:
      break;
  }
}

// The pointer refers into `v` and is valid only as long as that value lives unchanged. Null stands
// both for a value that is not a dict and for an absent key.
const PlistValue* dict_member(const PlistValue& v, std::string_view key) {
  if (v.kind != PlistValue::Kind::Dict) return nullptr;
  for (const auto& [k, item] : v.dict)
    if (k == key) return &item;
  return nullptr;
}

std::vector<std::string> plist_hints(const PlistValue& root) {
  std::vector<std::string> out;
  const PlistValue* hints = dict_member(root, "hints");
  if (hints != nullptr && hints->kind == PlistValue::Kind::Array) {
    // The hints list pairs each term with a search address; only the terms are completions.
    for (const auto& hint : hints->items) {
      if (hint.kind == PlistValue::Kind::String) {
        push_trimmed(out, hint.text);
        continue;
      }
      const PlistValue* term = dict_member(hint, "term");
      if (term != nullptr && term->kind == PlistValue::Kind::String) push_trimmed(out, term->text);
    }
    // Once a hints array exists its result is final, even when empty: strings elsewhere in the
    // document are not consulted.
    return out;
  }
  collect_strings(root, out);
  return out;
}

// The texts between "<string>" and "</string>" markers, for replies no reader understands.
std::vector<std::string> marker_hints(std::string_view body) {
  std::vector<std::string> out;
  constexpr std::string_view kOpen = "<string>";
  constexpr std::string_view kClose = "</string>";
  std::size_t at = body.find(kOpen);
  while (at != std::string_view::npos && out.size() < kMaxPlistHints) {
    const std::size_t begin = at + kOpen.size();
    // A text ends at its closing marker, at the next opening marker or at the end of the body,
    // whichever comes first, so "<string>a<string>b</string>" gives "a" and "b". Entities are not
    // decoded on this path.
    const std::size_t next = body.find(kOpen, begin);
    std::string_view part =
        body.substr(begin, next == std::string_view::npos ? std::string_view::npos : next - begin);
    const std::size_t close = part.find(kClose);
    if (close != std::string_view::npos) part = part.substr(0, close);
    push_trimmed(out, part);
    at = next;
  }
  return out;
}

// Unlike the property list readers, this one neither trims the terms nor drops empty ones.
std::vector<std::string> json_hints(const json::Json& reply) {
  std::vector<std::string> out;
  if (!reply.is_object()) return out;
  auto hints = reply.find("hints");
  if (hints == reply.end() || !hints->is_array()) return out;
  for (const auto& hint : *hints) {
    if (!hint.is_object()) continue;
    auto term = hint.find("term");
    if (term != hint.end() && term->is_string()) out.push_back(term->get<std::string>());
  }
  return out;
}

// Lets parse_google_play_suggestions step through nested arrays without an exception: a value of
// another type or a short array gives null.
const json::Json* at_index(const json::Json& v, std::size_t i) {
  if (!v.is_array() || v.size() <= i) return nullptr;
  return &v[i];
}

}  // namespace

// ---- URLs and bodies -------------------------------------------------------------------------

std::string app_store_hints_url(std::string_view term, std::string_view language) {
  return fmt::format("{}/WebObjects/MZSearchHints.woa/wa/hints?term={}&country={}&media=software",
                     net::host(net::HostName::AppStoreHints), net::percent_encode(term),
                     store::lang_to_country(language));
}

std::string google_play_suggest_url(std::string_view language) {
  return fmt::format("{}/_/PlayStoreUi/data/batchexecute?rpcids=IJ4APc&hl={}&gl={}",
                     net::host(net::HostName::GooglePlay), net::percent_encode(language),
                     net::percent_encode(store::lang_to_country(language)));
}

std::string google_play_suggest_body(std::string_view term) {
  // The template is already percent-encoded and decodes to
  // [[["IJ4APc","[[null,[\"{}\"],[10],[2],4]]"]]]. The inner request is JSON held in a string,
  // hence the backslashes before the quotes around the term.
  return fmt::format(
      "f.req=%5B%5B%5B%22IJ4APc%22%2C%22%5B%5Bnull%2C%5B%5C%22{}%5C%22%5D%2C%5B10%5D%2C%5B2%5D%2C4%"
      "5D%5D%22%5D%5D%5D",
      net::percent_encode(term));
}

// ---- Reply readers ---------------------------------------------------------------------------

std::vector<std::string> parse_app_store_hints(std::string_view body) {
  if (auto reply = json::parse_reply(body)) return json_hints(*reply);
  if (auto plist = PlistReader(body).read()) return plist_hints(*plist);
  // Needs no well-formed document: when a reply is cut off after "<array><string>abc</string>",
  // PlistReader fails for want of the closing tag, yet "abc" is still found here.
  return marker_hints(body);
}

// For [["x","y","[[[[\"chess\"],[\"chess clock\"]]]]"]] the string at [0][2] is parsed again, its
// [0][0] is the list of entries, and element 0 of each entry is the text, giving "chess" and
// "chess clock".
std::vector<std::string> parse_google_play_suggestions(std::string_view body) {
  std::vector<std::string> out;
  // The prefix is recognised only at the very start of the body; trimming afterwards removes the
  // line break that may follow it.
  if (body.starts_with(kXssiPrefix)) body.remove_prefix(kXssiPrefix.size());
  body = text::trim(body);

  auto outer = json::parse_reply(body);
  if (!outer || !outer->is_array()) return out;
  const json::Json* first = at_index(*outer, 0);
  if (first == nullptr || !first->is_array() || first->size() <= 2) return out;
  const json::Json& payload = (*first)[2];
  if (!payload.is_string()) return out;
  auto inner = json::parse_reply(payload.get_ref<const std::string&>());
  if (!inner) return out;
  const json::Json* level0 = at_index(*inner, 0);
  if (level0 == nullptr || !level0->is_array()) return out;
  const json::Json* entries = at_index(*level0, 0);
  if (entries == nullptr || !entries->is_array()) return out;

  for (const auto& entry : *entries) {
    const json::Json* text = at_index(entry, 0);
    // A malformed entry is skipped on its own, whereas a wrong shape further out ends the read
    // with an empty list.
    if (text == nullptr || !text->is_string()) continue;
    out.push_back(text->get<std::string>());
    if (out.size() >= kMaxGooglePlaySuggestions) break;
  }
  return out;
}

// ---- Operations ------------------------------------------------------------------------------

std::expected<std::vector<std::string>, std::string> fallback_app_store_suggestions(
    std::string_view term, std::string_view language) {
  const std::string url = app_store_search_url(term, language);
  auto client = detail::make_client(kHintsTimeout);
  if (!client) return std::unexpected("HTTP client error: " + client.error());

  net::Fetched got = net::fetch(*client, {.method = net::Method::Get, .url = url});
  if (got.transport_error)
    return std::unexpected("Fallback suggestions request failed: " + *got.transport_error);
  std::vector<std::string> out;
  // Only a transport failure is an error here. A refused or partly read reply counts as having no
  // suggestions.
  if (!got.success() || got.body_error) return out;
  auto reply = decode_itunes_response(got.body);
  if (!reply || reply->results.empty()) return out;

  out.reserve(reply->results.size() + 1);
  // The term leads the list only when the search found something; otherwise the function has
  // already returned an empty list.
  out.push_back(text::to_lower(term));
  for (auto& app : reply->results) out.push_back(std::move(app.track_name));
  return out;
}

std::expected<std::vector<std::string>, std::string> get_app_store_suggestions(
    std::string_view term, std::string_view language) {
  const std::string url = app_store_hints_url(term, language);
  LOG_DEBUG(kTarget, "Fetching App Store suggestions", debug_field("term", term),
            debug_field("lang", language));

  auto client = detail::make_client(kHintsTimeout);
  if (!client) return std::unexpected("HTTP client error: " + client.error());

  net::Fetched got = net::fetch(*client, {.method = net::Method::Get, .url = url});
  // A transport failure is returned at once and does not lead to the fallback.
  if (got.transport_error)
    return std::unexpected("App Store suggestions request failed: " + *got.transport_error);
  // The fallback builds its own client with the same kHintsTimeout, so one call may last through
  // two requests.
  if (!got.success()) return fallback_app_store_suggestions(term, language);

  // An unreadable body reads as empty, which gives no hints.
  const std::string body = text::from_utf8_lossy(got.body);
  std::vector<std::string> hints = parse_app_store_hints(body);
  if (hints.empty()) return fallback_app_store_suggestions(term, language);
  LOG_DEBUG(kTarget, "App Store suggestions found", field("count", hints.size()));
  return hints;
}

std::expected<std::vector<std::string>, std::string> get_google_play_suggestions(
    std::string_view term, std::string_view language) {
  const std::string url = google_play_suggest_url(language);
  const std::string body = google_play_suggest_body(term);
  LOG_DEBUG(kTarget, "Fetching Google Play suggestions via batchexecute", debug_field("term", term),
            debug_field("lang", language));

  auto client = detail::make_client(kGooglePlaySuggestTimeout);
  if (!client) return std::unexpected("HTTP client error: " + client.error());

  net::Request request{.method = net::Method::Post, .url = url, .body = body};
  request.headers.add("Content-Type", "application/x-www-form-urlencoded;charset=UTF-8");
  request.headers.add("User-Agent", std::string(kGooglePlaySuggestUserAgent));
  net::Fetched got = net::fetch(*client, request);
  if (got.transport_error)
    return std::unexpected("Google Play suggestions request failed: " + *got.transport_error);
  // A refused request looks the same as a term without completions, so callers cannot tell the two
  // apart.
  if (!got.success()) return std::vector<std::string>{};

  const std::string reply = text::from_utf8_lossy(got.body);
  std::vector<std::string> suggestions = parse_google_play_suggestions(reply);
  LOG_DEBUG(kTarget, "Google Play suggestions found", field("count", suggestions.size()));
  return suggestions;
}

}  // namespace kavrel::scraper
