/*
 * Tests strict base64 and strict Ed25519 checking. Besides ordinary signatures from libsodium, the
 * helpers build signatures from explicit scalars and points, which allows keys and nonces with a
 * small-order part that a normal signer never produces. sign_first_message looks for a message
 * whose challenge makes the verification equation hold or fail as requested. When it holds, a
 * refusal can come only from the additional rules on keys, R and encodings. The Ed25519 tests
 * share a fixture that initialises libsodium first.
 */
#include "support/signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <string>

namespace qv::support {
namespace {

using Bytes = std::string;

Bytes hex(std::string_view text) {
  Bytes out(text.size() / 2, '\0');
  std::size_t length = 0;
  sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                 &length, nullptr);
  // Conversion stops at the first character that is not hex, so the result is cut to what was
  // actually read.
  out.resize(length);
  return out;
}

std::string to_hex(const Bytes& bytes) {
  // One character more than the digits, for the NUL that libsodium writes; it is removed again
  // below.
  std::string text(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  text.pop_back();
  return text;
}

const unsigned char* u8(const Bytes& b) { return reinterpret_cast<const unsigned char*>(b.data()); }
unsigned char* u8(Bytes& b) { return reinterpret_cast<unsigned char*>(b.data()); }

// ---------------------------------------------------------------------------
// Base64

struct Base64Case {
  const char* why;
  std::string text;
  // No value means refusal, which is distinct from a successful decoding to zero bytes, as for the
  // empty text.
  std::optional<Bytes> bytes;
};

TEST(DecodeBase64Strict, AcceptsOnlyTheCanonicalPaddedForm) {
  using namespace std::string_literals;
  // Unused bits must be zero, so that each byte sequence has a single spelling. In "QR==" the R is
  // 17, binary 010001: its top two bits finish the byte 0x41 and the remaining 0001 is surplus, so
  // only "QQ==" is accepted for that byte. Likewise "Zm9=" carries surplus bits where "Zm8=" has
  // none.
  const Base64Case cases[] = {
      {"empty text is zero bytes", "", ""s},
      {"one byte, two pad characters", "Zg==", "f"s},
      {"two bytes, one pad character", "Zm8=", "fo"s},
      {"whole group, no padding", "Zm9v", "foo"s},
      {"two groups", "Zm9vYg==", "foob"s},
      {"plus and slash", "+/+/", "\xfb\xff\xbf"s},
      {"zero bytes inside", "AAAA", "\0\0\0"s},
      {"missing padding", "Zg", std::nullopt},
      {"one pad character short", "Zg=", std::nullopt},
      {"surplus pad character", "Zm8==", std::nullopt},
      {"surplus pad group", "Zm9v====", std::nullopt},
      {"pad only", "====", std::nullopt},
      {"unused bits set before two pads", "QR==", std::nullopt},
      {"unused bits set before one pad", "Zm9=", std::nullopt},
      {"line feed at the end", "Zm9v\n", std::nullopt},
      {"carriage return and line feed at the end", "Zm9v\r\n", std::nullopt},
      {"line feed inside", "Zm9v\nYg==", std::nullopt},
      {"space inside", "Zm9 v", std::nullopt},
      {"leading space", " Zm9v", std::nullopt},
      {"url-safe minus", "-m9v", std::nullopt},
      {"url-safe underscore", "Zm9_", std::nullopt},
      {"pad in the middle", "Zg==Zm9v", std::nullopt},
      {"pad between characters", "Z=g=", std::nullopt},
      {"NUL byte", "Zm9v\0"s, std::nullopt},
      {"byte above 0x7f at the end", "Zm9\xc3", std::nullopt},
      {"byte above 0x7f at the start", "\x80m9v", std::nullopt},
      {"byte above 0x7f before the pad", "Zm\xff=", std::nullopt},
      {"length not a multiple of four", "Zm9vY", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64_strict(c.text), c.bytes) << c.why;
}

TEST(EncodeBase64, WritesPaddedStandardTextThatDecodesBack) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("f"), "Zg==");
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
  EXPECT_EQ(encode_base64("foo"), "Zm9v");
  EXPECT_EQ(encode_base64("\xfb\xff\xbf"), "+/+/");
  Bytes bytes;
  // Lengths 0 to 69 pass through each padding form many times.
  for (int n = 0; n < 70; ++n) {
    EXPECT_EQ(decode_base64_strict(encode_base64(bytes)), bytes) << n << " bytes";
    // Steps of 37 wrap around in a byte, giving 0xC1, 0xE6, 0x0B and so on, so high and low bytes
    // are mixed.
    bytes.push_back(static_cast<char>(n * 37 + 0xC1));
  }
}

// ---------------------------------------------------------------------------
// Ed25519 fixtures

const Bytes kIdentity = hex("0100000000000000000000000000000000000000000000000000000000000000");
// A generator of the eight points of small order.
const Bytes kOrder8 = hex("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05");
// The group order L, little-endian.
const Bytes kGroupOrder = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

Bytes add_points(const Bytes& p, const Bytes& q) {
  Bytes r(32, '\0');
  // The addition reports an error if an input does not decode to a point, but accepts points of
  // small order, which these tests need.
  EXPECT_EQ(crypto_core_ed25519_add(u8(r), u8(p), u8(q)), 0);
  return r;
}

// [j]T for the order-8 generator T; j = 0..7 gives every point of small order.
Bytes small_order_point(int j) {
  Bytes point = kIdentity;
  for (int i = 0; i < j % 8; ++i) point = add_points(point, kOrder8);
  return point;
}

// The scalar is non-zero and below L, so times_base can use it directly.
Bytes random_scalar() {
  Bytes s(32, '\0');
  crypto_core_ed25519_scalar_random(u8(s));
  return s;
}

Bytes times_base(const Bytes& scalar) {
  Bytes point(32, '\0');
  // Without clamping, because clamping would change the scalar and the key would no longer belong
  // to the value used in sign_with. The function refuses a zero scalar, so points with no base
  // part come from small_order_point instead.
  EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(u8(point), u8(scalar)), 0);
  return point;
}

