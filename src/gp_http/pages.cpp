// Page data extraction.
//
// Speed matters here: a page is about 1.2 MB, mostly script and style, with a few data
// blocks. Running the block pattern through a regex engine over the whole page costs
// about 1.2 ms with boundaries only and over 10 ms with capture groups (measured with RE2),
// so the pattern is matched by a hand-written scanner with exactly the regex's semantics:
// a vectorised search for the literal start, a deterministic walk over the key/hash/data prefix,
// and the lazy data group resolved through the first ",\s*sideChannel:" that follows. The tests and
// the fuzz target check the scanner against RE2 running the pattern itself.
//
// Only the blocks a reader needs are parsed (simdjson, with our JSON parser as the fallback
// for numbers simdjson refuses), and only the values on the index paths are read.
#include "gp_http/pages.h"

#include <fmt/format.h>
#include <simdjson.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

#include "net/hosts.h"
#include "store/store.h"

namespace kavrel::gp_http {

namespace {

// ---- Unicode white space (the White_Space property) ------------------------------------

// Length in bytes of the white-space character that starts at `i`, or 0.
std::size_t ws_len_at(std::string_view t, std::size_t i) {
  if (i >= t.size()) return 0;
  const auto c = static_cast<unsigned char>(t[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0xC2) return 0;
  const auto at = [&](std::size_t k) {
    return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0;
  };
  if (c == 0xC2) return (at(1) == 0x85 || at(1) == 0xA0) ? 2 : 0;
  if (c == 0xE1) return (at(1) == 0x9A && at(2) == 0x80) ? 3 : 0;
  if (c == 0xE2) {
    const unsigned char b1 = at(1), b2 = at(2);
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
      return 3;
    if (b1 == 0x81 && b2 == 0x9F) return 3;
    return 0;
  }
  if (c == 0xE3) return (at(1) == 0x80 && at(2) == 0x80) ? 3 : 0;
  return 0;
}

// Length in bytes of the white-space character that ends just before `end`, or 0.
std::size_t ws_len_before(std::string_view t, std::size_t end) {
  if (end == 0) return 0;
  const auto c = static_cast<unsigned char>(t[end - 1]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  if (end >= 2 && ws_len_at(t, end - 2) == 2) return 2;
  if (end >= 3 && ws_len_at(t, end - 3) == 3) return 3;
  return 0;
}

std::size_t skip_ws(std::string_view t, std::size_t i) {
  while (std::size_t n = ws_len_at(t, i)) i += n;
  return i;
}

#if defined(__x86_64__)
// Sixty-four starting positions at a time with AVX2 (where the processor has it). A
// position is a candidate only when both the needle's first and last bytes match there,
// which on a page of script text is rare enough that the whole needle is compared only at
// the few candidates. Returns the match, or npos with `i` where the search stopped.
__attribute__((target("avx2"))) std::size_t find_bytes_avx2(const char* base, std::size_t& i,
                                                            std::size_t last_start,
                                                            std::string_view needle) {
  const std::size_t n = needle.size();
  const __m256i first = _mm256_set1_epi8(needle.front());
  const __m256i last = _mm256_set1_epi8(needle.back());
  for (; i + 64 <= last_start + 1; i += 64) {
    const char* p = base + i;
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 1));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 + n - 1));
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a0, first), _mm256_cmpeq_epi8(b0, last))));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a1, first), _mm256_cmpeq_epi8(b1, last))));
    std::uint64_t mask = low | (static_cast<std::uint64_t>(high) << 32);
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(mask));
      if (std::memcmp(base + at, needle.data(), n) == 0) return at;
      mask &= mask - 1;
    }
  }
  return std::string_view::npos;
}

