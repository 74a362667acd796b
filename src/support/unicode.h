#pragma once

#include <cstddef>
#include <string_view>

namespace qv::support {

// Whether a code point has the Unicode White_Space property (25 code points;
// GLib's g_unichar_isspace differs on U+000B and U+0085).
bool is_white_space(char32_t c);

// The text without White_Space characters at either end. Text that is not valid
// UTF-8 is trimmed only up to its first broken sequence.
std::string_view trim_white_space(std::string_view utf8);

// True when nothing is left after trimming.
bool is_blank(std::string_view utf8);

// One UTF-8 sequence as read from a position of a text.
struct Utf8Sequence {
  bool valid;           // a well-formed sequence
  std::size_t length;   // its bytes; for a broken one, its longest start that
                        // could still have begun a well-formed sequence, at
                        // least 1: the bytes one replacement character stands for
  char32_t code_point;  // the code point of a well-formed sequence, else 0
};

// Reads the UTF-8 sequence that starts at `at` (which must be inside `s`),
// strictly: no overlong forms, no surrogates, nothing above U+10FFFF, no
// sequence cut short. The one decoder of the code base: white space trimming,
// the JSON readers and writers, and the URL parser's repair of broken text all
// read UTF-8 through it. Inline, because the JSON code asks it for every
// non-ASCII letter.
inline Utf8Sequence read_utf8(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {true, 1, lead};
  std::size_t length;
  char32_t code_point;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xE0 && lead <= 0xEF) {     // first: the letters of Chinese text
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // below: overlong
    if (lead == 0xED) high = 0x9F;  // above: surrogates
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // below: overlong
    if (lead == 0xF4) high = 0x8F;  // above: past U+10FFFF
  } else {
    return {false, 1, 0};  // a continuation byte, C0, C1 or F5 to FF
  }
  std::size_t good = 1;
  for (; good < length && at + good < s.size(); ++good) {
    const unsigned char next = byte(at + good);
    if (good == 1 ? next < low || next > high : (next & 0xC0) != 0x80) break;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  if (good < length) return {false, good, 0};
  return {true, length, code_point};
}

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when
// there is none.
inline std::size_t utf8_sequence_length(std::string_view s, std::size_t at) {
  const Utf8Sequence sequence = read_utf8(s, at);
  return sequence.valid ? sequence.length : 0;
}

}  // namespace qv::support
