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
#include <bit>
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

// The bytes that are not plain: those that need an escape (the quote, the
// backslash, the control characters) and those of multi-byte UTF-8 sequences,
// which are checked. Exact, unlike has_special_json_byte: in the result, the
// high bit of a byte of `word` is set when that byte is not plain, and only
// then (no byte's sum carries into the next).
inline std::uint64_t special_bytes_of_8(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = ones * 0x80;
  constexpr std::uint64_t lows = ones * 0x7F;
  const std::uint64_t low7 = word & lows;
  const std::uint64_t at_least_space = low7 + ones * (0x80 - 0x20);
  const auto equal_to = [&](unsigned char c) {
    const std::uint64_t x = word ^ (ones * c);
    return ~(((x & lows) + lows) | x);
  };
  return (word | ~at_least_space | equal_to('"') | equal_to('\\')) & highs;
}

inline std::uint64_t load_8(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

inline std::uint32_t load_4(const unsigned char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// The first of the bytes marked in a little-endian result of
// special_bytes_of_8 (not zero).
inline std::size_t first_marked_of_8(std::uint64_t marks) {
  return static_cast<std::size_t>(__builtin_ctzll(marks)) / 8;
}

#if defined(__SSE2__)
// A bit for each of sixteen bytes that is not plain.
inline unsigned special_bytes_of_16(const unsigned char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  // A signed compare: the control characters and every byte from 0x80 up.
  const __m128i low_or_high = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), low_or_high)));
}
#endif

// The offset of the first byte from `at` on, up to `end`, that is not plain;
// `end` when there is none. Reads whole words only: one that would run past
// `end` is read so that it ends there, taking in bytes before `at` (of the
// same string, from s on), whose marks are then dropped. Most strings are
// short, a name or a phone number, and take one or two reads.
inline std::size_t next_special(const unsigned char* s, std::size_t at, std::size_t end) {
  if constexpr (std::endian::native != std::endian::little) {
    while (at < end && (special_bytes_of_8(s[at]) & 0x80) == 0) ++at;
    return at;
  }
#if defined(__SSE2__)
  while (end - at >= 16) {
    if (const unsigned marks = special_bytes_of_16(s + at)) return at + static_cast<std::size_t>(__builtin_ctz(marks));
    at += 16;
  }
  if (at == end) return end;
  if (end >= 16) {
    const std::size_t from = end - 16;
    const unsigned marks = special_bytes_of_16(s + from) >> (at - from);
    return marks ? at + static_cast<std::size_t>(__builtin_ctz(marks)) : end;
  }
#else
  while (end - at >= 8) {
    if (const std::uint64_t marks = special_bytes_of_8(load_8(s + at))) return at + first_marked_of_8(marks);
    at += 8;
  }
  if (at == end) return end;
#endif
  // Fewer than sixteen bytes to go, and fewer than sixteen before `end`.
  if (end - at >= 8) {
    if (const std::uint64_t marks = special_bytes_of_8(load_8(s + at))) return at + first_marked_of_8(marks);
    at += 8;
    if (at == end) return end;
  }
  if (end >= 8) {
    const std::size_t from = end - 8;
    const std::uint64_t marks = special_bytes_of_8(load_8(s + from)) >> (8 * (at - from));
    return marks ? at + first_marked_of_8(marks) : end;
  }
  // A string of fewer than eight bytes, read whole into one word: two reads of
  // four that overlap, or its first, middle and last byte. The bytes of the
  // word past the string are zero, which would count as control characters.
  std::uint64_t word;
  if (end >= 4) {
    word = load_4(s) | (std::uint64_t{load_4(s + end - 4)} << (8 * (end - 4)));
  } else {
    word = s[0] | (std::uint64_t{s[end / 2]} << (8 * (end / 2))) | (std::uint64_t{s[end - 1]} << (8 * (end - 1)));
  }
  const std::uint64_t in_range = (~std::uint64_t{0} << (8 * at)) & ((std::uint64_t{1} << (8 * end)) - 1);
  const std::uint64_t marks = special_bytes_of_8(word) & in_range;
  return marks ? first_marked_of_8(marks) : end;
}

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

// Marks the high bit of each byte of `word` that needs an escape, and only
// those (non-ASCII bytes never).
inline std::uint64_t escape_bytes_of_8(std::uint64_t word) {
  constexpr std::uint64_t highs = 0x8080808080808080u;
  return special_bytes_of_8(word) & ~word & highs;
}

// What a string holds: a byte that needs an escape, a non-ASCII byte.
struct StringBytes {
  bool escapes = false;
  bool non_ascii = false;
};

// One pass over the whole string, with no branch on what it finds: most
// strings have neither, and are then copied whole. Reads whole words only, the
// last one ending with the string.
inline StringBytes bytes_of(const unsigned char* s, std::size_t size) {
  constexpr std::uint64_t highs = 0x8080808080808080u;
  std::size_t at = 0;
#if defined(__SSE2__)
  if (size >= 16) {
    __m128i escapes = _mm_setzero_si128();
    __m128i all = _mm_setzero_si128();
    const auto take = [&](const unsigned char* p) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
      const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
      // Unsigned: below 0x20 is where the byte and its minimum with 0x1F agree.
      const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
      escapes = _mm_or_si128(escapes, _mm_or_si128(_mm_or_si128(quote, backslash), control));
      all = _mm_or_si128(all, bytes);
    };
    for (; size - at >= 16; at += 16) take(s + at);
    if (at < size) take(s + size - 16);
    return {_mm_movemask_epi8(escapes) != 0, _mm_movemask_epi8(all) != 0};
  }
