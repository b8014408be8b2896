// Serving the embedded page files: decoding and content types.
#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>
#include <utility>

#include "platform/shell.h"

namespace kavrel::platform {

// Decodes through a fixed 64 KiB buffer, so `size_hint` only reserves memory and doesn't limit the
// result.
std::expected<std::string, std::string> brotli_decode(std::string_view compressed,
                                                      std::size_t size_hint) {
  // Tied to Brotli's own destroy function, so each return below frees the decoder state.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::unexpected(std::string("out of memory decoding Brotli data"));
  std::string out;
  out.reserve(size_hint);
  // The decoder moves `next_in` and lowers `available_in` itself, so both live outside the loop,
  // while the output window starts afresh each round.
  std::size_t available_in = compressed.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  std::array<uint8_t, 64 * 1024> chunk{};
  while (true) {
    std::size_t available_out = chunk.size();
    uint8_t* next_out = chunk.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Done before the result is looked at, since the last round can deliver bytes too.
    // `available_out` is the space left over: 65536 - 65000 means 536 bytes were written.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // The stream ended but input remains, so extra bytes after a complete stream are refused.
      if (available_in != 0) return std::unexpected(std::string("corrupt Brotli data"));
      return out;
    }
    // The buffer was too small for what is pending; 150,000 plain bytes need at least three
    // rounds.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // An error, or input that ends before the stream does.
    return std::unexpected(std::string("corrupt Brotli data"));
  }
}

std::expected<std::string, std::string> asset_body(const Asset& asset) {
  // Bytes stored uncompressed are copied as they are, without a look at `plain_size`.
  if (!asset.brotli) return std::string(asset.bytes);
  auto plain = brotli_decode(asset.bytes, asset.plain_size);
  if (!plain) return std::unexpected("corrupt compressed asset " + std::string(asset.path));
  // Catches a stream that decodes without error but to another length than the one recorded with
  // the asset.
  if (plain->size() != asset.plain_size) {
    return std::unexpected("compressed asset " + std::string(asset.path) + " has the wrong size");
  }
  return plain;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".htm", "text/html"},
      {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"},
      {".map", "application/json"},  {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"},
      {".avif", "image/avif"},       {".ico", "image/x-icon"},
      {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},          {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  const auto slash = path.rfind('/');
  // The directory is cut off first so that a dot in it isn't taken for an extension: "v1.2/readme"
  // leaves "readme", which has none.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last dot counts, so "app.min.js" gives ".js".
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(name.substr(dot));
  // The table is in lower case, so "LOGO.PNG" has to become ".png" to match. The lambda takes
  // unsigned char because std::tolower is undefined for negative values other than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [ext, type] : kTypes) {
    if (extension == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace kavrel::platform
