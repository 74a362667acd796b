#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "support/json/value.h"

namespace qv::support {

// One JSON text with nothing around it but JSON white space. A leading byte-order
// mark is refused. On failure the reader's message.
std::expected<Json, std::string> parse_json(std::string_view text);

}  // namespace qv::support