// k = SHA-512(R ‖ A ‖ message) mod L, with A hashed exactly as its bytes stand.
Bytes challenge(const Bytes& r_bytes, const Bytes& key, const Bytes& message) {
  const Bytes input = r_bytes + key + message;
  Bytes digest(64, '\0');
  crypto_hash_sha512(u8(digest), u8(input), input.size());
  Bytes k(32, '\0');
  crypto_core_ed25519_scalar_reduce(u8(k), u8(digest));
  return k;
}

// R ‖ (r + k·a): the signer's side of Ed25519 with an explicit secret scalar,
// nonce and key, so keys and nonces with a small-order part can be signed for.
Bytes sign_with(const Bytes& a, const Bytes& key, const Bytes& r, const Bytes& r_bytes, const Bytes& message) {
  const Bytes k = challenge(r_bytes, key, message);
  Bytes ka(32, '\0');
  Bytes s(32, '\0');
  // Both operations reduce modulo L, so S comes out in the canonical range and is not refused for
  // its size.
  crypto_core_ed25519_scalar_mul(u8(ka), u8(k), u8(a));
  crypto_core_ed25519_scalar_add(u8(s), u8(r), u8(ka));
  return r_bytes + s;
}

// With A = [a]B + [j]T and R = [r]B + [jr]T, the signature R ‖ (r + k·a) gives
// [S]B − [k]A = [r]B − [k·j]T, which equals R exactly when jr + k·j ≡ 0 (mod 8).
// Only k mod 8 decides, so a few messages find one on either side.
bool cofactorless_equation_holds(const Bytes& k, int j, int jr) { return (jr + (k[0] & 7) * j) % 8 == 0; }

struct Signed {
  Bytes message;
  Bytes signature;
};

