#pragma once

#include <string>
#include <string_view>

#include "support/json.h"

namespace qv::app {

// The compact JSON text of `value`, byte for byte what support::to_compact_json
// writes (members in key order, strings escaped as JSON.stringify escapes
// them), appended to `out`. The general writer looks at every character on its
// own; this one copies plain runs of a string whole, since the whole local
// area, a party of up to a million bytes and more, is written on every change.
void append_compact_text(const support::Json& value, std::string& out);
void append_compact_string(std::string_view text, std::string& out);

std::string compact_text(const support::Json& value);

}  // namespace qv::app