// The same with AVX-512, reading each 64 bytes of the page once: the masks of the needle's
// first and last bytes are taken from the same aligned block and lined up with shifts (the
// last byte's mask of the next block fills in the top), so a candidate costs one load and two
// compares per 64 positions. Needles of 2..64 bytes.
__attribute__((target("avx512f,avx512bw"))) std::size_t find_bytes_avx512(const char* base,
                                                                          std::size_t& i_out,
                                                                          std::size_t size,
                                                                          std::string_view needle) {
  const std::size_t d = needle.size() - 1;  // from the first byte to the last
  const __m512i first = _mm512_set1_epi8(needle.front());
  const __m512i last = _mm512_set1_epi8(needle.back());
  std::size_t i = i_out;
  if (i + 128 > size) return std::string_view::npos;
  __m512i block = _mm512_loadu_si512(base + i);
  std::uint64_t firsts = _mm512_cmpeq_epi8_mask(block, first);
  std::uint64_t lasts = _mm512_cmpeq_epi8_mask(block, last);
  std::size_t found = std::string_view::npos;
  for (; i + 128 <= size; i += 64) {
    block = _mm512_loadu_si512(base + i + 64);
    const std::uint64_t next_firsts = _mm512_cmpeq_epi8_mask(block, first);
    const std::uint64_t next_lasts = _mm512_cmpeq_epi8_mask(block, last);
    std::uint64_t mask = firsts & ((lasts >> d) | (next_lasts << (64 - d)));
    while (mask != 0) [[unlikely]] {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(mask));
        if (std::memcmp(base + at, needle.data(), needle.size()) == 0) {
          found = at;
          break;
        }
        mask &= mask - 1;
      }
    if (found != std::string_view::npos) break;
    firsts = next_firsts;
    lasts = next_lasts;
  }
  i_out = i;
  return found;
}

// Settled while the core is loaded: the processor's feature list may not have been read yet
// then, so read it first.
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
const bool kHasAvx512 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
}();
#endif

// The next `needle` (not empty) at or after `from`: a vector scan for candidates (see
// find_bytes_avx2), sixteen positions at a time with SSE2 for what is left. glibc's memmem
// looks at the page a word at a time, and was most of the time of a search page (its data
// blocks come after a megabyte of script).
std::size_t find_bytes(std::string_view t, std::size_t from, std::string_view needle) {
  const std::size_t n = needle.size();
  if (from > t.size() || t.size() - from < n) return std::string_view::npos;
  const char* base = t.data();
  const std::size_t last_start = t.size() - n;  // the last position a match can start at
  std::size_t i = from;
#if defined(__x86_64__)
  if (kHasAvx512 && n >= 2 && n <= 64) {
    if (const std::size_t at = find_bytes_avx512(base, i, t.size(), needle);
        at != std::string_view::npos) {
      return at;
    }
  }
  if (kHasAvx2) {
    if (const std::size_t at = find_bytes_avx2(base, i, last_start, needle);
        at != std::string_view::npos) {
      return at;
    }
  }
#endif
#if defined(__x86_64__)
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  for (; i + 16 <= last_start + 1; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + n - 1));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(base + at, needle.data(), n) == 0) return at;
      mask &= mask - 1;
    }
  }
  for (; i <= last_start; ++i) {
    if (base[i] == needle.front() && std::memcmp(base + i, needle.data(), n) == 0) return i;
  }
  return std::string_view::npos;
#else
  const void* hit = memmem(base + i, t.size() - i, needle.data(), n);
  return hit == nullptr ? std::string_view::npos : static_cast<const char*>(hit) - base;
#endif
}

std::size_t find_byte(std::string_view t, std::size_t from, char c) {
  if (from >= t.size()) return std::string_view::npos;
  const void* hit = std::memchr(t.data() + from, c, t.size() - from);
  return hit == nullptr ? std::string_view::npos : static_cast<const char*>(hit) - t.data();
}

constexpr std::string_view kCall = "AF_initDataCallback({";
constexpr std::string_view kSideChannel = "sideChannel:";

// The scanner. Every look-up that could run far is remembered so that the whole page is
// read a bounded number of times whatever its content (no quadratic blow-up on hostile
// pages with many unfinished calls).
class BlockScanner {
 public:
  explicit BlockScanner(std::string_view text) : t_(text) {}

