// Placeholder: the HTTPS client is being written.
#include "support/https_get.h"

#include "quorvel/settings.h"

namespace qv::support {

std::string trusted_ca_file() {
  if constexpr (settings::test_build) return std::string(settings::test_pki_dir) + "/ca.pem";
  return {};
}

std::expected<HttpsResponse, HttpsFailure> https_get(const HttpsRequest&) {
  return std::unexpected(HttpsFailure::client);
}

}  // namespace qv::support
