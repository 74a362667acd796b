/*
 * Parses the two text forms into owned byte fields, then checks a signature in stages.
 * check_signature settles everything that needs no file bytes, and verify_digest runs it again
 * before testing the digest, so calling verify_digest alone is enough. verify puts a file held in
 * memory through Prehash; a caller with streamed data runs update and finish itself and passes the
 * digest on. states_version only reads text, so its answer carries weight only once
 * check_signature has accepted the same comment.
 */
#include "support/minisign.h"

#include <sodium.h>

#include <vector>

#include "support/signature.h"

namespace qv::support::minisign {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// Kept apart from `legacy` although the letters are the same: a key file carries "Ed" even when
// its signatures carry "ED".
constexpr std::string_view key_algorithm = "Ed";
constexpr std::string_view prehashed = "ED";
constexpr std::string_view legacy = "Ed";

// The file's lines without their line breaks. A final line break ends the
// last line rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", while
  // "a\n\n" gives "a" and "", so a stray blank line fails the callers' line counts.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key_file(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 2) return std::unexpected("a minisign public key has two lines");
  if (!lines[0].starts_with(untrusted_prefix)) return std::unexpected("a minisign public key starts with its comment");
  const auto bytes = decode_base64_strict(lines[1]);
  // 2 + 8 + 32 = 42 bytes exactly, which keeps the fixed offsets below in range.
  if (!bytes || bytes->size() != 2 + key_id_size + 32) return std::unexpected("the minisign public key is malformed");
  if (std::string_view(*bytes).substr(0, 2) != key_algorithm) {
    return std::unexpected("the minisign public key is of an unknown kind");
  }
  return PublicKey{.key_id = bytes->substr(2, key_id_size), .key = bytes->substr(2 + key_id_size)};
}

std::expected<Signature, std::string> parse_signature_file(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 4) return std::unexpected("a minisign signature has four lines");
  if (!lines[0].starts_with(untrusted_prefix)) return std::unexpected("a minisign signature starts with its comment");
  if (!lines[2].starts_with(trusted_prefix)) return std::unexpected("the minisign signature has no trusted comment");
  const auto body = decode_base64_strict(lines[1]);
  if (!body || body->size() != 2 + key_id_size + 64) return std::unexpected("the minisign signature is malformed");
  const auto global = decode_base64_strict(lines[3]);
  if (!global || global->size() != 64) return std::unexpected("the minisign global signature is malformed");
  // The algorithm is stored without being judged: a legacy file of the right size parses, and
  // check_signature can then name the real reason for refusing it.
  return Signature{.algorithm = body->substr(0, 2),
                   .key_id = body->substr(2, key_id_size),
                   .signature = body->substr(2 + key_id_size),
                   .trusted_comment = std::string(lines[2].substr(trusted_prefix.size())),
                   .global_signature = *global};
}

std::expected<void, std::string> check_signature(const Signature& signature, const PublicKey& key) {
  if (signature.algorithm == legacy) return std::unexpected("legacy minisign signatures are not accepted");
  if (signature.algorithm != prehashed) return std::unexpected("the minisign signature is of an unknown kind");
  if (signature.key_id != key.key_id) return std::unexpected("the signature was made with another key");
  // The parser fixes the signature at 64 bytes, so the joined message splits in only one way and
  // no byte can move between signature and comment.
  if (!verify_ed25519_strict(signature.global_signature, signature.signature + signature.trusted_comment, key.key)) {
    return std::unexpected("the trusted comment does not match its signature");
  }
  return {};
}

std::expected<void, std::string> verify_digest(const Signature& signature, const PublicKey& key,
                                               std::string_view digest) {
  if (auto checked = check_signature(signature, key); !checked) return checked;
  // The length test comes first, so a digest of another size never reaches the Ed25519 check.
  if (digest.size() != digest_size || !verify_ed25519_strict(signature.signature, digest, key.key)) {
    return std::unexpected("the signature does not match the file");
  }
  return {};
}

std::expected<void, std::string> verify(const Signature& signature, const PublicKey& key, std::string_view file) {
  // The whole file is hashed before the key id is compared; call check_signature beforehand to
  // refuse early.
  Prehash hash;
  hash.update(file);
  return verify_digest(signature, key, hash.finish());
}

bool states_version(std::string_view trusted_comment, std::string_view version) {
  constexpr std::string_view token_prefix = "version:";
  bool stated = false;
  std::size_t start = 0;
  while (start < trusted_comment.size()) {
    const auto end = trusted_comment.find_first_of(" \t", start);
    const auto token = trusted_comment.substr(start, end == std::string_view::npos ? end : end - start);
    if (token.starts_with(token_prefix)) {
      // The rest of the token must match in full: "version:1.2.0" does not state "1.2". One
      // differing claim settles the answer, even after a match.
      if (token.substr(token_prefix.size()) != version) return false;
      stated = true;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return stated;
}

struct Prehash::State {
  crypto_generichash_state hash;
};

Prehash::Prehash() : state_(std::make_unique<State>()) {
  // No key is used. The output length is one of BLAKE2b's parameters, so finish must ask for the
  // same size.
  crypto_generichash_init(&state_->hash, nullptr, 0, digest_size);
}

// Defined here because unique_ptr can delete State only where the type is complete.
Prehash::~Prehash() = default;

void Prehash::update(std::string_view bytes) {
  crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Prehash::finish() {
  std::string digest(digest_size, '\0');
  crypto_generichash_final(&state_->hash, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
  return digest;
}

}  // namespace qv::support::minisign
