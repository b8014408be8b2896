#include "json/document.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>

#include "json/utf8.h"

namespace kavrel::json::detail {

namespace {

using Tag = Document::Tag;

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::size_t skip_ws(std::string_view text, std::size_t at) {
  while (at < text.size() && is_ws(text[at])) ++at;
  return at;
}

// The four hex digits at `p` (checked by the parser).
std::uint32_t hex4(const char* p) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    const std::uint32_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = (value << 4) | digit;
  }
  return value;
}

std::size_t number_end(std::string_view text, std::size_t at) {
  auto number_char = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  while (at < text.size() && number_char(text[at])) ++at;
  return at;
}

}  // namespace

namespace {

// Writes the value of `raw` (escapes well-formed) at `dst`, which has room for raw.size()
// bytes (a value is never longer than its escaped form); returns the end of what it wrote.
char* unescape(const char* p, const char* end, char* dst) {
  for (;;) {
#if defined(__SSE2__)
    // Sixteen bytes are copied at a time; those after a backslash are written over.
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
      const auto mask =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
      if (mask != 0) {
        const int at = __builtin_ctz(mask);
        p += at;
        dst += at;
        break;
      }
      p += 16;
      dst += 16;
    }
#endif
    while (p < end && *p != '\\') *dst++ = *p++;
    if (p == end) return dst;
    const char c = p[1];
    p += 2;
    if (c != 'u') {
      *dst++ = kSimpleEscapes[static_cast<unsigned char>(c)];
      continue;
    }
    std::uint32_t cp = hex4(p);
    p += 4;
    if (cp >= 0xD800 && cp <= 0xDBFF) {  // a pair: the parser saw `\uDC00`-`\uDFFF` next
      cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(p + 2) - 0xDC00);
      p += 6;
    }
    dst += utf8::encode(cp, dst);
  }
}

}  // namespace

void append_unescaped(std::string& out, std::string_view raw) {
  const std::size_t before = out.size();
  out.resize_and_overwrite(before + raw.size(), [&](char* data, std::size_t) {
    return static_cast<std::size_t>(unescape(raw.data(), raw.data() + raw.size(), data + before) -
                                    data);
  });
}

void Document::grow() {
  // No value takes more words than bytes, so a document needs at most text-size words (a
  // few more while a failing parse stops).
  const std::size_t bound = text_.size() + 2;
  if (!chunks_.empty() && last_capacity_ < kChunkWords) {
    // A short last chunk is full: double it (up to a full chunk, and within the bound while
    // the bound leaves room).
    const std::size_t before = allocated_ - last_capacity_;
    std::size_t capacity = std::min<std::size_t>(kChunkWords, 2 * std::size_t{last_capacity_});
    if (bound > before + last_capacity_) capacity = std::min(capacity, bound - before);
    auto bigger = std::make_unique_for_overwrite<std::uint64_t[]>(capacity);
    std::copy_n(chunks_.back().get(), last_capacity_, bigger.get());
    chunks_.back() = std::move(bigger);
    cursor_ = chunks_.back().get() + last_capacity_;
    room_ = static_cast<std::uint32_t>(capacity - last_capacity_);
    allocated_ = before + capacity;
    last_capacity_ = static_cast<std::uint32_t>(capacity);
    return;
  }
  // The first chunk starts at about the text's size in bytes, which most documents never
  // outgrow; later chunks are whole ones, the last one cut to the bound.
  std::size_t capacity = chunks_.empty() ? std::max<std::size_t>(16, text_.size() / 8)
                                         : (bound > allocated_ ? bound - allocated_ : 1);
  capacity = std::min<std::size_t>({capacity, kChunkWords, std::max<std::size_t>(bound, 1)});
  chunks_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(capacity));
  allocated_ += capacity;
  cursor_ = chunks_.back().get();
  room_ = static_cast<std::uint32_t>(capacity);
  last_capacity_ = static_cast<std::uint32_t>(capacity);
}

std::size_t Document::memory_bytes() const {
  return allocated_ * sizeof(std::uint64_t) + chunks_.capacity() * sizeof(chunks_[0]);
}

std::uint64_t Node::u64() const {
  return tag() == Tag::SmallUnsigned ? Document::payload_of(first()) : second();
}

std::int64_t Node::i64() const {
  if (tag() == Tag::SmallNegative) return -static_cast<std::int64_t>(Document::payload_of(first()));
  return static_cast<std::int64_t>(second());
}

double Node::f64() const {
  switch (tag()) {
    case Tag::SmallUnsigned:
    case Tag::Unsigned:
      return static_cast<double>(u64());
    case Tag::SmallNegative:
    case Tag::Signed:
      return static_cast<double>(i64());
    default:
      return std::bit_cast<double>(second());
  }
}

std::size_t Node::size() const {
  const Tag t = tag();
  if (t != Tag::Array && t != Tag::Object) return 0;
  return static_cast<std::size_t>(second() & 0xFFFFFFFFu);
}

Node Node::item(std::size_t i) const {
  std::uint32_t at = index_ + 2;
  for (; i > 0; --i) at = doc_->next(at);
  return Node(doc_, at);
}

std::size_t Node::end() const {
  const std::string_view text = doc_->text();
  const std::size_t at = begin();
  switch (tag()) {
    case Tag::Null:
    case Tag::True:
      return at + 4;
    case Tag::False:
      return at + 5;
    case Tag::SmallUnsigned:
    case Tag::SmallNegative:
    case Tag::Unsigned:
    case Tag::Signed:
    case Tag::Real:
      return number_end(text, at);
    case Tag::TextString:
    case Tag::EscapedString:
    case Tag::LongString:
      return at + raw().size() + 2;
    case Tag::EmptyArray:
    case Tag::EmptyObject:
      return skip_ws(text, at + 1) + 1;
    case Tag::Array:
    case Tag::Object:
      break;
  }
  // Past the closing bracket that follows the last element.
  const bool object = tag() == Tag::Object;
  std::uint32_t last = index_ + 2;
  for (std::size_t n = size(); n > 1; --n) {
    last = doc_->next(last);
    if (object) last = doc_->next(last);
  }
  if (object) last = doc_->next(last);  // from the last key to its value
  return skip_ws(text, Node(doc_, last).end()) + 1;
}

std::size_t Node::after_key() const { return skip_ws(doc_->text(), end()); }

}  // namespace kavrel::json::detail
