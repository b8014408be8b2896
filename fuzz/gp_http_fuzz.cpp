// Any bytes as a Google Play page or reviews reply. Besides crashes, leaks and undefined
// behaviour, it stops when the block scanner disagrees with RE2 running the block pattern
// itself (on valid UTF-8 input, which is what the readers are given), or when the readers
// break their own promises (blocks inside the page, one title per hit, ratings 1 to 5).
//
//   build-fuzz/fuzz/fuzz_gp_http_fuzz -dict=fuzz/gp_http.dict -max_len=4096
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gp_http/pages.h"
#include "gp_http/reviews.h"
#include "text/text.h"

namespace {

// Both members are views into the scanned page and own nothing, so comparing pointers later checks
// where a match lies as well as its text.
struct Found {
  std::optional<std::string_view> key;
  std::string_view data;
};

// The reference result: all non-overlapping matches in page order. For AF_initDataCallback({key:
// 'ds:5', hash: '7', data:[1], sideChannel: the key is ds:5 and the data is [1]. The data group is
// lazy and stops at the first comma that leads to sideChannel:, and since RE2's dot does not match
// a newline by default, it cannot run across lines.
std::vector<Found> with_re2(std::string_view html) {
  static const std::string ws =
      "[\\t\\n\\x0B\\f\\r "
      "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]";
  // Static, so the pattern is compiled once and not on every fuzz input.
  static const RE2 re("AF_initDataCallback\\(\\{(?:key:" + ws + "*'([^']+)'," + ws + "*)?(?:hash:" +
                      ws + "*'[^']+'," + ws + "*)?data:(.*?)," + ws + "*sideChannel:");
  std::vector<Found> out;
  re2::StringPiece input(html.data(), html.size());
  re2::StringPiece groups[3];
  std::size_t pos = 0;
  while (pos <= html.size() && re.Match(input, pos, html.size(), RE2::UNANCHORED, groups, 3)) {
    Found f;
    // RE2 gives a group that took no part in the match a null pointer. That is what separates a
    // block without a key from one with a key.
    if (groups[1].data() != nullptr) f.key = std::string_view(groups[1].data(), groups[1].size());
    f.data = std::string_view(groups[2].data(), groups[2].size());
    out.push_back(f);
    // The search resumes just past sideChannel:, so matches never overlap. A match is never empty,
    // so pos grows each time and the loop ends.
    pos = static_cast<std::size_t>(groups[0].data() + groups[0].size() - html.data());
  }
  return out;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "gp_http_fuzz: %s\n", what);
  std::abort();
}

// Compares addresses, not text. An empty part at the very end of the page still counts as inside.
bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  using namespace kavrel;

  const auto blocks = gp_http::find_data_blocks(html);
  // Checked for invalid UTF-8 too, because the views must stay within the input whatever its bytes
  // are.
  for (const auto& b : blocks) {
    if (!inside(b.data, html) || (b.key && !inside(*b.key, html))) fail("block outside the page");
  }
  if (text::is_valid_utf8(html)) {
    const auto expected = with_re2(html);
    // Must come before the loop, which indexes both lists with the same i.
    if (expected.size() != blocks.size()) fail("block count differs from the regex");
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      // Equal text at another offset also counts as a difference, as the data pointers are
      // compared.
      if (expected[i].data.data() != blocks[i].data.data() ||
          expected[i].data.size() != blocks[i].data.size())
        fail("block data differs from the regex");
      // Presence is compared first, so once the expected key exists, the scanner's key can be
      // dereferenced as well.
      if (expected[i].key.has_value() != blocks[i].key.has_value() ||
          (expected[i].key && (expected[i].key->data() != blocks[i].key->data() ||
                               expected[i].key->size() != blocks[i].key->size())))
        fail("block key differs from the regex");
    }
  }

  (void)gp_http::extract_af_init_data(html);
  // A page that yields no result is an accepted outcome; only the hits of a successful parse are
  // held to the rules.
  if (auto hits = gp_http::parse_search_html(html)) {
    for (const auto& [title, metadata] : *hits)
      if (!metadata.app_id || !metadata.store_url) fail("search hit without id or address");
  }
  (void)gp_http::parse_app_detail_html(html, "app.id");
  if (auto page = gp_http::parse_reviews_response(html)) {
    for (const auto& review : page->reviews)
      if (review.text.empty() || review.rating < 1 || review.rating > 5)
        fail("review out of range");
  }
  return 0;
}
