#pragma once

// Pieces of the URL parser that its state machine (url.cpp) shares with the
// host parser (url_host.cpp, url_idna.cpp) and the percent coding
// (url_percent.cpp). Not part of the support layer's interface.

#include <expected>
#include <string>
#include <string_view>

namespace qv::support::url_detail {

// The percent-encode sets. Each holds the one before it, except that the path
// set builds on the query set: "'" is in the special query set alone.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// Whether `byte` must be percent-encoded in `set`. Every byte of a non-ASCII
// code point is, so encoding UTF-8 byte by byte encodes whole code points.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `byte` to `out`, as "%XX" (upper-case hex) when it is in `set`.
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);
std::string encode(std::string_view text, EncodeSet set);

// Turns each "%XX" with two hex digits into its byte; any other "%" stays.
std::string percent_decode(std::string_view text);

// The text as valid UTF-8: each broken sequence becomes U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Parses the host text between the authority's end markers. Special schemes
// get a domain (IDNA, lower case), an IPv4 or an IPv6 address; the others an
// opaque host. The answer is the host's serialised form ("[...]" for IPv6).
std::expected<std::string, std::string> parse_host(std::string_view input, bool special);

// Domain to ASCII, not strict: UTS #46 processing without STD3 rules or DNS
// length limits, then the forbidden domain code point check.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

}  // namespace qv::support::url_detail
