#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace qv::support {

// nlohmann's default object type is a std::map, so members are always held and
// written in ascending byte order of their keys.
using Json = nlohmann::json;

// Deeper documents are refused before parsing: copying or writing one would
// exhaust the stack. Nothing the application writes comes near it.
inline constexpr std::size_t max_json_depth = 512;

}  // namespace qv::support
