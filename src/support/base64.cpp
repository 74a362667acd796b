#include <sodium.h>

#include <algorithm>

#include "support/signature.h"

namespace qv::support {

namespace {

bool is_alphabet_or_pad(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

}  // namespace

std::optional<std::string> decode_base64_strict(std::string_view text) {
  // libsodium 1.0.18 reads every byte from 0x80 up as "/", so foreign bytes
  // are refused here; padding and unused bits are left to it.
  if (!std::all_of(text.begin(), text.end(), is_alphabet_or_pad)) return std::nullopt;
  // A valid text is a whole number of four-character groups, so len/4*3 bytes
  // always suffice; libsodium fails on a buffer that is too small, so the
  // length it reports is taken afterwards. No ignore set and no end pointer:
  // with an end pointer libsodium stops at the first foreign character and
  // calls the prefix a success.
  std::string bytes(text.size() / 4 * 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

std::string encode_base64(std::string_view bytes) {
  // The encoded length counts libsodium's terminating NUL.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

}  // namespace qv::support