  std::vector<RawDataBlock> run() {
    std::vector<RawDataBlock> blocks;
    std::size_t pos = 0;
    while (true) {
      const std::size_t start = find_bytes(t_, pos, kCall);
      if (start == std::string_view::npos) break;
      RawDataBlock block;
      std::size_t end = 0;
      if (match_at(start, block, end)) {
        blocks.push_back(block);
        pos = end;
      } else {
        pos = start + 1;
      }
    }
    return blocks;
  }

 private:
  // The key or hash part: `name:\s*'([^']+)',\s*`. On success moves `i` past it.
  bool quoted_part(std::size_t& i, std::string_view name, std::string_view* value) {
    std::size_t j = skip_ws(t_, i + name.size());
    if (j >= t_.size() || t_[j] != '\'') return false;
    const std::size_t q = next_quote(j + 1);
    if (q == std::string_view::npos || q == j + 1) return false;
    if (q + 1 >= t_.size() || t_[q + 1] != ',') return false;
    if (value != nullptr) *value = t_.substr(j + 1, q - j - 1);
    i = skip_ws(t_, q + 2);
    return true;
  }

  bool match_at(std::size_t start, RawDataBlock& block, std::size_t& end) {
    std::size_t i = start + kCall.size();
    // Each optional part is taken when it matches; when it does not, the text there begins
    // with its name and so cannot be the next part either: the call does not match.
    if (t_.substr(i).starts_with("key:")) {
      std::string_view key;
      if (!quoted_part(i, "key:", &key)) return false;
      block.key = key;
    }
    if (t_.substr(i).starts_with("hash:")) {
      if (!quoted_part(i, "hash:", nullptr)) return false;
    }
    if (!t_.substr(i).starts_with("data:")) return false;
    const std::size_t data_start = i + 5;
    // The lazy group ends at the first "," (at or after data_start) followed by white
    // space and "sideChannel:", and may not contain a line feed.
    auto comma = first_terminator_comma(data_start);
    if (!comma) return false;
    if (next_newline(data_start) < *comma) return false;
    block.data = t_.substr(data_start, *comma - data_start);
    end = skip_ws(t_, *comma + 1) + kSideChannel.size();
    return true;
  }

  std::size_t next_quote(std::size_t from) {
    if (!(quote_query_ <= from && from <= quote_answer_)) {
      quote_query_ = from;
      quote_answer_ = find_byte(t_, from, '\'');
    }
    return quote_answer_;
  }

  std::size_t next_newline(std::size_t from) {
    if (!(newline_query_ <= from && from <= newline_answer_)) {
      newline_query_ = from;
      newline_answer_ = find_byte(t_, from, '\n');
    }
    return newline_answer_;
  }

  // The position of the first comma at or after `from` that is followed by optional white
  // space and "sideChannel:" (a terminator). Terminators are kept for the stretch of page
  // searched so far, [scan_lo_, cursor_), so each byte is searched about once however the
  // queries move: a query past the stretch starts a new one there (the page between blocks
  // is never searched), a query before it extends it backwards.
  std::optional<std::size_t> first_terminator_comma(std::size_t from) {
    if (from >= cursor_) {
      commas_.clear();
      scan_lo_ = cursor_ = from;
      exhausted_ = false;
    } else if (from < scan_lo_) {
      std::vector<std::size_t> earlier;
      std::size_t at = from;
      const std::size_t limit = std::min(t_.size(), scan_lo_ + kSideChannel.size() - 1);
      while (true) {
        const std::size_t s = find_bytes(t_.substr(0, limit), at, kSideChannel);
        if (s == std::string_view::npos) break;
        at = s + 1;
        if (auto p = terminator_of(s)) earlier.push_back(*p);
      }
      commas_.insert(commas_.begin(), earlier.begin(), earlier.end());
      scan_lo_ = from;
    }
    auto it = std::lower_bound(commas_.begin(), commas_.end(), from);
    if (it != commas_.end()) return *it;
    while (!exhausted_) {
      const std::size_t s = find_bytes(t_, cursor_, kSideChannel);
      if (s == std::string_view::npos) {
        exhausted_ = true;
        cursor_ = t_.size() + 1;
        break;
      }
      cursor_ = s + 1;
      auto p = terminator_of(s);
      if (!p) continue;
      commas_.push_back(*p);
      if (*p >= from) return *p;
    }
    return std::nullopt;
  }

