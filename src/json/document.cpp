#include "json/document.h"

#include <algorithm>
#include <bit>

namespace kavrel::json::detail {

namespace {

using Tag = Document::Tag;

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::size_t skip_ws(std::string_view text, std::size_t at) {
  while (at < text.size() && is_ws(text[at])) ++at;
  return at;
}

// Past the closing quote of the string whose opening quote is at `at`.
std::size_t string_end(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
  return at + 1;
}

std::size_t number_end(std::string_view text, std::size_t at) {
  auto number_char = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  while (at < text.size() && number_char(text[at])) ++at;
  return at;
}

}  // namespace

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
  return allocated_ * sizeof(std::uint64_t) + chunks_.capacity() * sizeof(chunks_[0]) +
         strings_.capacity();
}

Kind Node::kind() const {
  switch (tag()) {
    case Tag::Null:
      return Kind::Null;
    case Tag::False:
    case Tag::True:
      return Kind::Bool;
    case Tag::SmallUnsigned:
    case Tag::Unsigned:
      return Kind::Unsigned;
    case Tag::SmallNegative:
    case Tag::Signed:
      return Kind::Signed;
    case Tag::Real:
      return Kind::Real;
    case Tag::TextString:
    case Tag::CopiedString:
      return Kind::String;
    case Tag::EmptyArray:
    case Tag::Array:
      return Kind::Array;
    case Tag::EmptyObject:
    case Tag::Object:
      return Kind::Object;
  }
  return Kind::Null;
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
      return at + Document::payload_of(first()) + 2;
    case Tag::CopiedString:
      return string_end(text, at);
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
