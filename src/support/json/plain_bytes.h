#pragma once

#include <cstdint>

namespace qv::support {

// Whether any of eight string bytes needs a closer look: a quote, a backslash,
// a control character or a byte of a multi-byte UTF-8 sequence. May say yes for
// a plain byte beside one of those, never no for one of them. Lets the long
// strings of a flow document be walked eight bytes at a time.
inline bool has_special_json_byte(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
  return (below_space | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\')) | (word & highs)) != 0;
}

}  // namespace qv::support
