#include "ai/endpoint.h"

#include <fmt/format.h>

#include "text/text.h"

namespace kavrel::ai::detail {

void add_authorization(net::Headers& headers, const AIConfig& config) {
  if (config.api_key && !config.api_key->empty()) {
    headers.add("Authorization", fmt::format("Bearer {}", *config.api_key));
  }
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the `count` hex digits at `at`, or -1.
long hex_at(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  long value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int d = hex_digit(text[at + i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

// How many bytes of `text` from `at` spell `key`, 0 when they don't. Each character of the key
// may stand as itself or as a reply may have escaped it: JSON (`\/`, `\"`, `\u002F`, also
// with the backslash itself escaped once more, as in JSON quoted inside JSON) or
// percent-encoding (`%2F`, either case).
std::size_t key_length_at(std::string_view text, std::size_t at, std::string_view key) {
  std::size_t p = at;
  std::size_t i = 0;
  while (i < key.size()) {
    if (p >= text.size()) return 0;
    const char k = key[i];
    const char c = text[p];
    if (c == k) {
      ++p;
      ++i;
      continue;
    }
    if (c == '%') {
      if (hex_at(text, p + 1, 2) != static_cast<unsigned char>(k)) return 0;
      p += 3;
      ++i;
      continue;
    }
    if (c != '\\') return 0;
    std::size_t q = p;
    while (q < text.size() && text[q] == '\\') ++q;
    if (q >= text.size()) return 0;
    if (text[q] == k && (k == '/' || k == '"')) {
      p = q + 1;
      ++i;
      continue;
    }
    if (text[q] != 'u') return 0;
    const long unit = hex_at(text, q + 1, 4);
    if (unit < 0) return 0;
    // The character of the key that starts at `i`, as one UTF-16 unit (keys are ASCII in
    // practice; other characters of the Basic Multilingual Plane work too).
    const text::Decoded d = text::decode_at(key, i);
    if (!d.valid || static_cast<long>(d.ch) != unit) return 0;
    p = q + 5;
    i += d.length;
  }
  return p - at;
}

}  // namespace

std::string without_key(std::string text, const AIConfig& config) {
  if (!config.api_key || config.api_key->empty()) return text;
  const std::string_view key = *config.api_key;
  std::string out;
  std::size_t copied = 0;  // bytes of `text` already in `out`
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const std::size_t length =
        (c == key.front() || c == '%' || c == '\\') ? key_length_at(text, at, key) : 0;
    if (length == 0) {
      ++at;
      continue;
    }
    out.append(text, copied, at - copied);
    out += "[redacted]";
    at += length;
    copied = at;
  }
  if (copied == 0) return text;
  out.append(text, copied, std::string::npos);
  return out;
}

bool echoes_key(std::string_view text, const AIConfig& config) {
  if (!config.api_key || config.api_key->size() < kShortestEchoedKey) return false;
  return without_key(std::string(text), config) != text;
}

std::string body_for_error(std::string_view body, const AIConfig& config) {
  // Masked before it is cut, so that no part of a key survives at the cut: a key that starts
  // within the excerpt ends within this much more (six bytes for a fully escaped character).
  const std::size_t margin = config.api_key ? 6 * config.api_key->size() : 0;
  const std::string head =
      without_key(text::from_utf8_lossy(body.substr(0, net::kExcerptBytes + margin + 3)), config);
  return net::excerpt_of_text(head, body.size());
}

}  // namespace kavrel::ai::detail
