// Placeholder: the strict base64 and Ed25519 primitives are being written.
#include "support/signature.h"

namespace qv::support {

std::optional<std::string> decode_base64_strict(std::string_view) { return std::nullopt; }
std::string encode_base64(std::string_view) { return {}; }
bool is_ed25519_point(std::string_view) { return false; }
bool verify_ed25519_strict(std::string_view, std::string_view, std::string_view) { return false; }

}  // namespace qv::support
