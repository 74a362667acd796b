#include <sodium.h>

#include <array>
#include <cstdint>

#include "support/signature.h"

namespace qv::support {

namespace {

// Arithmetic modulo p = 2^255 - 19, just enough to decide whether 32 bytes
// decode to a curve point. libsodium's own point check also refuses points of
// small order and points outside the prime-order subgroup, which must still
// count as points here (the verification refuses them later, with its own
// failure). Keys are public, so nothing needs to run in constant time.
__extension__ typedef unsigned __int128 u128;
using Fe = std::array<std::uint64_t, 4>;  // little-endian limbs, always below p

constexpr Fe kP = {0xFFFFFFFFFFFFFFEDu, 0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu, 0x7FFFFFFFFFFFFFFFu};
constexpr Fe kPMinus2 = {0xFFFFFFFFFFFFFFEBu, 0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu,
                         0x7FFFFFFFFFFFFFFFu};
constexpr Fe kHalfPMinus1 = {0xFFFFFFFFFFFFFFF6u, 0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu,
                             0x3FFFFFFFFFFFFFFFu};  // (p - 1) / 2
constexpr Fe kZero = {0, 0, 0, 0};
constexpr Fe kOne = {1, 0, 0, 0};

bool at_least(const Fe& a, const Fe& b) {
  for (int i = 3; i >= 0; --i)
    if (a[i] != b[i]) return a[i] > b[i];
  return true;
}

// a - b modulo 2^256; returns the borrow.
std::uint64_t subtract_raw(Fe& a, const Fe& b) {
  std::uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 t = static_cast<u128>(a[i]) - b[i] - borrow;
    a[i] = static_cast<std::uint64_t>(t);
    borrow = static_cast<std::uint64_t>(t >> 64) & 1;
  }
  return borrow;
}

// Brings any value below 2^256 under p (2^256 - 1 < 3p).
Fe canonical(Fe a) {
  while (at_least(a, kP)) subtract_raw(a, kP);
  return a;
}

Fe add(const Fe& a, const Fe& b) {
  Fe r{};
  std::uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 t = static_cast<u128>(a[i]) + b[i] + carry;
    r[i] = static_cast<std::uint64_t>(t);
    carry = static_cast<std::uint64_t>(t >> 64);
  }
  return canonical(r);  // both below 2^255: the sum fits in 256 bits
}

Fe sub(const Fe& a, const Fe& b) {
  Fe r = a;
  if (subtract_raw(r, b) != 0) {
    // a < b: a - b + p, taken modulo 2^256, is the true value.
    std::uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
      const u128 t = static_cast<u128>(r[i]) + kP[i] + carry;
      r[i] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
  }
  return r;
}

Fe mul(const Fe& a, const Fe& b) {
  std::array<std::uint64_t, 8> wide{};
  for (int i = 0; i < 4; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < 4; ++j) {
      const u128 t = static_cast<u128>(a[i]) * b[j] + wide[i + j] + carry;
      wide[i + j] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    wide[i + 4] = carry;
  }
  // 2^256 = 38 (mod p): fold the high half into the low half, then fold the
  // few bits that carry out of that once more.
  Fe r{};
  std::uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 t = static_cast<u128>(wide[i + 4]) * 38 + wide[i] + carry;
    r[i] = static_cast<std::uint64_t>(t);
    carry = static_cast<std::uint64_t>(t >> 64);
  }
  while (carry != 0) {
    u128 t = static_cast<u128>(carry) * 38;
    carry = 0;
    for (int i = 0; i < 4; ++i) {
      t += r[i];
      r[i] = static_cast<std::uint64_t>(t);
      t >>= 64;
    }
    carry = static_cast<std::uint64_t>(t);
  }
  return canonical(r);
}

Fe power(const Fe& base, const Fe& exponent) {
  Fe result = kOne;
  for (int bit = 255; bit >= 0; --bit) {
    result = mul(result, result);
    if ((exponent[bit / 64] >> (bit % 64)) & 1) result = mul(result, base);
  }
  return result;
}

Fe small(std::uint64_t v) { return {v, 0, 0, 0}; }

// The curve constant d = -121665 / 121666.
const Fe& curve_d() {
  static const Fe d = sub(kZero, mul(small(121665), power(small(121666), kPMinus2)));
  return d;
}

}  // namespace

bool is_ed25519_point(std::string_view key32) {
  if (key32.size() != 32) return false;
  Fe y{};
  for (int i = 0; i < 32; ++i) y[i / 8] |= static_cast<std::uint64_t>(static_cast<unsigned char>(key32[i])) << (8 * (i % 8));
  const bool x_sign = (y[3] >> 63) != 0;
  y[3] &= 0x7FFFFFFFFFFFFFFFu;
  if (at_least(y, kP)) return false;  // a second encoding of a smaller y

  // x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1. v is never zero (-1/d is
  // not a square), so x = 0 exactly when u = 0, and otherwise x exists exactly
  // when u / v, or equally u v, is a square (Euler's criterion).
  const Fe y2 = mul(y, y);
  const Fe u = sub(y2, kOne);
  const Fe v = add(mul(curve_d(), y2), kOne);
  if (u == kZero) return !x_sign;  // x = 0 has no negative form
  return power(mul(u, v), kHalfPMinus1) == kOne;
}

bool verify_ed25519_strict(std::string_view signature64, std::string_view message, std::string_view key32) {
  if (signature64.size() != crypto_sign_BYTES || key32.size() != crypto_sign_PUBLICKEYBYTES) return false;
  static const bool ready = sodium_init() >= 0;
  if (!ready) return false;
  // libsodium's detached verification already applies every strict rule:
  // S below the group order, R and the key canonical and not of small order,
  // and the equation without the cofactor.
  static const unsigned char no_bytes = 0;
  const auto* m = message.empty() ? &no_bytes : reinterpret_cast<const unsigned char*>(message.data());
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature64.data()), m,
                                     message.size(), reinterpret_cast<const unsigned char*>(key32.data())) == 0;
}

}  // namespace qv::support
