/*
 * Parses version text into numbers and identifier lists, and orders two parsed versions. The
 * parser cuts the text from its right end, build metadata first and pre-release next, checking
 * each cut piece before it goes on to the three numbers. The comparison relies on those checks: it
 * walks the pre-release text one identifier at a time and takes for granted that none is empty and
 * that numeric ones have no leading zero. Failures come back as error text in the result.
 */
#include "shell/semver.h"

#include <charconv>

namespace qv::shell {

namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-]; numeric ones of a
// pre-release carry no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  // The bound includes text.size() so that a trailing dot is caught: for "rc." the second round
  // starts at 3, finds an empty part and refuses it.
  while (start <= text.size()) {
    const auto end = text.find('.', start);
    const auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty()) return false;
    bool numeric = true;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
      if (c < '0' || c > '9') numeric = false;
    }
    if (numeric_rule && numeric && part.size() > 1 && part[0] == '0') return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

// Besides an empty part and a leading zero, this refuses a value beyond 64 bits, which from_chars
// reports as an error, and trailing characters: "3x" parses as 3 but stops before the end.
std::expected<std::uint64_t, std::string> number(std::string_view part) {
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return std::unexpected("bad version number");
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return std::unexpected("bad version number");
  return value;
}

bool is_numeric(std::string_view identifier) {
  return identifier.find_first_not_of("0123456789") == std::string_view::npos;
}

// Numeric identifiers have no leading zero and no size limit, so the longer
// one is the greater and equal lengths compare as text.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Cuts the first identifier off `rest`, which becomes empty after the last one; the caller's loop
// ends on that.
std::string_view next_identifier(std::string_view& rest) {
  const auto dot = rest.find('.');
  const auto identifier = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  return identifier;
}

}  // namespace

std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // True orders above false, so the side without a pre-release is the greater: 1.0.0 against
  // 1.0.0-rc gives true <=> false. Two releases are equal.
  if (a.pre_release.empty() || b.pre_release.empty()) return a.pre_release.empty() <=> b.pre_release.empty();
  std::string_view left = a.pre_release;
  std::string_view right = b.pre_release;
  while (!left.empty() && !right.empty()) {
    if (auto c = compare_identifiers(next_identifier(left), next_identifier(right)); c != 0) return c;
  }
  // At least one side has run out with all shared identifiers equal, so the side with some left is
  // greater: "alpha.1" is above "alpha".
  return !left.empty() <=> !right.empty();
}

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The plus sign must be looked for before the dash, because build metadata may hold dashes: in
  // "1.0.0+a-b" the dash starts no pre-release.
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return std::unexpected("bad build metadata in version");
    text = text.substr(0, plus);
  }
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, true)) return std::unexpected("bad pre-release in version");
    text = text.substr(0, dash);
  }
  const auto dot1 = text.find('.');
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return std::unexpected("version needs three numbers");
  auto major = number(text.substr(0, dot1));
  auto minor = number(text.substr(dot1 + 1, dot2 - dot1 - 1));
  auto patch = number(text.substr(dot2 + 1));
  if (!major || !minor || !patch) return std::unexpected("bad version number");
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace qv::shell
