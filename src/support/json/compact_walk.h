#pragma once

// The one compact writer, as a walk over a value that hands its output to a
// sink: write.cpp gives it a sink that writes the text, measure.cpp one that
// only counts. Both run this same code, so the size measured is always the
// size written. Not for use outside the JSON code.
//
// Compact text: no white space, members in key order, strings escaped as
// JSON.stringify escapes them (the quote, the backslash and the control
// characters below U+0020, five of them by a letter and the rest as \u00XX;
// everything else, U+007F and non-ASCII included, goes out as it is).

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/plain_bytes.h"
#include "support/json/value.h"
#include "support/unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::support::compact {

// What a byte asks of the writer: nothing (0), an escape (1), or a check of the
// UTF-8 sequence it begins (2).
struct ByteKinds {
  unsigned char of[256];
  constexpr ByteKinds() : of() {
    for (int c = 0; c < 256; ++c) of[c] = c < 0x20 || c == '"' || c == '\\' ? 1 : c >= 0x80 ? 2 : 0;
  }
};
inline constexpr ByteKinds byte_kinds;

// The offset of the first of sixteen bytes that is not plain, or 16.
#if defined(__SSE2__)
inline unsigned first_special_of_16(const unsigned char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  // A signed compare: the control characters and every byte from 0x80 up.
  const __m128i low_or_high = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), low_or_high)));
  return mask == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(mask));
}
#else
inline unsigned first_special_of_16(const unsigned char* p) {
  for (unsigned half = 0; half < 16; half += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + half, 8);
    if (has_special_json_byte(word)) {
      for (unsigned k = half;; ++k) {
        if (byte_kinds.of[p[k]] != 0) return k;
      }
    }
  }
  return 16;
}
#endif

// The escape of one byte that needs one, written at p; the end of it.
inline char* write_escape(unsigned char byte, char* p) {
  *p++ = '\\';
  switch (byte) {
    case '"': *p++ = '"'; break;
    case '\\': *p++ = '\\'; break;
    case '\b': *p++ = 'b'; break;
    case '\f': *p++ = 'f'; break;
    case '\n': *p++ = 'n'; break;
    case '\r': *p++ = 'r'; break;
    case '\t': *p++ = 't'; break;
    default: {
      static constexpr char hex[] = "0123456789abcdef";
      *p++ = 'u';
      *p++ = '0';
      *p++ = '0';
      *p++ = hex[byte >> 4];
      *p++ = hex[byte & 0xF];
    }
  }
  return p;
}

// What only nlohmann's own writer knows how to write: floating point numbers
// (the shortest form that reads back the same), the rare kinds, and strings of
// broken UTF-8, which only a value built in code holds (its replace handler
// writes U+FFFD for each broken sequence instead of throwing).
inline std::string general_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Strings are written a slice at a time, so that the room asked for stays
// small however long the string.
inline constexpr std::size_t string_slice = 64 * 1024;

// The quoted string. Plain runs, UTF-8 sequences included, go to the sink
// whole; only the bytes that need an escape break them. False, with the sink
// cut back to where it was, for broken UTF-8.
//
// A sink gives: put(char), put(string_view), size(), cut_to(size), and for
// strings open(most) -> a cursor, run(cursor, bytes, n) and escape(cursor,
// byte) -> the cursor moved on, close(cursor).
template <class Sink>
bool put_utf8_string(std::string_view text, Sink& sink) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const std::size_t start = sink.size();
  sink.put('"');
  std::size_t at = 0;
  while (at < size) {
    const std::size_t end = std::min(size, at + string_slice);
    // Every byte escaped as \u00XX at most, and a UTF-8 sequence that runs past
    // the slice.
    auto cursor = sink.open(6 * (end - at) + 3);
    std::size_t plain_from = at;
    for (;;) {
      // On to the next byte that is not plain: sixteen at a time, then the rest.
      bool found = false;
      while (!found && end - at >= 16) {
        const unsigned k = first_special_of_16(s + at);
        at += k;
        found = k < 16;
      }
      if (!found) {
        if (end - at >= 8) {
          std::uint64_t word;
          std::memcpy(&word, s + at, 8);
          if (!has_special_json_byte(word)) at += 8;
        }
        while (at < end && byte_kinds.of[s[at]] == 0) ++at;
        if (at == end) break;
      }
      if (s[at] >= 0x80) {
        do {
          const std::size_t length = utf8_sequence_length(text, at);
          if (length == 0) {
            sink.cut_to(start);
            return false;
          }
          at += length;
        } while (at < end && s[at] >= 0x80);
        if (at >= end) break;
      } else {
        cursor = Sink::run(cursor, text.data() + plain_from, at - plain_from);
        cursor = Sink::escape(cursor, s[at]);
        plain_from = ++at;
      }
    }
    sink.close(Sink::run(cursor, text.data() + plain_from, at - plain_from));
  }
  sink.put('"');
  return true;
}

