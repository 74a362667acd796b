#pragma once

#include <string>
#include <string_view>

#include "support/json/value.h"

namespace qv::support {

// Compact text: no white space, members in key order, strings escaped as
// JSON.stringify escapes them. The one writer of JSON text: every store, every
// answer and the size measure (measure.h) go through it. Plain runs of a
// string are copied whole, since the whole local area, a party of up to a
// million bytes and more, is written on every change.
std::string to_compact_json(const Json& value);

// The same, appended to `out`. A string kept from one text to the next keeps
// its storage, so the writes then never allocate.
void append_compact_json(const Json& value, std::string& out);

// One string value (or member name), quoted and escaped, appended to `out`.
void append_compact_json_string(std::string_view text, std::string& out);

}  // namespace qv::support
