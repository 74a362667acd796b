#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/json/value.h"

namespace qv::support {

// The value of a member, or null when the object lacks it (or is no object).
// Only a single member read takes a missing member for null; comparing two
// objects never does (json_equal).
const Json& member_or_null(const Json& object, std::string_view key);

// Only a JSON number written as a non-negative integer that fits 64 bits.
std::optional<std::uint64_t> as_unsigned(const Json& value);

}  // namespace qv::support
