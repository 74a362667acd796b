#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "support/json.h"

namespace qv::flow_updates {

// The largest flow envelope, in bytes of its compact JSON form (not of the
// text as downloaded or stored, which may be indented).
inline constexpr std::size_t max_flow_envelope_bytes = 1'500'000;
// The largest flow script, in UTF-8 bytes.
inline constexpr std::size_t max_flow_script_bytes = 750'000;

// What a verified flow document gives the rest of the application.
struct VerifiedFlow {
  std::string version;
  std::string script;
  std::uint64_t sequence = 0;
};

// The one gate for a downloaded or stored flow envelope, against the built-in
// key (decoded anew each time). Returns the flow, or the message of the first
// check that fails. A stored flow that is absent is passed as null, which fails
// as a missing payload. Reads nothing else and changes nothing.
std::expected<VerifiedFlow, std::string> verify_flow_update(const support::Json& envelope);

// The same gate against the given key text (the built-in key's form: base64 of
// 32 bytes, white space around it allowed).
std::expected<VerifiedFlow, std::string> verify_flow_update_with_key(const support::Json& envelope,
                                                                     std::string_view key_text);

// A flow's version name: 1 to 64 bytes, each an ASCII letter, a digit, "." or
// "-". A value that is not a string is no version name.
bool is_valid_flow_version(const support::Json& text);

}  // namespace qv::flow_updates