template <class Sink>
void put_string(std::string_view text, Sink& sink) {
  if (!put_utf8_string(text, sink)) sink.put(general_text(Json(std::string(text))));
}

template <class Sink, class Integer>
void put_integer(Integer n, Sink& sink) {
  char digits[24];
  sink.put(std::string_view(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits)));
}

template <class Sink>
void put_scalar(const Json& value, Sink& sink) {
  switch (value.type()) {
    case Json::value_t::null:
      sink.put("null");
      return;
    case Json::value_t::boolean:
      sink.put(value.get<bool>() ? std::string_view("true") : std::string_view("false"));
      return;
    case Json::value_t::number_unsigned:
      put_integer(value.get<std::uint64_t>(), sink);
      return;
    case Json::value_t::number_integer:
      put_integer(value.get<std::int64_t>(), sink);
      return;
    case Json::value_t::string:
      put_string(value.get_ref<const std::string&>(), sink);
      return;
    default:
      sink.put(general_text(value));
      return;
  }
}

// The whole value, walked without recursion (a value built in code may nest
// deeper than the stack allows); gives the deepest nesting of arrays and
// objects met (0 for a scalar).
template <class Sink>
std::size_t put_value(const Json& root, Sink& sink) {
  if (!root.is_object() && !root.is_array()) {
    put_scalar(root, sink);
    return 0;
  }
  // One open array or object: what of it is still to be written.
  struct Level {
    bool object;
    bool first;
    Json::object_t::const_iterator member, members_end;
    const Json* element;
    const Json* elements_end;
  };
  std::vector<Level> levels;
  levels.reserve(16);
  std::size_t deepest = 0;
  const auto open = [&](const Json& value) {
    if (value.is_object()) {
      const auto& members = value.get_ref<const Json::object_t&>();
      sink.put('{');
      levels.push_back({true, true, members.begin(), members.end(), nullptr, nullptr});
    } else {
      const auto& elements = value.get_ref<const Json::array_t&>();
      sink.put('[');
      levels.push_back({false, true, {}, {}, elements.data(), elements.data() + elements.size()});
    }
    deepest = std::max(deepest, levels.size());
  };
  open(root);
  while (!levels.empty()) {
    Level& level = levels.back();
    const Json* next;
    if (level.object) {
      if (level.member == level.members_end) {
        sink.put('}');
        levels.pop_back();
        continue;
      }
      if (!level.first) sink.put(',');
      put_string(level.member->first, sink);
      sink.put(':');
      next = &level.member->second;
      ++level.member;
    } else {
      if (level.element == level.elements_end) {
        sink.put(']');
        levels.pop_back();
        continue;
      }
      if (!level.first) sink.put(',');
      next = level.element++;
    }
    level.first = false;
    if (next->is_object() || next->is_array()) {
      open(*next);  // after the last use of `level`: the push may move it
    } else {
      put_scalar(*next, sink);
    }
  }
  return deepest;
}

}  // namespace qv::support::compact
