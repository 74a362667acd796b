#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qv::support {

// A URL as the WHATWG URL Standard parses it without a base URL. Every member is
// the serialised form that the standard (and the web engine) gives.
struct Url {
  std::string scheme;                 // lower case, without the ":"
  std::string username;               // percent-encoded; empty when none
  std::string password;               // percent-encoded; empty when none
  // Special schemes: a domain (lower case, IDNA), IPv4 dotted or IPv6 in
  // brackets; "" for a file URL without one. Other schemes: the opaque host,
  // case kept ("velstane://LOCALHOST/" has host "LOCALHOST"). None without "//".
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;                   // "/a/b", or the opaque path of a non-special URL
  std::optional<std::string> query;   // without the "?"
  std::optional<std::string> fragment;  // without the "#"
  std::string href;                   // the whole serialised URL
};

// Parses `input` (leading and trailing C0 controls and spaces stripped, tabs and
// newlines removed, as the standard does). On failure a short reason.
std::expected<Url, std::string> parse_url(std::string_view input);

}  // namespace qv::support
