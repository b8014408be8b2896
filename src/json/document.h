// A parsed JSON text in compact form, for decoding records with positioned errors.
//
// Every value is one 64-bit word, or two when it needs more room: a tag, the byte offset where
// the value starts in the text, and a small payload. Small integers, literals, empty
// containers and strings (which point into the text) take one word; large numbers, reals,
// strings longer than a payload and non-empty containers (which also hold the index past
// their last descendant and their element count) take two. A string with escapes is read
// again from the text, escapes and all, only when someone asks for its value. No value takes more
// words than it has bytes in the text, so the words of a document never exceed 8 times its size;
// they are allocated in chunks of at most 64 KiB sized by that bound, so growing the array never
// copies it or leaves a large unused tail.
//
// Where a value ends, and where a member's key ends, are found again from the text when an
// error needs them (the text was valid JSON, so this is a short scan).
//
// The document refers to the text it was parsed from: keep the text alive while it is used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::json::detail {

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Real, String, Array, Object };

class Node;

// What each one-character escape stands for (0: not one of them; `\u` is read apart).
inline constexpr auto kSimpleEscapes = [] {
  std::array<char, 256> table{};
  table['"'] = '"';
  table['\\'] = '\\';
  table['/'] = '/';
  table['b'] = '\b';
  table['f'] = '\f';
  table['n'] = '\n';
  table['r'] = '\r';
  table['t'] = '\t';
  return table;
}();

// Appends the value of the string whose bytes between the quotes are `raw` (read by the parser
// already, so its escapes are well-formed).
void append_unescaped(std::string& out, std::string_view raw);

class Document {
 public:
  enum class Tag : std::uint8_t {
    Null,
    False,
    True,
    SmallUnsigned,  // payload: the value
    SmallNegative,  // payload: the magnitude
    Unsigned,       // next word: the value
    Signed,         // next word: the value
    Real,           // next word: the bits of the double
    TextString,     // payload: the length; the bytes follow the opening quote in the text
    EscapedString,  // as TextString, and the bytes have escapes
    LongString,     // next word: the length << 1 | whether the bytes have escapes
    EmptyArray,
    Array,  // next word: index past the last descendant << 32 | element count
    EmptyObject,
    Object,  // next word: as Array, with the member count; members are key, value pairs
  };

  static constexpr unsigned kTagShift = 60;
  static constexpr unsigned kBeginShift = 28;
  static constexpr std::uint64_t kPayloadMask = (std::uint64_t{1} << kBeginShift) - 1;
  // The largest text whose offsets fit in a word.
  static constexpr std::size_t kMaxText = std::uint64_t{1} << 32;
  static constexpr unsigned kChunkShift = 13;
  static constexpr std::uint32_t kChunkWords = std::uint32_t{1} << kChunkShift;  // 64 KiB

  Document() = default;
  explicit Document(std::string_view text) : text_(text) {}

  Node root() const;
  std::string_view text() const { return text_; }
  // Words in use, and bytes held by the words and the side buffer.
  std::size_t word_count() const { return size_; }
  std::size_t memory_bytes() const;

  // ---- Reading words ----
  std::uint64_t word(std::uint32_t index) const {
    return chunks_[index >> kChunkShift][index & (kChunkWords - 1)];
  }
  static Tag tag_of(std::uint64_t w) { return static_cast<Tag>(w >> kTagShift); }
  static std::uint32_t begin_of(std::uint64_t w) {
    return static_cast<std::uint32_t>(w >> kBeginShift);
  }
  static std::uint32_t payload_of(std::uint64_t w) {
    return static_cast<std::uint32_t>(w & kPayloadMask);
  }
  // The index just past the value at `index` and everything inside it.
  std::uint32_t next(std::uint32_t index) const {
    const std::uint64_t w = word(index);
    const Tag tag = tag_of(w);
    if (tag == Tag::Array || tag == Tag::Object) {
      return static_cast<std::uint32_t>(word(index + 1) >> 32);
    }
    return index + (is_wide(tag) ? 2 : 1);
  }
  // The words when they are all in one chunk (most documents), else null: walking a flat
  // array saves a dependent load per word.
  const std::uint64_t* flat() const { return chunks_.size() == 1 ? chunks_[0].get() : nullptr; }
  static std::uint32_t next_in(const std::uint64_t* words, std::uint32_t index) {
    const Tag tag = tag_of(words[index]);
    if (tag == Tag::Array || tag == Tag::Object) {
      return static_cast<std::uint32_t>(words[index + 1] >> 32);
    }
    return index + (is_wide(tag) ? 2 : 1);
  }
  // Whether a value of this tag takes a second word.
  static bool is_wide(Tag tag) {
    constexpr unsigned kWide =
        1u << static_cast<unsigned>(Tag::Unsigned) | 1u << static_cast<unsigned>(Tag::Signed) |
        1u << static_cast<unsigned>(Tag::Real) | 1u << static_cast<unsigned>(Tag::LongString);
    return ((kWide >> static_cast<unsigned>(tag)) & 1u) != 0;
  }

