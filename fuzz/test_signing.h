#pragma once
// Signs fuzzed documents with the test build's update-signing key, so that a
// fuzz target can hand the verifiers envelopes whose signature holds and
// reach the content rules behind it.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qv::fuzz {

class TestSigner {
 public:
  // Reads the PKCS#8 PEM of an Ed25519 private key and checks that its public
  // half is the key this build verifies against: with any other key every
  // signed input would fail at the signature and the run would be worthless.
  static std::expected<TestSigner, std::string> load(const std::string& pem_path);

  // {"payload": base64(content), "signature": base64(Ed25519(content))}, compact.
  std::string envelope_text(std::string_view content) const;

 private:
  std::array<std::uint8_t, 64> secret_{};
};

// The signer for the build's own test key, loaded once; exits the process with
// a message when it cannot be had.
const TestSigner& test_signer();

}  // namespace qv::fuzz
