// Reading a command's arguments out of its payload, with the refusal texts the front end
// knows:
//   every refusal:          "invalid args `<key>` for command `<command>`: <reason>"
//   a required key absent:  reason "command <command> missing required key <key>"
//   a bytes payload:        reason "command <command> expected a value for key <key> but the
//                           IPC call used a bytes payload" (optional keys too)
//   anything else:          reason = the JSON reader's message, e.g. "invalid value: integer
//                           `-1`, expected u64" or, for records, "missing field `model_name`"
// A null value reads like an absent key for optional kinds. A payload that is not a JSON object
// has no keys. A key given twice in the same object, of the payload or of a record argument,
// is refused with "duplicate field `<key>`" instead of silently keeping one of the values.
#pragma once

#include <any>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/routes.h"
#include "json/json.h"
#include "json/record.h"
#include "platform/shell.h"

namespace kavrel::commands {

// The place of a key that occurs twice: the keys and array positions ("[2]") leading to
// the object that holds it, from the payload's top.
struct RepeatedKey {
  std::vector<std::string> path;
  std::string key;
};

// The repeated keys of a JSON text, in text order, in the objects at most three levels down
// (the payload, a record, a record in a list; deeper objects are free-form JSON that no
// decoder reads member by member). Reads the bytes once and builds no tree. Meant for texts
// the parser accepted; for others it finds nothing.
std::vector<RepeatedKey> repeated_keys(std::string_view text);

// The refusal frame, and the two fixed reasons.
std::string refusal(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string bytes_payload_reason(std::string_view command, std::string_view key);

class ArgReader {
 public:
  // `call.args` is the payload (a JSON binary value stands for a raw byte buffer);
  // `call.args_text`, when not empty, is the same payload as text, read for repeated keys.
  ArgReader(const platform::CommandCall& call, std::string_view command);

  // The value of `param`, decoded as its kind says (the types are listed in routes.h), or the
  // refusal text.
  std::expected<std::any, std::string> read(const Param& param) const;

 private:
  const json::Json& payload_;
  std::string_view command_;
  std::vector<RepeatedKey> repeated_;
};

// Record decoders for the routing table: json::decode, after refusing a field of the record
// given twice in the record's own object (keys the record doesn't know are ignored, as the
// decoder ignores them). `repeated` holds the repeated keys inside the argument's value, their
// paths taken from that value.
template <class T>
std::expected<std::any, std::string> decode_record(const json::Json& value,
                                                   const std::vector<RepeatedKey>& repeated) {
  for (const RepeatedKey& r : repeated) {
    if (r.path.empty() && json::detail::field_index<T>(r.key) != json::detail::kNoOffset)
      return std::unexpected(json::duplicate_field(r.key));
  }
  auto decoded = json::decode<T>(value);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return std::any(std::move(*decoded));
}

template <class T>
std::expected<std::any, std::string> decode_record_list(const json::Json& value,
                                                        const std::vector<RepeatedKey>& repeated) {
  for (const RepeatedKey& r : repeated) {
    if (r.path.size() == 1 && r.path[0].starts_with('[') &&
        json::detail::field_index<T>(r.key) != json::detail::kNoOffset)
      return std::unexpected(json::duplicate_field(r.key));
  }
  auto decoded = json::decode<std::vector<T>>(value);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return std::any(std::move(*decoded));
}

}  // namespace kavrel::commands