// j and jr are the small-order parts of the key and of R, and must match the points passed in,
// since they are not derived from them. With j = 1 and jr = 3, for example, the equation holds
// when k mod 8 is 5. With both 0 it holds for any message, so the first is taken, and asking for a
// failing one would find none.
Signed sign_first_message(const Bytes& a, const Bytes& key, int j, const Bytes& r, const Bytes& r_bytes, int jr,
                          bool equation_holds) {
  // About one message in eight fits when j is odd, so a thousand tries are ample.
  for (int n = 0; n < 1000; ++n) {
    const Bytes message = "update " + std::to_string(n);
    if (cofactorless_equation_holds(challenge(r_bytes, key, message), j, jr) == equation_holds)
      return {message, sign_with(a, key, r, r_bytes, message)};
  }
  ADD_FAILURE() << "no message found";
  // The empty signature would be refused by the verifier, so the failure recorded above is what
  // keeps a test from passing by accident.
  return {};
}

struct KeyPair {
  Bytes public_key = Bytes(crypto_sign_PUBLICKEYBYTES, '\0');
  Bytes secret_key = Bytes(crypto_sign_SECRETKEYBYTES, '\0');
  // Draws a fresh random pair for each object, so no test depends on a particular key.
  KeyPair() { crypto_sign_keypair(u8(public_key), u8(secret_key)); }
  Bytes sign(const Bytes& message) const {
    Bytes sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(u8(sig), nullptr, u8(message), message.size(), u8(secret_key));
    return sig;
  }
};

