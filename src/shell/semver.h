#pragma once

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

}  // namespace qv::shell
