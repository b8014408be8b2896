#include "commands/args.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>

namespace kavrel::commands {

namespace {

// Walks a JSON text as a stream of events (no tree is built, so a large payload costs only
// the keys of the objects open at one time) and notes every key an object repeats.
class RepeatFinder final : public nlohmann::json_sax<json::Json> {
 public:
  std::vector<RepeatedKey> found;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    Frame& frame = frames_.back();
    if (!frame.keys.insert(key).second) found.push_back({path_, key});
    frame.key = key;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    found.clear();
    return false;
  }

 private:
  struct Frame {
    bool object = false;
    std::unordered_set<std::string> keys;
    std::string key;          // the key of the member being read (objects)
    std::size_t index = 0;    // the position of the element being read (arrays)
  };

  // Where the value now starting stands inside its container.
  std::string place() const {
    const Frame& parent = frames_.back();
    return parent.object ? parent.key : "[" + std::to_string(parent.index) + "]";
  }

  bool value() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    return true;
  }

  bool open(bool object) {
    if (!frames_.empty()) path_.push_back(place());
    frames_.push_back(Frame{object, {}, {}, 0});
    return true;
  }

  bool close() {
    frames_.pop_back();
    if (!frames_.empty()) {
      path_.pop_back();
      return value();
    }
    return true;
  }

  std::vector<Frame> frames_;
  std::vector<std::string> path_;
};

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
  RepeatFinder finder;
  const bool parsed = json::Json::sax_parse(text, &finder, json::Json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  if (!parsed) return {};
  return std::move(finder.found);
}

std::string refusal(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return fmt::format(
      "command {} expected a value for key {} but the IPC call used a bytes payload", command,
      key);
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