class Ed25519 : public ::testing::Test {
 protected:
  // sodium_init gives 0 the first time and 1 if it was already done; only a negative result is an
  // error.
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(Ed25519, TheSmallOrderFixtureHasOrderEight) {
  // The fourth multiple is not the identity but its double is, so the order divides 8 and not 4:
  // it is exactly 8.
  EXPECT_NE(small_order_point(4), kIdentity);
  EXPECT_EQ(add_points(small_order_point(4), small_order_point(4)), kIdentity);
}

// ---------------------------------------------------------------------------
// Verification

TEST_F(Ed25519, AcceptsAGenuineSignature) {
  const KeyPair keys;
  // Covers an empty message and one with a NUL inside, whose length is given so that the literal
  // does not end early.
  for (const Bytes& message : {Bytes("{\"version\":1}"), Bytes(), Bytes("a\0b", 3)})
    EXPECT_TRUE(verify_ed25519_strict(keys.sign(message), message, keys.public_key)) << message.size();

  // The test's own signer agrees with libsodium, so the forgeries below are sound.
  const Bytes a = random_scalar();
  const Bytes r = random_scalar();
  const Bytes key = times_base(a);
  // Uses a plain key and nonce without a small-order part, so nothing but the arithmetic of
  // sign_with is under test.
  EXPECT_TRUE(verify_ed25519_strict(sign_with(a, key, r, times_base(r), "m"), "m", key));
}

TEST_F(Ed25519, RefusesAlteredSignaturesMessagesAndKeys) {
  const KeyPair keys;
  const KeyPair other;
  const Bytes message = "{\"version\":2}";
  const Bytes sig = keys.sign(message);

  Bytes s_plus_l = sig;  // same S modulo L, but not reduced
  unsigned carry = 0;
  // Adds L to S, the second half of the signature, as little-endian numbers from the lowest byte
  // up, passing the carry along.
  for (int i = 0; i < 32; ++i) {
    // The casts keep bytes above 0x7f from being taken as negative where char is signed.
    carry += static_cast<unsigned char>(s_plus_l[32 + i]) + static_cast<unsigned char>(kGroupOrder[i]);
    s_plus_l[32 + i] = static_cast<char>(carry & 0xff);
    carry >>= 8;
  }
  // S is below L and L is little more than 2^252, so the sum is below 2^254 and must fit in 32
  // bytes.
  ASSERT_EQ(carry, 0u);
  Bytes s_top_bit = sig;
  s_top_bit[63] = static_cast<char>(s_top_bit[63] | 0x80);
  Bytes r_flipped = sig;
  r_flipped[0] = static_cast<char>(r_flipped[0] ^ 1);
  Bytes s_flipped = sig;
  // Byte 40 lies in S, which occupies bytes 32 to 63; byte 0, changed above, lies in R.
  s_flipped[40] = static_cast<char>(s_flipped[40] ^ 1);

  struct Case {
    const char* why;
    Bytes signature, message, key;
  };
  // The first case satisfies the equation just as the genuine signature does, since adding L
  // changes nothing modulo L; it must fall to the range check on S. The length cases must be
  // refused before any fixed-size read.
  const Case cases[] = {
      {"S + L", s_plus_l, message, keys.public_key},
      {"S with the top bit set", s_top_bit, message, keys.public_key},
      {"R altered", r_flipped, message, keys.public_key},
      {"S altered", s_flipped, message, keys.public_key},
      {"another message", sig, "{\"version\":3}", keys.public_key},
      {"message with a byte more", sig, message + " ", keys.public_key},
      {"another key", sig, message, other.public_key},
      {"another key's signature", other.sign(message), message, keys.public_key},
      {"63-byte signature", sig.substr(0, 63), message, keys.public_key},
      {"65-byte signature", sig + '\0', message, keys.public_key},
      {"empty signature", "", message, keys.public_key},
      {"31-byte key", sig, message, keys.public_key.substr(0, 31)},
      {"33-byte key", sig, message, keys.public_key + '\0'},
      {"key and signature swapped", keys.public_key, message, sig},
  };
  for (const auto& c : cases) EXPECT_FALSE(verify_ed25519_strict(c.signature, c.message, c.key)) << c.why;
}

TEST_F(Ed25519, RefusesKeysOfSmallOrderThatTheEquationAloneWouldAccept) {
  // A = [j]T has secret scalar 0: R = [r]B with S = r satisfies the equation
  // whenever k·j ≡ 0 (mod 8), for a message nobody signed.
  const Bytes zero(32, '\0');
  for (int j = 0; j < 8; ++j) {
    const Bytes key = small_order_point(j);
    // The key is a proper encoding of a point, so the refusal below is due to its order and not to
    // decoding.
    EXPECT_TRUE(is_ed25519_point(key)) << j;
    const Bytes r = random_scalar();
    // With the secret scalar zero, sign_with yields S = r, so anybody could make this signature
    // without a secret.
    const Signed forged = sign_first_message(zero, key, j, r, times_base(r), 0, true);
    EXPECT_FALSE(verify_ed25519_strict(forged.signature, forged.message, key)) << j;
  }
}

TEST_F(Ed25519, RefusesAnROfSmallOrderEvenWhenTheEquationHolds) {
  // A mixed-order key A = [a]B + T and R = [jr]T with S = k·a: the equation
  // holds for messages with jr + k ≡ 0 (mod 8).
  const Bytes a = random_scalar();
  const Bytes key = add_points(times_base(a), kOrder8);
  const Bytes zero(32, '\0');
  for (int jr = 0; jr < 8; ++jr) {
    const Bytes r_bytes = small_order_point(jr);
    // The nonce is zero, so R consists of its small-order part alone, and the key's part is fixed
    // at j = 1. For jr = 3 the search needs a challenge with k mod 8 equal to 5.
    const Signed forged = sign_first_message(a, key, 1, zero, r_bytes, jr, true);
    EXPECT_FALSE(verify_ed25519_strict(forged.signature, forged.message, key)) << jr;
  }
}

TEST_F(Ed25519, RefusesNonCanonicalEncodingsOfKeyAndR) {
  const Bytes zero(32, '\0');
  // y = p + 1 encodes the identity a second time.
  const Bytes identity_again = hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  const Bytes r = random_scalar();
  // The key stands for the identity, so j is 0 and the equation holds for the first message tried.
  // The challenge hashes the unusual bytes as given, as a verifier would.
  const Signed forged_key = sign_first_message(zero, identity_again, 0, r, times_base(r), 0, true);
  EXPECT_FALSE(verify_ed25519_strict(forged_key.signature, forged_key.message, identity_again));

  const Bytes a = random_scalar();
  // The key has a large-order part and is acceptable by itself, which leaves the encoding and
  // order of R as the reasons to refuse.
  const Bytes key = add_points(times_base(a), kOrder8);
  const Signed forged_r = sign_first_message(a, key, 1, zero, identity_again, 0, true);
  EXPECT_FALSE(verify_ed25519_strict(forged_r.signature, forged_r.message, key));
}

TEST_F(Ed25519, UsesTheEquationWithoutTheCofactorForMixedOrderKeys) {
  // An honest signer holding a for A = [a]B + T: the cofactored equation always
  // holds, the cofactorless one only when k ≡ 0 (mod 8). A mixed-order key is
  // not of small order, so that case verifies.
  const Bytes a = random_scalar();
  const Bytes key = add_points(times_base(a), kOrder8);
  EXPECT_TRUE(is_ed25519_point(key));
  const Bytes r = random_scalar();
  const Bytes r_bytes = times_base(r);
  // Both signatures share key, nonce and R; only the message differs, and with it k mod 8. The
  // outcome therefore depends on the small-order term alone.
  const Signed refused = sign_first_message(a, key, 1, r, r_bytes, 0, false);
  EXPECT_FALSE(verify_ed25519_strict(refused.signature, refused.message, key));
  const Signed accepted = sign_first_message(a, key, 1, r, r_bytes, 0, true);
  EXPECT_TRUE(verify_ed25519_strict(accepted.signature, accepted.message, key));
}

// ---------------------------------------------------------------------------
// Point decoding

TEST_F(Ed25519, DecodesPointsByTheirYAndSign) {
  const KeyPair keys;
  struct Case {
    const char* why;
    Bytes key;
    bool point;
  };
  // The top bit of the last byte is the sign of x, and the rest is y. Flipping the sign of a point
  // with non-zero x gives another valid point, as 05 and 85 show for order 8. Where x is 0 there
  // is no second sign, so the bit is refused. A y of p or more is refused even if its remainder is
  // a valid y.
  const Case cases[] = {
      {"a generated key", keys.public_key, true},
      {"the identity", kIdentity, true},
      {"an order-8 point", kOrder8, true},
      {"an order-8 point, other sign", hex("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85"), true},
      {"y = 0 (order 4)", hex("0000000000000000000000000000000000000000000000000000000000000000"), true},
      {"y = 0, other sign", hex("0000000000000000000000000000000000000000000000000000000000000080"), true},
      {"y = p - 1 (order 2)", hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), true},
      {"a mixed-order point", add_points(keys.public_key, kOrder8), true},
      {"the identity with the sign bit (x = 0)", hex("0100000000000000000000000000000000000000000000000000000000000080"),
       false},
      {"y = p - 1 with the sign bit (x = 0)", hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),
       false},
      {"y = 2 has no x", hex("0200000000000000000000000000000000000000000000000000000000000000"), false},
      {"y = p", hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), false},
      {"y = p + 1", hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), false},
      {"y = p + 3, although y = 3 is a point", hex("f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
       false},
      {"y = 2^255 - 1", hex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), false},
      {"all bits set", hex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"), false},
      {"31 bytes", keys.public_key.substr(0, 31), false},
      {"33 bytes", keys.public_key + '\0', false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_ed25519_point(c.key), c.point) << c.why;
}

