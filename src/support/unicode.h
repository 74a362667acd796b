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

// The length of the well-formed UTF-8 sequence that starts at `at` (no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0 when there is none. Inline,
// because the JSON writers and readers ask it for every non-ASCII letter.
inline std::size_t utf8_sequence_length(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xE0 && lead <= 0xEF) {     // first: the letters of Chinese text
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace qv::support
