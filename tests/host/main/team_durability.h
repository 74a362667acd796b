#pragma once
// The parties that the durability test's child saves over and over: each one
// names its number, and its values are exactly 1,000,000 bytes of compact text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::app::durability {

inline constexpr std::string_view party_key = "party";
inline constexpr std::size_t values_bytes = 1'000'000;

// The party of save `n`: "n=<n>;" and then one letter, chosen by n, repeated.
inline std::string party(std::uint64_t n) {
  std::string text = "n=" + std::to_string(n) + ";";
  // {"party":"..."} adds 12 bytes around the text.
  text.append(values_bytes - 12 - text.size(), static_cast<char>('a' + n % 26));
  return text;
}

// The whole team.json that save `n` leaves: the local area holds that party alone.
inline std::string team_text(std::uint64_t n) { return "{\"party\":\"" + party(n) + "\"}"; }

// The number a saved text names, when it is one of these texts whole.
inline std::optional<std::uint64_t> saved_number(std::string_view text) {
  constexpr std::string_view head = "{\"party\":\"n=";
  if (!text.starts_with(head)) return std::nullopt;
  std::uint64_t n = 0;
  std::size_t at = head.size();
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') n = n * 10 + static_cast<std::uint64_t>(text[at++] - '0');
  if (text != team_text(n)) return std::nullopt;
  return n;
}

}  // namespace qv::app::durability
