/*
 * Maps Store to and from JSON through from_code and code, so reading and writing share one set of
 * texts.
 */
#include "store/store.h"

#include <fmt/format.h>

namespace kavrel::json {

std::expected<store::Store, std::string> Codec<store::Store>::decode(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "enum Store"));
  // get_ref throws on a value of another type, so the string check has to come first.
  const auto& text = value.get_ref<const std::string&>();
  if (auto found = store::from_code(text)) return *found;
  return std::unexpected(fmt::format("unknown variant `{}`, expected `{}` or `{}`", text,
                                     store::code(store::Store::GooglePlay),
                                     store::code(store::Store::AppStore)));
}

OrderedJson Codec<store::Store>::encode(const store::Store& store) {
  return OrderedJson(std::string(store::code(store)));
}

}  // namespace kavrel::json