  // The comma before the "sideChannel:" at `s` (only white space between), if there is one.
  std::optional<std::size_t> terminator_of(std::size_t s) const {
    std::size_t p = s;
    while (std::size_t n = ws_len_before(t_, p)) p -= n;
    if (p == 0 || t_[p - 1] != ',') return std::nullopt;
    return p - 1;
  }

  std::string_view t_;
  std::size_t quote_query_ = 1, quote_answer_ = 0;  // empty range: nothing remembered
  std::size_t newline_query_ = 1, newline_answer_ = 0;
  std::vector<std::size_t> commas_;  // terminators whose "sideChannel:" lies in [scan_lo_, cursor_)
  std::size_t scan_lo_ = 0;
  std::size_t cursor_ = 0;
  bool exhausted_ = false;
};

// ---- JSON of one block -------------------------------------------------------------------

using simdjson::dom::element;

// Blocks above this size get a parser of their own instead of growing the thread's one
// for good.
constexpr std::size_t kKeepParserCapacity = 8u << 20;

class BlockParser {
 public:
  // Parses `text`; the element lives until the next call on this object. `readable_after` is
  // how many bytes of the same buffer follow `text`: with enough of them the parser reads in
  // place instead of copying the block to a buffer of its own (a block is a few hundred kB).
  std::optional<element> parse(std::string_view text, std::size_t readable_after = 0) {
    simdjson::dom::parser& parser = pick(text.size());
    element root;
    const bool copy = readable_after < simdjson::SIMDJSON_PADDING;
    auto error = parser.parse(text.data(), text.size(), copy).get(root);
    if (!error) return root;
    if (error != simdjson::NUMBER_ERROR) return std::nullopt;
    // simdjson refuses integers beyond 64 bits, which JSON allows (they read as reals):
    // ask our own parser, and hand simdjson its normalised text.
    auto value = json::parse_reply(text);
    if (!value) return std::nullopt;
    normalised_ = json::to_compact(*value);
    simdjson::dom::parser& again = pick(normalised_.size());
    if (again.parse(normalised_.data(), normalised_.size()).get(root)) return std::nullopt;
    return root;
  }

 private:
  simdjson::dom::parser& pick(std::size_t size) {
    if (size <= kKeepParserCapacity) {
      thread_local simdjson::dom::parser shared = make();
      return shared;
    }
    own_ = std::make_unique<simdjson::dom::parser>(make());
    return *own_;
  }

  static simdjson::dom::parser make() {
    simdjson::dom::parser parser;
    // Same nesting limit as our JSON parser.
    auto error = parser.allocate(4096, json::kMaxDepth);
    (void)error;
    return parser;
  }

  std::unique_ptr<simdjson::dom::parser> own_;
  std::string normalised_;
};

json::Json to_json(element e) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::ARRAY: {
      json::Json out = json::Json::array();
      for (element child : simdjson::dom::array(e)) out.push_back(to_json(child));
      return out;
    }
    case element_type::OBJECT: {
      json::Json out = json::Json::object();
      for (auto field : simdjson::dom::object(e))
        out[std::string(field.key)] = to_json(field.value);
      return out;
    }
    case element_type::INT64: {
      const std::int64_t v = int64_t(e);
      if (v >= 0) return json::Json(static_cast<std::uint64_t>(v));
      return json::Json(v);
    }
    case element_type::UINT64:
      return json::Json(uint64_t(e));
    case element_type::DOUBLE:
      return json::Json(double(e));
    case element_type::STRING:
      return json::Json(std::string(std::string_view(e)));
    case element_type::BOOL:
      return json::Json(bool(e));
    case element_type::NULL_VALUE:
      return json::Json(nullptr);
  }
  return json::Json(nullptr);
}