#endif
  std::uint64_t escapes = 0;
  std::uint64_t all = 0;
  if (size >= 8) {
    for (; size - at >= 8; at += 8) {
      const std::uint64_t word = load_8(s + at);
      escapes |= escape_bytes_of_8(word);
      all |= word;
    }
    if (at < size) {
      const std::uint64_t word = load_8(s + size - 8);
      escapes |= escape_bytes_of_8(word);
      all |= word;
    }
  } else if (size > 0) {
    // Fewer than eight bytes, read into one word: two reads of four that
    // overlap, or the first, middle and last byte. The word's bytes past the
    // string are zero, which would count as control characters.
    std::uint64_t word;
    if (size >= 4) {
      word = load_4(s) | (std::uint64_t{load_4(s + size - 4)} << (8 * (size - 4)));
    } else {
      word = s[0] | (std::uint64_t{s[size / 2]} << (8 * (size / 2))) | (std::uint64_t{s[size - 1]} << (8 * (size - 1)));
    }
    escapes = escape_bytes_of_8(word) & ((std::uint64_t{1} << (8 * size)) - 1);
    all = word;
  }
  return {escapes != 0, (all & highs) != 0};
}

// Whether a string's non-ASCII bytes are all in well-formed UTF-8 sequences.
inline bool is_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    if (s[at] < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// The quoted string, with `before` and `after` (when not 0) around it: a
// member's name goes out with its comma and colon. Plain runs, UTF-8
// sequences included, go to the sink whole; only the bytes that need an escape
// break them. False, with the sink cut back to where it was, for broken UTF-8.
//
// A sink gives: put(char), put(string_view), size(), cut_to(size), and for
// strings open(most) -> a cursor, run(cursor, bytes, n), one(cursor, char)
// and escape(cursor, byte) -> the cursor moved on, close(cursor).
template <class Sink>
bool put_utf8_string(std::string_view text, Sink& sink, char before = 0, char after = 0) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  if (size <= string_slice) {
    const StringBytes found = bytes_of(s, size);
    if (!found.escapes) {
      if (found.non_ascii && !is_utf8(text)) return false;
      auto cursor = sink.open(size + 4);
      if (before) cursor = Sink::one(cursor, before);
      cursor = Sink::run(Sink::one(cursor, '"'), text.data(), size);
      cursor = Sink::one(cursor, '"');
      if (after) cursor = Sink::one(cursor, after);
      sink.close(cursor);
      return true;
    }
  }
  const std::size_t start = sink.size();
  std::size_t at = 0;
  // Every byte escaped as \u00XX at most, a UTF-8 sequence that runs past the
  // slice, and what goes around the string.
  auto cursor = sink.open(6 * std::min(size, string_slice) + 7);
  if (before) cursor = Sink::one(cursor, before);
  cursor = Sink::one(cursor, '"');
  for (;;) {
    const std::size_t end = std::min(size, at + string_slice);
    std::size_t plain_from = at;
    for (;;) {
      at = next_special(s, at, end);
      if (at == end) break;
      if (s[at] >= 0x80) {
        // Letters of non-Latin text come many in a row.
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
    cursor = Sink::run(cursor, text.data() + plain_from, at - plain_from);
    if (at >= size) break;
    sink.close(cursor);
    cursor = sink.open(6 * std::min(size - at, string_slice) + 7);
  }
  cursor = Sink::one(cursor, '"');
  if (after) cursor = Sink::one(cursor, after);
  sink.close(cursor);
  return true;
}

// Strings of broken UTF-8 go out as nlohmann writes them.
template <class Sink>
void put_string(std::string_view text, Sink& sink, char before = 0, char after = 0) {
  if (put_utf8_string(text, sink, before, after)) return;
  if (before) sink.put(before);
  sink.put(general_text(Json(std::string(text))));
  if (after) sink.put(after);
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

// A member or element: a string goes straight to the writer, the commonest
// case; the other scalars go to put_scalar. False for an array or object,
// which the walk opens instead.
template <class Sink>
[[gnu::always_inline]] inline bool put_leaf(const Json& value, Sink& sink) {
  if (const auto* text = value.get_ptr<const std::string*>()) {
    put_string(*text, sink);
    return true;
  }
  if (value.is_object() || value.is_array()) return false;
  put_scalar(value, sink);
  return true;
}

// The whole value, walked without recursion (a value built in code may nest
// deeper than the stack allows); gives the deepest nesting of arrays and
// objects met (0 for a scalar). The members of an object, and the elements
// of an array, are written in one loop up to the next that opens a level.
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
    const Json* inner = nullptr;  // the array or object to open next
    if (level.object) {
      auto member = level.member;
      bool first = level.first;
      for (; member != level.members_end; ++member) {
        put_string(member->first, sink, first ? 0 : ',', ':');
        first = false;
        if (!put_leaf(member->second, sink)) {
          inner = &member->second;
          ++member;
          break;
        }
      }
      level.member = member;
      level.first = first;
      if (!inner) sink.put('}');
    } else {
      const Json* element = level.element;
      bool first = level.first;
      for (; element != level.elements_end; ++element) {
        if (!first) sink.put(',');
        first = false;
        if (!put_leaf(*element, sink)) {
          inner = element++;
          break;
        }
      }
      level.element = element;
      level.first = first;
      if (!inner) sink.put(']');
    }
    if (inner) {
      open(*inner);  // after the last use of `level`: the push may move it
    } else {
      levels.pop_back();
    }
  }
  return deepest;
}

}  // namespace qv::support::compact
