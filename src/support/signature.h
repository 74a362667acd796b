#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::support {

// Base64 in its strict form: the standard alphabet, padded to a multiple of four
// with exactly the "=" the last group needs, unused low bits zero, no other
// character anywhere (no line breaks, no spaces, no URL-safe alphabet). The empty
// text decodes to no bytes. Returns the decoded bytes, or nothing.
std::optional<std::string> decode_base64_strict(std::string_view text);

// Standard padded base64.
std::string encode_base64(std::string_view bytes);

// RFC 8032 point decoding of a 32-byte Ed25519 public key: y below p, x
// recoverable, and no x = 0 with the sign bit set. Small-order and mixed-order
// points decode; refusing them is the verification's job.
bool is_ed25519_point(std::string_view key32);

// Ed25519 (no pre-hash, no context) with the strict rules: S below the group
// order, R and the key canonical and not of small order, and the equation
// without the cofactor. `signature64` must be 64 bytes and `key32` 32 bytes.
bool verify_ed25519_strict(std::string_view signature64, std::string_view message, std::string_view key32);

}  // namespace qv::support