// ---- Walking index paths -------------------------------------------------------------------

// The element at `index` of an array element, or absent.
std::optional<element> child(element v, std::size_t index) {
  simdjson::dom::array array;
  if (v.get_array().get(array)) return std::nullopt;
  element out;
  if (array.at(index).get(out)) return std::nullopt;
  return out;
}

// The value at `path`, or the index of the step that failed.
std::expected<element, std::size_t> walk(element v, const IndexPath& path) {
  for (std::size_t index : path) {
    auto next = child(v, index);
    if (!next) return std::unexpected(index);
    v = *next;
  }
  return v;
}

std::expected<std::string, std::string> str_at(element v, const IndexPath& path) {
  auto found = walk(v, path);
  if (!found)
    return std::unexpected(
        fmt::format("Index {} not found in path {}", found.error(), format_index_path(path)));
  std::string_view s;
  if (found->get_string().get(s))
    return std::unexpected("Expected string at path " + format_index_path(path));
  return std::string(s);
}

std::optional<std::string> opt_str(element v, const IndexPath& path) {
  auto s = str_at(v, path);
  if (!s) return std::nullopt;
  return std::move(*s);
}

std::optional<double> number_at(element v, const IndexPath& path) {
  auto found = walk(v, path);
  if (!found || !found->is_number()) return std::nullopt;
  double d = 0;
  if (found->get_double().get(d)) return std::nullopt;
  return d;
}

// A non-negative integer that fits a signed 64-bit value (reals and larger values do not count).
std::optional<std::uint64_t> count_at(element v, const IndexPath& path) {
  auto found = walk(v, path);
  if (!found || found->type() != simdjson::dom::element_type::INT64) return std::nullopt;
  const std::int64_t n = int64_t(*found);
  if (n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

// The elements at indexes below N of an array element (absent past its end, or when it is not
// an array), in one walk: an item's array has far more elements than the few read from it.
template <std::size_t N>
std::array<std::optional<element>, N> first_elements(element v) {
  std::array<std::optional<element>, N> out;
  simdjson::dom::array array;
  if (v.get_array().get(array)) return out;
  std::size_t i = 0;
  for (element e : array) {
    if (i == N) break;
    out[i++] = e;
  }
  return out;
}

// ---- Search page items ---------------------------------------------------------------------

std::expected<SearchHit, std::string> read_search_item(element item) {
  const auto wrapper = first_elements<1>(item);
  if (!wrapper[0]) return std::unexpected("App data wrapper [0] not found");
  const auto e = first_elements<16>(*wrapper[0]);
  std::string_view app_id;
  if (!e[0]) return std::unexpected("App ID not found at [0][0]");
  auto id_holder = child(*e[0], 0);
  if (!id_holder || id_holder->get_string().get(app_id))
    return std::unexpected("App ID not found at [0][0]");
  std::string_view title;
  if (!e[3] || e[3]->get_string().get(title)) return std::unexpected("Title not found at [3]");

  AppMetadata metadata;
  std::string_view text;
  if (e[14] && !e[14]->get_string().get(text)) metadata.developer = std::string(text);
  if (e[4]) {
    if (auto rating = child(*e[4], 1); rating && rating->is_number()) {
      double d = 0;
      if (!rating->get_double().get(d)) metadata.avg_rating = d;
    }
  }
  if (e[15] && !e[15]->get_string().get(text)) metadata.download_count = std::string(text);
  metadata.app_id = std::string(app_id);
  metadata.store_url = details_page_url(app_id);
  return SearchHit{std::string(title), std::move(metadata)};
}

const IndexPath kSearchListPaths[] = {{0, 1, 1, 22, 0}, {0, 1, 0, 22, 0}, {0, 1, 0, 28, 0}};

}  // namespace

// ---- Public operations ---------------------------------------------------------------------

namespace {
// The bytes of `html` after `part` (a piece of it).
std::size_t after(std::string_view html, std::string_view part) {
  return static_cast<std::size_t>(html.data() + html.size() - (part.data() + part.size()));
}
}  // namespace

std::vector<RawDataBlock> find_data_blocks(std::string_view html) {
  return BlockScanner(html).run();
}

std::vector<DataBlock> extract_af_init_data(std::string_view html) {
  std::vector<DataBlock> out;
  BlockParser parser;
  for (const RawDataBlock& raw : find_data_blocks(html)) {
    auto root = parser.parse(raw.data);
    if (!root) continue;
    DataBlock block;
    if (raw.key) block.key = std::string(*raw.key);
    block.data = to_json(*root);
    out.push_back(std::move(block));
  }
  return out;
}

std::string format_index_path(const IndexPath& path) {
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(path[i]);
  }
  out += "]";
  return out;
}

