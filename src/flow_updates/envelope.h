#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "support/json.h"

namespace qv::flow_updates {

// Flows and route catalogs travel in the same signed envelope,
//   {"payload": base64(content), "signature": base64(Ed25519(content)), ...},
// checked against the same built-in key. The steps are shared; each document
// kind words its own message for each of these classes.
enum class EnvelopeFailure {
  key_encoding,
  key_length,
  missing_payload,
  payload_encoding,
  missing_signature,
  signature_encoding,
  signature_length,
  key_point,
  verification,
  content_format,
};

// The 32 key bytes from the key text: trimmed of white space at both ends, then
// strict base64. Done anew for every document, before anything of it is read.
std::expected<std::string, EnvelopeFailure> decode_update_key(std::string_view key_text);

// The steps after the document kind's own size limit and parse: payload,
// signature, key point, and strict verification over the exact payload bytes.
// Gives those bytes; reading them as one JSON document is the next step, which
// each kind takes in its own way and reports as content_format. Members of the
// envelope other than "payload" and "signature" are ignored.
std::expected<std::string, EnvelopeFailure> open_envelope(const support::Json& envelope, std::string_view key);

}  // namespace qv::flow_updates
