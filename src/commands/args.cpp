#include "commands/args.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <utility>

namespace kavrel::commands {

namespace {

// The payload object, a record in it, a record in a list in it.
constexpr std::size_t kRecordDepth = 3;

// The place of a value inside its container: the member's key, or "[index]".
struct Frame {
  bool object = false;
  std::unordered_set<std::string> keys;
  std::string key;        // objects: the key of the member being read
  std::size_t index = 0;  // arrays: the position of the element being read
  bool want_key = false;  // objects: the next string is a key
};

// A key as its text spells it, escapes read (they are rare in keys: a slow path is fine).
std::string key_text(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  auto parsed = json::parse("\"" + std::string(raw) + "\"");
  return parsed && parsed->is_string() ? parsed->get<std::string>() : std::string(raw);
}

template <class T>
std::expected<std::any, std::string> decode_as(const json::Json& value) {
  auto decoded = json::decode<T>(value);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return std::any(std::move(*decoded));
}

std::expected<std::any, std::string> decode_pairs(const json::Json& value) {
  auto lists = json::decode<std::vector<std::vector<std::string>>>(value);
  if (!lists) return std::unexpected(std::move(lists.error()));
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(lists->size());
  for (auto& list : *lists) {
    if (list.size() != 2) {
      return std::unexpected(json::invalid_length(list.size(), "a tuple of size 2"));
    }
    pairs.emplace_back(std::move(list[0]), std::move(list[1]));
  }
  return std::any(std::move(pairs));
}

bool optional_kind(ArgKind kind) {
  return kind == ArgKind::OptU32 || kind == ArgKind::OptU64 || kind == ArgKind::OptText ||
         kind == ArgKind::OptFlag || kind == ArgKind::OptTextList;
}

// The value of an optional kind that is absent (or null).
std::any absent(ArgKind kind) {
  switch (kind) {
    case ArgKind::OptU32:
      return std::optional<std::uint32_t>();
    case ArgKind::OptU64:
      return std::optional<std::uint64_t>();
    case ArgKind::OptText:
      return std::optional<std::string>();
    case ArgKind::OptFlag:
      return std::optional<bool>();
    case ArgKind::OptTextList:
      return std::optional<std::vector<std::string>>();
    default:
      return {};
  }
}

}  // namespace

std::vector<RepeatedKey> repeated_keys(std::string_view text) {
  // One pass over the bytes, no tree: a payload of megabytes costs the keys of the objects
  // open at one time. The text has passed the parser already; anything that doesn't add up
  // gives no finding.
  std::vector<RepeatedKey> found;
  std::vector<Frame> frames;
  std::vector<std::string> path;
  const auto value_done = [&] {
    if (!frames.empty() && !frames.back().object) ++frames.back().index;
  };
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* p = begin; p < end; ++p) {
    switch (*p) {
      case '"': {
        const char* close = p + 1;
        while (true) {
          close = static_cast<const char*>(std::memchr(close, '"', end - close));
          if (close == nullptr) return {};
          std::size_t backslashes = 0;
          for (const char* b = close - 1; b > p && *b == '\\'; --b) ++backslashes;
          if (backslashes % 2 == 0) break;
          ++close;
        }
        if (!frames.empty() && frames.back().object && frames.back().want_key) {
          Frame& frame = frames.back();
          frame.key = key_text(std::string_view(p + 1, close - p - 1));
          frame.want_key = false;
          // Records sit at most two levels down (a list of records); deeper objects are
          // free-form JSON that no decoder reads member by member.
          if (frames.size() <= kRecordDepth && !frame.keys.insert(frame.key).second)
            found.push_back({path, frame.key});
        } else {
          value_done();
        }
        p = close;
        break;
      }
      case '{':
      case '[':
        if (!frames.empty()) {
          const Frame& parent = frames.back();
          path.push_back(parent.object ? parent.key : "[" + std::to_string(parent.index) + "]");
        }
        frames.push_back(Frame{*p == '{', {}, {}, 0, *p == '{'});
        break;
      case '}':
      case ']':
        if (frames.empty()) return {};
        frames.pop_back();
        if (!frames.empty()) {
          path.pop_back();
          value_done();
        }
        break;
      case ',':
        if (!frames.empty() && frames.back().object) frames.back().want_key = true;
        break;
      default:
        // Numbers, literals: an array counts them at their end (the ',' or ']' after them).
        if (!frames.empty() && !frames.back().object &&
            (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == 't' || *p == 'f' ||
             *p == 'n')) {
          while (p + 1 < end && std::strchr(",]} \t\r\n", p[1]) == nullptr) ++p;
          value_done();
        }
        break;
    }
  }
  return found;
}

std::string refusal(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}

ArgReader::ArgReader(const platform::CommandCall& call, std::string_view command)
    : payload_(call.args), command_(command) {
  // Only a payload object can repeat the keys a command reads.
  if (call.args.is_object() && !call.args_text.empty()) repeated_ = repeated_keys(call.args_text);
}

std::expected<std::any, std::string> ArgReader::read(const Param& param) const {
  const auto refuse = [&](std::string_view reason) {
    return std::unexpected(refusal(param.key, command_, reason));
  };
  if (payload_.is_binary()) return refuse(bytes_payload_reason(command_, param.key));

  // The repeated keys of the payload's own object and of this argument's value.
  std::vector<RepeatedKey> inside;
  for (const RepeatedKey& r : repeated_) {
    if (r.path.empty()) {
      if (r.key == param.key) return refuse(json::duplicate_field(param.key));
    } else if (r.path.front() == param.key) {
      inside.push_back({std::vector<std::string>(r.path.begin() + 1, r.path.end()), r.key});
    }
  }

  const json::Json* value = nullptr;
  if (payload_.is_object()) {
    if (auto it = payload_.find(param.key); it != payload_.end()) value = &*it;
  }
  if (value == nullptr || (value->is_null() && optional_kind(param.kind))) {
    if (optional_kind(param.kind)) return absent(param.kind);
    return refuse(missing_key_reason(command_, param.key));
  }

  std::expected<std::any, std::string> decoded;
  switch (param.kind) {
    case ArgKind::Text:
      decoded = decode_as<std::string>(*value);
      break;
    case ArgKind::Id:
      decoded = decode_as<std::uint64_t>(*value);
      break;
    case ArgKind::OptU32:
      decoded = decode_as<std::optional<std::uint32_t>>(*value);
      break;
    case ArgKind::OptU64:
      decoded = decode_as<std::optional<std::uint64_t>>(*value);
      break;
    case ArgKind::OptText:
      decoded = decode_as<std::optional<std::string>>(*value);
      break;
    case ArgKind::OptFlag:
      decoded = decode_as<std::optional<bool>>(*value);
      break;
    case ArgKind::TextList:
      decoded = decode_as<std::vector<std::string>>(*value);
      break;
    case ArgKind::OptTextList:
      decoded = decode_as<std::optional<std::vector<std::string>>>(*value);
      break;
    case ArgKind::TextPairList:
      decoded = decode_pairs(*value);
      break;
    case ArgKind::Record:
    case ArgKind::RecordList:
      if (param.decode == nullptr) {
        decoded = std::unexpected(fmt::format("no decoder for record {}", param.record));
      } else {
        decoded = param.decode(*value, inside);
      }
      break;
  }
  if (!decoded) return refuse(decoded.error());
  return decoded;
}

}  // namespace kavrel::commands
