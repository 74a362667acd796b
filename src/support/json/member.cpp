/*
 * Reads a single member or an unsigned integer out of a parsed value, a missing member coming back
 * as a reference to one shared null.
 */
#include "support/json/member.h"

namespace qv::support {

namespace {

const Json null_value = nullptr;

}  // namespace

const Json& member_or_null(const Json& object, std::string_view key) {
  if (!object.is_object()) return null_value;
  const auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

std::optional<std::uint64_t> as_unsigned(const Json& value) {
  if (value.type() != Json::value_t::number_unsigned) return std::nullopt;
  return value.get<std::uint64_t>();
}

}  // namespace qv::support
