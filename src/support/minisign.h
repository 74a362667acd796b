#pragma once
// minisign's public-key and signature files, and the verification of a file's
// signature. Only the prehashed kind ("ED", over BLAKE2b-512 of the file) is
// accepted: the legacy kind ("Ed") signs the whole file as one message, which
// would mean holding a whole download in memory, and minisign itself has made
// "ED" its default.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace qv::support::minisign {

inline constexpr std::size_t key_id_size = 8;
inline constexpr std::size_t digest_size = 64;

struct PublicKey {
  std::string key_id;  // 8 bytes, as stored (little-endian)
  std::string key;     // 32-byte Ed25519 public key
};

struct Signature {
  std::string algorithm;         // "ED" (prehashed) or "Ed" (legacy)
  std::string key_id;            // 8 bytes
  std::string signature;         // 64 bytes
  std::string trusted_comment;   // the text after "trusted comment: "
  std::string global_signature;  // 64 bytes, over signature ‖ trusted comment
};

// A public-key file: "untrusted comment: …", then base64("Ed" ‖ key id ‖ key).
std::expected<PublicKey, std::string> parse_public_key_file(std::string_view text);

// A signature file: "untrusted comment: …", base64(algorithm ‖ key id ‖
// signature), "trusted comment: …", base64(global signature). Lines end in "\n"
// (a "\r" before it is allowed); the last line break may be missing.
std::expected<Signature, std::string> parse_signature_file(std::string_view text);

// Everything the file's bytes play no part in: the prehashed kind, the key id,
// and the global signature that binds the trusted comment to the signature.
// Lets a caller refuse a signature before it downloads what it signs.
std::expected<void, std::string> check_signature(const Signature& signature, const PublicKey& key);

// The whole verification, given the BLAKE2b-512 digest of the file.
std::expected<void, std::string> verify_digest(const Signature& signature, const PublicKey& key,
                                               std::string_view digest);
// The whole verification of a file held in memory.
std::expected<void, std::string> verify(const Signature& signature, const PublicKey& key, std::string_view file);

// Whether the trusted comment states exactly this version: one token
// "version:<version>" among its space- or tab-separated tokens, and no other
// "version:" token beside it (two different claims are no statement).
bool states_version(std::string_view trusted_comment, std::string_view version);

// BLAKE2b-512 of bytes that arrive piece by piece.
class Prehash {
 public:
  Prehash();
  ~Prehash();
  Prehash(const Prehash&) = delete;
  Prehash& operator=(const Prehash&) = delete;
  void update(std::string_view bytes);
  // The 64-byte digest; the hash cannot be used afterwards.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qv::support::minisign
