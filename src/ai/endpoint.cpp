#include "ai/endpoint.h"

#include <fmt/format.h>

#include "text/text.h"

namespace kavrel::ai::detail {

void add_authorization(net::Headers& headers, const AIConfig& config) {
  if (config.api_key && !config.api_key->empty()) {
    headers.add("Authorization", fmt::format("Bearer {}", *config.api_key));
  }
}

std::string without_key(std::string text, const AIConfig& config) {
  if (!config.api_key || config.api_key->empty()) return text;
  const std::string& key = *config.api_key;
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t found = text.find(key, pos);
    if (found == std::string::npos) break;
    out.append(text, pos, found - pos);
    out += "[redacted]";
    pos = found + key.size();
  }
  if (pos == 0) return text;
  out.append(text, pos, std::string::npos);
  return out;
}

std::string body_for_error(std::string_view body, const AIConfig& config) {
  return without_key(text::from_utf8_lossy(body), config);
}

}  // namespace kavrel::ai::detail
