#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::support {

// nlohmann's default object type is a std::map, so members are always held and
// written in ascending byte order of their keys.
using Json = nlohmann::json;

// Deeper documents are refused before parsing: copying or writing one would
// exhaust the stack. Nothing the application writes comes near it.
inline constexpr std::size_t max_json_depth = 512;

// One JSON text with nothing around it but JSON white space. A leading byte-order
// mark is refused. On failure the reader's message.
std::expected<Json, std::string> parse_json(std::string_view text);

// Compact text: no white space, members in key order, strings escaped as
// JSON.stringify escapes them.
std::string to_compact_json(const Json& value);

// Equality of JSON values as the stores compare them: numbers are equal only
// within one of the three kinds (unsigned, negative, floating point), so 1 and
// 1.0 differ; objects are equal only with the same set of keys, so {"a":null}
// and {} differ.
bool json_equal(const Json& a, const Json& b);

// The value of a member, or null when the object lacks it (or is no object).
const Json& member_or_null(const Json& object, std::string_view key);

// Only a JSON number written as a non-negative integer that fits 64 bits.
std::optional<std::uint64_t> as_unsigned(const Json& value);

}  // namespace qv::support
