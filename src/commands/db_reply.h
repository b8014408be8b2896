// Database results as command answers, for the commands over the stored records: the value
// written as compact JSON, or the database error's message as is.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "commands/routes.h"
#include "db/sqlite.h"
#include "json/json.h"
#include "json/record.h"

namespace kavrel::commands::detail {

// `write` turns the value into JSON text.
template <class T, class Write>
CommandResult answer(db::Result<T> result, Write&& write) {
  if (!result) return std::unexpected(std::move(result.error().message));
  return write(*result);
}

inline CommandResult answer(db::Status status) {
  if (!status) return std::unexpected(std::move(status.error().message));
  return std::string("null");
}

inline CommandResult answer_bool(db::Result<bool> result) {
  return answer(std::move(result), [](bool b) { return std::string(b ? "true" : "false"); });
}

template <class N>
CommandResult answer_number(db::Result<N> result) {
  return answer(std::move(result), [](N n) { return std::to_string(n); });
}

// A list of records that have a json::Record form.
template <class T>
CommandResult answer_records(db::Result<std::vector<T>> result) {
  return answer(std::move(result),
                [](const std::vector<T>& rows) { return json::to_compact(json::to_json(rows)); });
}

}  // namespace kavrel::commands::detail