TEST_F(Ed25519, DecodesExactlyWhatLibsodiumsPointArithmeticAccepts) {
  // Random encodings are points about half the time; libsodium's point
  // addition decodes its inputs without the subgroup checks, so it is an
  // independent judge of whether x is recoverable.
  unsigned char seed[randombytes_SEEDBYTES] = {7};
  Bytes all(32 * 4000, '\0');
  // The fixed seed yields the same 4000 candidates on each run, so a disagreement can be
  // reproduced.
  randombytes_buf_deterministic(u8(all), all.size(), seed);
  int points = 0;
  for (std::size_t at = 0; at < all.size(); at += 32) {
    const Bytes candidate = all.substr(at, 32);
    Bytes sum(32, '\0');
    // Adding the identity leaves a point unchanged, so the sum is of no interest; the return code
    // tells whether the candidate decoded.
    const bool expected = crypto_core_ed25519_add(u8(sum), u8(candidate), u8(kIdentity)) == 0;
    ASSERT_EQ(is_ed25519_point(candidate), expected) << to_hex(candidate);
    points += expected;
  }
  // About 2000 of 4000 are expected. The wide bounds guard against an agreement that means
  // nothing, such as both sides refusing everything.
  EXPECT_GT(points, 1500);
  EXPECT_LT(points, 2500);
}

}  // namespace
}  // namespace qv::support
