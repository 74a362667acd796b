#include "support/json/parse.h"

namespace qv::support {

namespace {

// Counts bracket nesting outside strings, so that a hostile document is refused
// before the recursive parser sees it.
bool within_depth(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_json_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected("JSON text begins with a byte-order mark");
  }
  // The reader takes a NUL byte for the end of its input and would accept
  // anything after one; no JSON text holds one anywhere.
  if (text.find('\0') != std::string_view::npos) return std::unexpected("JSON text holds a NUL byte");
  if (!within_depth(text)) {
    return std::unexpected("JSON text nests deeper than " + std::to_string(max_json_depth) + " levels");
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace qv::support