std::expected<std::string, std::string> get_str_at_path(const json::Json& value,
                                                        const IndexPath& path) {
  const json::Json* current = &value;
  for (std::size_t index : path) {
    if (!current->is_array() || index >= current->size())
      return std::unexpected(
          fmt::format("Index {} not found in path {}", index, format_index_path(path)));
    current = &(*current)[index];
  }
  if (!current->is_string())
    return std::unexpected("Expected string at path " + format_index_path(path));
  return current->get<std::string>();
}

std::string details_page_url(std::string_view app_id) {
  std::string url = net::host(net::HostName::GooglePlay);
  url += "/store/apps/details?id=";
  url += app_id;
  return url;
}

std::expected<std::vector<SearchHit>, std::string> parse_search_html(std::string_view html) {
  const std::vector<RawDataBlock> raw = find_data_blocks(html);
  BlockParser parser;
  // The first block keyed "ds:4" that parses; without one, the last block that parses.
  std::optional<element> chosen;
  for (const RawDataBlock& block : raw) {
    if (block.key != "ds:4") continue;
    if ((chosen = parser.parse(block.data, after(html, block.data)))) break;
  }
  if (!chosen) {
    for (auto it = raw.rbegin(); it != raw.rend() && !chosen; ++it)
      chosen = parser.parse(it->data, after(html, it->data));
  }
  if (!chosen) return std::unexpected("No AF_initDataCallback blocks found in HTML");

  for (const IndexPath& path : kSearchListPaths) {
    auto list = walk(*chosen, path);
    if (!list || !list->is_array()) continue;
    std::vector<SearchHit> hits;
    for (element item : simdjson::dom::array(*list)) {
      if (item.is_null()) continue;
      if (auto hit = read_search_item(item)) hits.push_back(std::move(*hit));
    }
    if (!hits.empty()) return hits;
  }
  return std::vector<SearchHit>{};
}

std::expected<AppDetail, std::string> parse_app_detail_html(std::string_view html,
                                                            std::string_view app_id) {
  BlockParser parser;
  std::optional<element> data;
  for (const RawDataBlock& block : find_data_blocks(html)) {
    if (block.key != "ds:5") continue;
    if ((data = parser.parse(block.data, after(html, block.data)))) break;
  }
  if (!data) return std::unexpected("Could not find ds:5 block in app detail HTML");
  std::optional<element> d;
  if (auto outer = child(*data, 1); outer) d = child(*outer, 2);
  if (!d) return std::unexpected("App data not found at ds:5[1][2]");

  AppDetail detail;
  detail.title = opt_str(*d, {0, 0}).value_or("");
  detail.description = opt_str(*d, {72, 0, 1}).value_or("");
  detail.metadata.developer = opt_str(*d, {37, 0});
  detail.metadata.download_count = opt_str(*d, {13, 0});
  detail.metadata.category = opt_str(*d, {79, 0, 0, 0});
  detail.metadata.avg_rating = number_at(*d, {51, 0, 1});
  detail.metadata.rating_count = count_at(*d, {51, 2, 1});
  detail.metadata.app_id = std::string(app_id);
  detail.metadata.store_url = details_page_url(app_id);
  detail.app_id = std::string(app_id);
  detail.store = std::string(store::name(store::Store::GooglePlay));
  return detail;
}

}  // namespace kavrel::gp_http
