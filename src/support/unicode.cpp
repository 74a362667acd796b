/*
 * Trims by code point rather than by byte: the front is decoded forwards and the back is found by
 * stepping over continuation bytes. Both ends stop at the first sequence that does not decode, so
 * the result is a view of the caller's bytes with whole characters removed.
 */
#include "support/unicode.h"

#include <optional>

namespace qv::support {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes the sequence starting at `at`; nullopt for a broken one.
std::optional<Decoded> decode_at(std::string_view s, std::size_t at) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  char32_t cp;
  if (lead < 0x80) return Decoded{lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + length > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E3 80 80 goes 0x3, 0xC0, 0x3000.
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  return Decoded{cp, length};
}

// Start of the last code point that ends at `end`; nullopt when broken.
std::optional<std::size_t> last_start(std::string_view s, std::size_t end) {
  std::size_t start = end;
  for (int n = 0; n < 4 && start > 0; ++n) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) {
      const auto d = decode_at(s, start);
      // The sequence must end exactly at `end`; otherwise stray continuation bytes after a
      // complete character would be skipped.
      if (d && start + d->length == end) return start;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto d = decode_at(s, begin);
    if (!d || !is_white_space(d->code_point)) break;
    begin += d->length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const auto start = last_start(s, end);
    if (!start || *start < begin) break;
    const auto d = decode_at(s, *start);
    // No test of `d` is needed, since last_start has just decoded the same position.
    if (!is_white_space(d->code_point)) break;
    end = *start;
  }
  return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

}  // namespace qv::support
