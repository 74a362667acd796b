#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv::support {

// A JSON document checked whole but not built: only its top-level members are
// kept, each as the raw text of its value. A flow's payload is over a megabyte,
// nearly all of it one string; building the whole tree costs more than
// verifying the signature, and only five members are ever read.
struct JsonTopLevel {
  bool is_object = false;
  // Member name (unescaped) -> the value's JSON text. A repeated name keeps its
  // last value, as the reader does.
  std::map<std::string, std::string_view, std::less<>> members;
};

// Accepts exactly the texts that parse_json accepts: one JSON value with
// nothing around it but JSON white space, strings of valid UTF-8 and valid
// escapes, numbers the reader can hold, nesting within its depth bound.
std::optional<JsonTopLevel> scan_json_top_level(std::string_view text);

// The value of one JSON string token (quotes included) as UTF-8 bytes;
// nothing when it is no valid string token.
std::optional<std::string> decode_json_string(std::string_view token);

}  // namespace qv::support
