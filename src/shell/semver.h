#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qv::shell {

// A semantic version: MAJOR.MINOR.PATCH, an optional pre-release after "-" and
// optional build metadata after "+".
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
};

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// Semantic-version precedence: the numbers, then a version without pre-release
// above one with it, then the pre-release identifiers one by one (numeric ones
// by value and below alphanumeric ones, those in ASCII order, and the longer
// list above its own prefix). Build metadata plays no part.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace qv::shell
