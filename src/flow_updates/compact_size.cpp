#include "flow_updates/compact_size.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "flow_updates/plain_bytes.h"
#include "support/unicode.h"

namespace qv::flow_updates {

using support::Json;

namespace {

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else if (const std::size_t length = support::utf8_sequence_length(s, i)) {
      i += length;
    } else {
      return false;
    }
  }
  return true;
}

// The writer escapes as JSON.stringify does: the quote, the backslash and the
// control characters below U+0020, five of them by a letter and the rest as
// \u00XX; everything else, U+007F and non-ASCII included, goes out as it is.
std::size_t escaped_string_size(const std::string& s) {
  std::size_t size = 2;
  bool non_ascii = false;
  std::size_t at = 0;
  while (at < s.size()) {
    if (at + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + at, 8);
      if (!has_special_json_byte(word)) {
        size += 8;
        at += 8;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(s[at++]);
    if (byte == '"' || byte == '\\') {
      size += 2;
    } else if (byte < 0x20) {
      size += (byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t') ? 2 : 6;
    } else {
      size += 1;
      non_ascii |= byte >= 0x80;
    }
  }
  // Broken UTF-8 (only ever in a value built in code) is replaced by the
  // writer; let it tell the size.
  if (non_ascii && !is_valid_utf8(s)) return support::to_compact_json(Json(s)).size();
  return size;
}

std::size_t decimal_digits(std::uint64_t n) {
  std::size_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

std::size_t scalar_size(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return 4;
    case Json::value_t::boolean:
      return value.get<bool>() ? 4 : 5;
    case Json::value_t::string:
      return escaped_string_size(value.get_ref<const std::string&>());
    case Json::value_t::number_unsigned:
      return decimal_digits(value.get<std::uint64_t>());
    case Json::value_t::number_integer: {
      const std::int64_t n = value.get<std::int64_t>();
      if (n >= 0) return decimal_digits(static_cast<std::uint64_t>(n));
      return 1 + decimal_digits(0 - static_cast<std::uint64_t>(n));
    }
    default:  // floating point numbers and the rare kinds: small, so write them
      return support::to_compact_json(value).size();
  }
}

}  // namespace

CompactMeasure measure_compact_json(const Json& root) {
  CompactMeasure measure;
  std::vector<std::pair<const Json*, std::size_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    const auto [value, depth] = pending.back();
    pending.pop_back();
    if (value->is_object()) {
      measure.depth = std::max(measure.depth, depth + 1);
      // Braces, one colon per member and the commas between members.
      measure.bytes += 2 + value->size() + (value->empty() ? 0 : value->size() - 1);
      for (const auto& [key, member] : value->items()) {
        measure.bytes += escaped_string_size(key);
        pending.emplace_back(&member, depth + 1);
      }
    } else if (value->is_array()) {
      measure.depth = std::max(measure.depth, depth + 1);
      measure.bytes += 2 + (value->empty() ? 0 : value->size() - 1);
      for (const Json& element : *value) pending.emplace_back(&element, depth + 1);
    } else {
      measure.bytes += scalar_size(*value);
    }
  }
  return measure;
}

}  // namespace qv::flow_updates
