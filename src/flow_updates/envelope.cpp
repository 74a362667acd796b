/*
 * Turns key text into raw key bytes, and a signed envelope into the payload bytes its signature
 * covers. A caller decodes the key first and passes the result to open_envelope, which tests it as
 * a curve point but leaves the length test to the decoder. The payload is decoded early but handed
 * out only once the signature has been verified over it.
 */
#include "flow_updates/envelope.h"

#include "support/signature.h"
#include "support/unicode.h"

namespace qv::flow_updates {

using support::Json;

std::expected<std::string, EnvelopeFailure> decode_update_key(std::string_view key_text) {
  auto key = support::decode_base64_strict(support::trim_white_space(key_text));
  if (!key) return std::unexpected(EnvelopeFailure::key_encoding);
  if (key->size() != 32) return std::unexpected(EnvelopeFailure::key_length);
  return std::move(*key);
}

std::expected<std::string, EnvelopeFailure> open_envelope(const Json& envelope, std::string_view key) {
  const Json& payload_text = support::member_or_null(envelope, "payload");
  if (!payload_text.is_string()) return std::unexpected(EnvelopeFailure::missing_payload);
  auto payload = support::decode_base64_strict(payload_text.get_ref<const std::string&>());
  if (!payload) return std::unexpected(EnvelopeFailure::payload_encoding);

  const Json& signature_text = support::member_or_null(envelope, "signature");
  if (!signature_text.is_string()) return std::unexpected(EnvelopeFailure::missing_signature);
  const auto signature = support::decode_base64_strict(signature_text.get_ref<const std::string&>());
  if (!signature) return std::unexpected(EnvelopeFailure::signature_encoding);
  // 64 bytes are 88 base64 characters with padding; text that decodes to another length is told
  // apart from text that does not decode.
  if (signature->size() != 64) return std::unexpected(EnvelopeFailure::signature_length);

  if (!support::is_ed25519_point(key)) return std::unexpected(EnvelopeFailure::key_point);
  // The signature covers the decoded bytes exactly as they came; nothing is
  // re-serialised before the check.
  if (!support::verify_ed25519_strict(*signature, *payload, key)) {
    return std::unexpected(EnvelopeFailure::verification);
  }
  return std::move(*payload);
}

}  // namespace qv::flow_updates
