#include "test_signing.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "quorvel/settings.h"
#include "support/signature.h"
#include "support/unicode.h"

namespace qv::fuzz {

namespace {

// The fixed DER prefix of an Ed25519 PKCS#8 private key (RFC 8410); the 32
// bytes after it are the seed.
constexpr std::array<std::uint8_t, 16> pkcs8_prefix{0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                                   0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

std::expected<TestSigner, std::string> TestSigner::load(const std::string& pem_path) {
  if (sodium_init() < 0) return std::unexpected("libsodium does not start");
  std::ifstream file(pem_path);
  if (!file) return std::unexpected("cannot read " + pem_path);
  std::stringstream text;
  text << file.rdbuf();
  const std::string pem = text.str();
  const std::string begin = "-----BEGIN PRIVATE KEY-----";
  const std::string end = "-----END PRIVATE KEY-----";
  const auto from = pem.find(begin);
  const auto to = pem.find(end);
  if (from == std::string::npos || to == std::string::npos || to < from) {
    return std::unexpected(pem_path + " holds no PEM private key");
  }
  const std::string body = pem.substr(from + begin.size(), to - from - begin.size());

  std::array<std::uint8_t, 64> der{};
  std::size_t der_size = 0;
  if (sodium_base642bin(der.data(), der.size(), body.data(), body.size(), " \r\n\t", &der_size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      der_size != pkcs8_prefix.size() + 32 ||
      !std::equal(pkcs8_prefix.begin(), pkcs8_prefix.end(), der.begin())) {
    return std::unexpected(pem_path + " is no Ed25519 PKCS#8 key");
  }

  TestSigner signer;
  std::array<std::uint8_t, 32> public_key{};
  crypto_sign_seed_keypair(public_key.data(), signer.secret_.data(), der.data() + pkcs8_prefix.size());

  const auto built_in = support::decode_base64_strict(support::trim_white_space(settings::update_public_key));
  if (!built_in || *built_in != std::string(reinterpret_cast<const char*>(public_key.data()), public_key.size())) {
    return std::unexpected(pem_path + " does not sign for this build's update key (configure the fuzz build "
                                      "with the test key)");
  }
  return signer;
}

std::string TestSigner::envelope_text(std::string_view content) const {
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(content.data()),
                       content.size(), secret_.data());
  const std::string_view signature_bytes(reinterpret_cast<const char*>(signature.data()), signature.size());
  return R"({"payload":")" + base64(content) + R"(","signature":")" + base64(signature_bytes) + R"("})";
}

const TestSigner& test_signer() {
  static const TestSigner signer = [] {
    auto loaded = TestSigner::load(QV_TEST_SIGNING_KEY);
    if (!loaded) {
      std::fprintf(stderr, "fuzz: %s\n", loaded.error().c_str());
      std::exit(2);
    }
    return *loaded;
  }();
  return signer;
}

}  // namespace qv::fuzz
