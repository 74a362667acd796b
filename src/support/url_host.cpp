/*
 * Turns the host text of a URL into its serialised form, or into an error message. Text in
 * brackets goes through the IPv6 parser and is written out again in short form; otherwise a
 * non-special scheme's host is checked and percent-encoded as it stands. A special scheme's host
 * is decoded, repaired to valid UTF-8 and made an ASCII domain before it is tested for an IPv4
 * address, so the IPv4 code sees normalised text.
 */
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/url_detail.h"

namespace qv::support::url_detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Needs a character that is_hex_digit accepts. Setting bit 0x20 folds upper case onto lower: 'F'
// (0x46) becomes 'f' (0x66) and gives 15.
int hex_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The parts are views into `s`, so its text must outlive them. Even an empty text gives one part,
// so callers may use back() at once; "a.b." gives "a", "b" and "".
std::vector<std::string_view> split_on_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t dot = s.find('.'); dot != std::string_view::npos; dot = s.find('.', start)) {
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  parts.push_back(s.substr(start));
  return parts;
}

// ---- IPv4 ----

// Any value above 2^32 is as good as infinite here; saturate rather than wrap.
constexpr std::uint64_t too_big = std::uint64_t{1} << 40;

// One dotted part: decimal, octal with a leading "0", or hex with "0x"; an
// empty number after the prefix counts as 0. Nullopt when it is no number.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16 && is_hex_digit(c)) {
      digit = hex_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // The test comes before the multiplication, so the value stays below 2^45 and a long run of
    // digits can't wrap round to a small number that looks valid.
    value = value >= too_big ? too_big : value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// A name whose last label is a number is meant as an IPv4 address, and then
// must be a valid one: "foo.09" fails instead of becoming a domain.
bool ends_in_a_number(std::string_view host) {
  auto parts = split_on_dots(host);
  // One trailing dot is ignored, so "1.2.3.4." still counts as an address; an empty host is no
  // number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // A label of digits counts even if it doesn't parse, as "09" doesn't; the parse below adds hex
  // forms such as "0x7f".
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<std::string, std::string> parse_ipv4(std::string_view host) {
  auto parts = split_on_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::unexpected("invalid IPv4 address");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::unexpected("invalid IPv4 address");
  // The last number fills all the bytes the dotted parts before it left over.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  // Four parts leave the last one a limit of 2^8, a single part 2^32, so "256" alone is valid and
  // gives 0.0.1.0.
  if (numbers.back() >= limit) return std::unexpected("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  // Part i goes into byte i from the top: "1.2.3" adds 1 << 24 and 2 << 16 to the 3, which gives
  // 1.2.0.3.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
         std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

// ---- IPv6 ----

using Ipv6 = std::array<std::uint16_t, 8>;

// `piece` is the next slot to fill, `compress` the slot after a "::", which takes one slot itself
// because it stands for at least one zero. Pieces are stored from the left as they are read and
// moved at the end, when the size of the gap is known.
std::optional<Ipv6> parse_ipv6(std::string_view in) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  const auto eof = [&] { return p >= in.size(); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // With a second "::" the sizes of the two gaps would be undecided.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !eof() && is_hex_digit(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (!eof() && at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      // What was just read as hex is really the first decimal number, so go back and read it
      // again.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!eof()) {
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (eof() || !is_digit(at(p))) return std::nullopt;
        std::optional<unsigned> byte;
        while (!eof() && is_digit(at(p))) {
          const unsigned digit = static_cast<unsigned>(at(p) - '0');
          if (!byte) {
            byte = digit;
          } else if (*byte == 0) {
            return std::nullopt;  // no leading zeros here
          } else {
            byte = *byte * 10 + digit;
          }
          if (*byte > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *byte);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (!eof() && at(p) == ':') {
      ++p;
      // An address can't end in a single ":". In "1::" the second colon is still to come, and the
      // next round takes it as the "::".
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Move the pieces after "::" to the end; zeros fill the gap.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      // "1::2:3" is stored as 1, 0, 2, 3 with `compress` at 2, so two swaps run from the back:
      // slot 3 with slot 7, then slot 2 with slot 6.
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// Lower-case hex, and "::" for the first longest run of two or more zeros.
std::string serialise_ipv6(const Ipv6& address) {
  std::optional<std::size_t> compress;
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && address[i + run] == 0) ++run;
    // `best` starts at 1, so a single zero is not shortened, and the strict comparison keeps the
    // first of equal runs.
    if (run > best) {
      best = run;
      compress = i;
    }
    i += run == 0 ? 1 : run;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // Past slot 0, the piece before has already written its colon, so one more completes the
      // "::".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string hex;
    for (std::uint16_t v = address[i]; v != 0 || hex.empty(); v >>= 4) hex.insert(hex.begin(), digits[v & 0xF]);
    out += hex;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// ---- opaque hosts ----

bool is_forbidden_host_byte(unsigned char b) {
  switch (b) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Nothing is decoded here: "%" is allowed and stays, so "%41" passes through unchanged. Empty
// input gives an empty host, which domain_to_ascii would refuse.
std::expected<std::string, std::string> parse_opaque_host(std::string_view input) {
  for (char c : input)
    if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return std::unexpected("forbidden host code point");
  return encode(input, EncodeSet::c0_control);
}

}  // namespace

std::expected<std::string, std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected("unclosed IPv6 address");
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected("invalid IPv6 address");
    return serialise_ipv6(*address);
  }
  if (!special) return parse_opaque_host(input);
  // Decoding comes first so that the domain check sees what an escape stands for: "%41" ends up as
  // "a", and "%2F" as a "/" that is refused. The repair has to follow, since decoding can yield
  // broken UTF-8.
  auto ascii = domain_to_ascii(to_valid_utf8(percent_decode(input)));
  if (!ascii) return ascii;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace qv::support::url_detail
