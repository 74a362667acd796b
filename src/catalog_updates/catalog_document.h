#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "support/json.h"

namespace qv::catalog_updates {

// The largest catalog text, in bytes as downloaded or stored.
inline constexpr std::size_t max_catalog_bytes = 500'000;
inline constexpr std::size_t max_catalog_routes = 200;

// Whether a signed catalog text may be used: its size, the envelope and its
// signature against the built-in key, the document's format and every route
// template, in a fixed order. Gives the whole catalog document as parsed (with
// any further members), or the message of the first check that fails.
std::expected<support::Json, std::string> verify_catalog_update(std::string_view text);

// The same against the given key text (the built-in key's form).
std::expected<support::Json, std::string> verify_catalog_update_with_key(std::string_view text,
                                                                         std::string_view key_text);

// True when an element of one day's "spots" is not a string, is longer than
// 300 bytes, or is blank.
bool has_invalid_spot(const support::Json& spots);

// True when the route template has a member that no template may carry.
bool has_unknown_route_field(const support::Json& route);

}  // namespace qv::catalog_updates
