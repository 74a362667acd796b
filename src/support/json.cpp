#include "support/json.h"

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

const Json null_value = nullptr;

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

std::string to_compact_json(const Json& value) {
  // Parsed values hold valid UTF-8 only; the replace handler just keeps a
  // value built in code from throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json& member_or_null(const Json& object, std::string_view key) {
  if (!object.is_object()) return null_value;
  const auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

bool json_equal(const Json& a, const Json& b) {
  using Kind = Json::value_t;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Kind::null:
      return true;
    case Kind::boolean:
      return a.get<bool>() == b.get<bool>();
    case Kind::number_unsigned:
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case Kind::number_integer:
      return a.get<std::int64_t>() == b.get<std::int64_t>();
    case Kind::number_float:
      return a.get<double>() == b.get<double>();
    case Kind::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Kind::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!json_equal(a[i], b[i])) return false;
      }
      return true;
    }
    case Kind::object: {
      // The same set of keys: a member that is null on one side and missing
      // on the other makes the objects differ. Only a single member read
      // (member_or_null) takes a missing member for null.
      const auto& left = a.get_ref<const Json::object_t&>();
      const auto& right = b.get_ref<const Json::object_t&>();
      if (left.size() != right.size()) return false;
      for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r) {
        if (l->first != r->first || !json_equal(l->second, r->second)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

std::optional<std::uint64_t> as_unsigned(const Json& value) {
  if (value.type() != Json::value_t::number_unsigned) return std::nullopt;
  return value.get<std::uint64_t>();
}

}  // namespace qv::support