  // ---- Writing (the parser) ----
  static std::uint64_t make_word(Tag tag, std::size_t begin, std::uint64_t payload = 0) {
    return (static_cast<std::uint64_t>(tag) << kTagShift) |
           (static_cast<std::uint64_t>(begin) << kBeginShift) | payload;
  }
  [[gnu::always_inline]] void push(std::uint64_t w) {
    if (room_ == 0) grow();
    *cursor_++ = w;
    --room_;
    ++size_;
  }
  void set(std::uint32_t index, std::uint64_t w) {
    chunks_[index >> kChunkShift][index & (kChunkWords - 1)] = w;
  }
  std::uint32_t size() const { return size_; }

 private:
  void grow();

  std::string_view text_;
  std::vector<std::unique_ptr<std::uint64_t[]>> chunks_;
  std::uint64_t* cursor_ = nullptr;
  std::uint32_t room_ = 0;
  std::uint32_t last_capacity_ = 0;  // words of the last chunk
  std::uint32_t size_ = 0;
  std::size_t allocated_ = 0;  // words in all chunks
};

// One value of a document: a handle that is cheap to copy (the document must outlive it).
class Node {
 public:
  Node(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}

  Kind kind() const {
    constexpr Kind kKinds[] = {Kind::Null,   Kind::Bool,     Kind::Bool,   Kind::Unsigned,
                               Kind::Signed, Kind::Unsigned, Kind::Signed, Kind::Real,
                               Kind::String, Kind::String,   Kind::String, Kind::Array,
                               Kind::Array,  Kind::Object,   Kind::Object, Kind::Null};
    return kKinds[static_cast<unsigned>(tag())];
  }
  bool boolean() const { return tag() == Document::Tag::True; }
  std::uint64_t u64() const;
  std::int64_t i64() const;
  double f64() const;  // of any number
  // A string's value: the text itself when it has no escapes, else unescaped into `scratch`.
  std::string_view str(std::string& scratch) const {
    if (!escaped()) return raw();
    scratch.clear();
    append_unescaped(scratch, raw());
    return scratch;
  }
  std::string str() const {
    std::string out;
    assign_str(out);
    return out;
  }
  void assign_str(std::string& out) const {
    if (escaped()) {
      out.clear();
      append_unescaped(out, raw());
    } else {
      out.assign(raw());
    }
  }
  // A string's bytes between its quotes, and whether they have escapes.
  std::string_view raw() const {
    const std::size_t length = tag() == Document::Tag::LongString
                                   ? static_cast<std::size_t>(second() >> 1)
                                   : Document::payload_of(first());
    return doc_->text().substr(begin() + 1, length);
  }
  bool escaped() const {
    const Document::Tag t = tag();
    return t == Document::Tag::EscapedString ||
           (t == Document::Tag::LongString && (second() & 1) != 0);
  }

  // Offset of the first byte, and just past the last one.
  std::size_t begin() const { return Document::begin_of(first()); }
  std::size_t end() const;

  // Elements of an array, members of an object.
  std::size_t size() const;
  template <class F>
  void for_each_item(F&& f) const {  // f(Node) -> bool (false stops)
    std::uint32_t at = index_ + 2;
    std::size_t n = size();
    if (const std::uint64_t* words = doc_->flat()) {
      for (; n > 0; --n) {
        if (!f(Node(doc_, at))) return;
        at = Document::next_in(words, at);
      }
      return;
    }
    for (; n > 0; --n) {
      if (!f(Node(doc_, at))) return;
      at = doc_->next(at);
    }
  }
  template <class F>
  void for_each_member(F&& f) const {  // f(key Node, value Node) -> bool (false stops)
    std::uint32_t at = index_ + 2;
    std::size_t n = size();
    if (const std::uint64_t* words = doc_->flat()) {
      for (; n > 0; --n) {
        const std::uint32_t value = Document::next_in(words, at);
        if (!f(Node(doc_, at), Node(doc_, value))) return;
        at = Document::next_in(words, value);
      }
      return;
    }
    for (; n > 0; --n) {
      const std::uint32_t value = doc_->next(at);
      if (!f(Node(doc_, at), Node(doc_, value))) return;
      at = doc_->next(value);
    }
  }
  Node item(std::size_t i) const;
  // For a key: the offset past its closing quote and the white space after it.
  std::size_t after_key() const;

 private:
  std::uint64_t first() const { return doc_->word(index_); }
  std::uint64_t second() const { return doc_->word(index_ + 1); }
  Document::Tag tag() const { return Document::tag_of(first()); }

  const Document* doc_;
  std::uint32_t index_;
};

inline Node Document::root() const { return Node(this, 0); }

}  // namespace kavrel::json::detail
