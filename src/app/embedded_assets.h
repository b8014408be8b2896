// The built front end inside the window module: one Brotli-compressed constant per file of
// the front end's dist folder, generated at build time by cmake/pack_assets.cpp (from
// frontend/ through `npm run build`, or the placeholder page of cmake/placeholder-dist).
#pragma once

#include <cstddef>
#include <string_view>

namespace kavrel::app::embedded {

struct File {
  std::string_view path;        // "/index.html", "/assets/index-<hash>.js"
  std::string_view compressed;  // RFC 7932
  std::size_t plain_size;
};

extern const File kFiles[];
extern const std::size_t kFileCount;
// The sum of the compressed sizes (what the front end adds to the window module).
extern const std::size_t kCompressedBytes;

}  // namespace kavrel::app::embedded
