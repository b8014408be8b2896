/*
 * Builds query strings by percent-encoding each key and value byte by byte, then joining the pairs
 * in the order given.
 */
#include "net/http.h"

namespace kavrel::net {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  // Enough for the worst case, where each byte becomes three characters.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      // A space becomes %20, not a plus sign; the byte 0xE9 splits into E and 9 and becomes %E9.
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string encode_query(const Params& params) {
  std::string out;
  for (const auto& [key, value] : params) {
    if (!out.empty()) out.push_back('&');
    out += percent_encode(key);
    out.push_back('=');
    out += percent_encode(value);
  }
  return out;
}

std::string url_with_query(std::string_view base, const Params& params) {
  std::string out(base);
  if (params.empty()) return out;
  // A base that already has a query is extended with "&".
  out.push_back(out.find('?') == std::string::npos ? '?' : '&');
  out += encode_query(params);
  return out;
}

}  // namespace kavrel::net
