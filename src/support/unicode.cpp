/*
 * Trims Unicode white space off both ends of UTF-8 text, decoding from either side through
 * read_utf8 and returning a view into the caller's bytes, which must outlive it.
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

// The well-formed sequence that ends at `end`; none when the bytes before
// `end` are not the end of one.
std::optional<Utf8Sequence> sequence_before(std::string_view s, std::size_t end, std::size_t& start) {
  start = end;
  // Four bytes is the longest UTF-8 sequence, so a longer run of continuation bytes has no lead to
  // find.
  for (int n = 0; n < 4 && start > 0; ++n) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) {
      const Utf8Sequence sequence = read_utf8(s, start);
      // The sequence must reach `end` exactly: for "A" and a stray 0x80, the step back stops at
      // "A", whose length 1 falls one byte short.
      if (sequence.valid && start + sequence.length == end) return sequence;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const Utf8Sequence sequence = read_utf8(s, begin);
    if (!sequence.valid || !is_white_space(sequence.code_point)) break;
    begin += sequence.length;
  }
  std::size_t end = s.size();
  // Blank text leaves `begin` at the end already, so this loop is skipped and the view is empty.
  while (end > begin) {
    std::size_t start = 0;
    const auto sequence = sequence_before(s, end, start);
    if (!sequence || start < begin || !is_white_space(sequence->code_point)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

}  // namespace qv::support
