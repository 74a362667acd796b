#include "main/compact_text.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "flow_updates/plain_bytes.h"

namespace qv::app {

using support::Json;

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when there is none.
std::size_t utf8_sequence(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > s.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

void append_escape(unsigned char byte, std::string& out) {
  switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      static constexpr char hex[] = "0123456789abcdef";
      const char escaped[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
      out.append(escaped, sizeof escaped);
    }
  }
}

template <class Integer>
void append_integer(Integer n, std::string& out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

}  // namespace

void append_compact_string(std::string_view s, std::string& out) {
  const std::size_t start = out.size();
  out.push_back('"');
  std::size_t plain_from = 0;
  std::size_t at = 0;
  while (at < s.size()) {
    if (at + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + at, 8);
      if (!flow_updates::has_special_json_byte(word)) {
        at += 8;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(s[at]);
    if (byte >= 0x80) {
      const std::size_t length = utf8_sequence(s, at);
      if (length == 0) {
        // Broken UTF-8 never comes from a parsed text; let the general writer
        // replace it its own way.
        out.resize(start);
        out += support::to_compact_json(Json(std::string(s)));
        return;
      }
      at += length;
    } else if (byte < 0x20 || byte == '"' || byte == '\\') {
      out.append(s.data() + plain_from, at - plain_from);
      append_escape(byte, out);
      plain_from = ++at;
    } else {
      ++at;
    }
  }
  out.append(s.data() + plain_from, s.size() - plain_from);
  out.push_back('"');
}

void append_compact_text(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_unsigned:
      append_integer(value.get<std::uint64_t>(), out);
      return;
    case Json::value_t::number_integer:
      append_integer(value.get<std::int64_t>(), out);
      return;
    case Json::value_t::string:
      append_compact_string(value.get_ref<const std::string&>(), out);
      return;
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_compact_string(key, out);
        out.push_back(':');
        append_compact_text(member, out);
      }
      out.push_back('}');
      return;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_compact_text(element, out);
      }
      out.push_back(']');
      return;
    }
    default:  // floating point numbers and the rare kinds: the general writer's form
      out += support::to_compact_json(value);
      return;
  }
}

std::string compact_text(const Json& value) {
  std::string out;
  append_compact_text(value, out);
  return out;
}

}  // namespace qv::app
