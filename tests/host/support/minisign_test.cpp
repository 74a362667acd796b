// minisign files as the minisign tool writes them: what verifies, and every
// way a signature can fail to speak for a file, a key or a trusted comment.
#include "support/minisign.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/support/minisign_tool.h"
#include "support/signature.h"

namespace qv::support::minisign {
namespace {

using qv::testing::MinisignKey;
using qv::testing::read_file;
using qv::testing::TemporaryFolder;
using qv::testing::write_file;

const std::string file_bytes = "#!/bin/sh\necho 'version 2.0.0'\n";

// The line of a signature file, counted from 0.
std::string line_of(const std::string& text, int index) {
  std::size_t start = 0;
  // Each step moves one past the next line break. The text must have the line asked for: a failed
  // search plus one wraps to 0 and would start over at the first line.
  for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

std::string with_line(const std::string& text, int index, const std::string& line) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  // The rest starts at the old line's break, so the new line is passed without one, and the
  // replaced line must be terminated.
  return text.substr(0, start) + line + text.substr(text.find('\n', start));
}

// The signature line with its algorithm or key id bytes replaced.
std::string patched_signature_line(const std::string& line, std::size_t at, std::string_view bytes) {
  // The decoded line is two bytes of algorithm, eight of key id, then the signature, so callers
  // patch at 0 or at 2. The line must be valid base64, as the result is used unchecked.
  auto decoded = decode_base64_strict(line);
  decoded->replace(at, bytes.size(), bytes);
  return encode_base64(*decoded);
}

class Minisign : public ::testing::Test {
 protected:
  // The tool is run once for the suite. Each signing writes to the same file beside the signed
  // one, so the signatures are kept as text before the next run replaces it.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TemporaryFolder>();
    key_ = qv::testing::test_app_update_key(QV_SOURCE_DIR);
    other_key_ = qv::testing::generate_minisign_key(folder_->path(), "other");
    file_ = *folder_ / "update";
    write_file(file_, file_bytes);
    signed_ = qv::testing::minisign_sign(key_, file_, "version:2.0.0 timestamp:1");
    // The last argument asks for the older kind, which signs the file's bytes themselves instead
    // of their hash.
    legacy_ = qv::testing::minisign_sign(key_, file_, "version:2.0.0", true);
    by_other_ = qv::testing::minisign_sign(other_key_, file_, "version:2.0.0");
  }
  static void TearDownTestSuite() { folder_.reset(); }

  // An empty text means that the tool failed. Stopping here keeps the tests from dereferencing
  // results that could not be parsed.
  void SetUp() override {
    ASSERT_FALSE(signed_.empty());
    ASSERT_FALSE(legacy_.empty());
    ASSERT_FALSE(by_other_.empty());
  }

  static PublicKey key() { return *parse_public_key_file(read_file(key_.public_key)); }

  static inline std::unique_ptr<TemporaryFolder> folder_;
  static inline MinisignKey key_;
  static inline MinisignKey other_key_;
  static inline std::filesystem::path file_;
  static inline std::string signed_;
  static inline std::string legacy_;
  static inline std::string by_other_;
};

TEST_F(Minisign, VerifiesWhatTheToolSignedInOnePieceOrMany) {
  const auto parsed_key = parse_public_key_file(read_file(key_.public_key));
  ASSERT_TRUE(parsed_key) << parsed_key.error();
  const auto signature = parse_signature_file(signed_);
  ASSERT_TRUE(signature) << signature.error();
  // The two kinds differ in the case of one letter: "ED" signs a hash of the file, "Ed" the file
  // itself.
  EXPECT_EQ(signature->algorithm, "ED");
  EXPECT_EQ(signature->trusted_comment, "version:2.0.0 timestamp:1");
  EXPECT_EQ(signature->key_id, parsed_key->key_id);

  EXPECT_TRUE(verify(*signature, *parsed_key, file_bytes));
  Prehash hash;
  // One byte at a time is the finest possible split, so the digest cannot depend on how the input
  // is divided.
  for (char c : file_bytes) hash.update(std::string_view(&c, 1));
  EXPECT_TRUE(verify_digest(*signature, *parsed_key, hash.finish()));
}

TEST_F(Minisign, RefusesASignatureThatDoesNotSpeakForThisFileAndKey) {
  const std::string other_id = parse_public_key_file(read_file(other_key_.public_key))->key_id;
  struct Case {
    const char* name;
    std::string signature;
    std::string file;
  };
  // Two cases separate the key id from the key. With the other key's signature under this id, the
  // ids agree and only the signature check can refuse. With this key's signature under the other
  // id, the signature still fits the file, so the comparison of ids must refuse.
  const Case cases[] = {
      {"another file", signed_, file_bytes + " "},
      {"an empty file", signed_, ""},
      {"another key", by_other_, file_bytes},
      {"another key's signature under this key's id",
       with_line(by_other_, 1, patched_signature_line(line_of(by_other_, 1), 2, key().key_id)), file_bytes},
      {"this key's signature under another key's id",
       with_line(signed_, 1, patched_signature_line(line_of(signed_, 1), 2, other_id)), file_bytes},
      {"an edited trusted comment", with_line(signed_, 2, "trusted comment: version:3.0.0 timestamp:1"),
       file_bytes},
      {"a trusted comment from another signature", with_line(signed_, 2, line_of(legacy_, 2)), file_bytes},
      {"a legacy signature", legacy_, file_bytes},
      {"the legacy kind claimed for a prehashed signature",
       with_line(signed_, 1, patched_signature_line(line_of(signed_, 1), 0, "Ed")), file_bytes},
      {"an unknown kind", with_line(signed_, 1, patched_signature_line(line_of(signed_, 1), 0, "EX")), file_bytes},
  };
  for (const auto& c : cases) {
    const auto signature = parse_signature_file(c.signature);
    // Each text is well formed, so the refusal below comes from verification and not from parsing.
    ASSERT_TRUE(signature) << c.name << ": " << signature.error();
    EXPECT_FALSE(verify(*signature, key(), c.file)) << c.name;
  }
  // The legacy signature is a good one of its kind: it is its kind that is refused.
  const auto legacy = parse_signature_file(legacy_);
  EXPECT_EQ(legacy->algorithm, "Ed");
  // Checked over the raw file bytes, as this kind is signed, to prove that the refusal is not due
  // to a bad signature.
  EXPECT_TRUE(verify_ed25519_strict(legacy->signature, file_bytes, key().key));
  EXPECT_EQ(check_signature(*legacy, key()).error(), "legacy minisign signatures are not accepted");
}

// check_signature is given no file content, so a caller can turn away a wrong key, kind or comment
// before it has the file. The comment can be checked this early because its own signature covers
// the file signature and the comment, not the file.
TEST_F(Minisign, ChecksTheKeyKindAndTrustedCommentBeforeTheFileIsKnown) {
  EXPECT_TRUE(check_signature(*parse_signature_file(signed_), key()));
  EXPECT_FALSE(check_signature(*parse_signature_file(by_other_), key()));
  EXPECT_FALSE(check_signature(*parse_signature_file(legacy_), key()));
  EXPECT_FALSE(check_signature(*parse_signature_file(with_line(signed_, 2, "trusted comment: version:3.0.0")), key()));
}

TEST_F(Minisign, ReadsSignatureFilesWithTheirLineBreaksAndNothingElse) {
  std::string crlf;
  // Each line feed becomes a carriage return and line feed, as a text-mode conversion would leave
  // it.
  for (char c : signed_) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string unterminated = signed_;
  unterminated.pop_back();
  const std::string body = line_of(signed_, 1);
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // Four lines are required, no more and no fewer. For "a line less", the search starts before the
  // final break, finds the one ahead of the last line and keeps the text through it. Dropping a
  // base64 character spoils the encoding, while the too short and too long cases are valid base64
  // of the wrong size.
  const Case cases[] = {
      {"as written", signed_, true},
      {"carriage returns", crlf, true},
      {"no final line break", unterminated, true},
      {"a line more", signed_ + "extra\n", false},
      {"an empty line more", signed_ + "\n", false},
      {"a line less", signed_.substr(0, signed_.rfind('\n', signed_.size() - 2) + 1), false},
      {"no untrusted comment prefix", with_line(signed_, 0, "signature from minisign"), false},
      {"no trusted comment prefix", with_line(signed_, 2, "version:2.0.0"), false},
      {"signature not base64", with_line(signed_, 1, body.substr(1)), false},
      {"signature too short", with_line(signed_, 1, encode_base64(decode_base64_strict(body)->substr(1))), false},
      {"global signature too long", with_line(signed_, 3, encode_base64(std::string(65, 'a'))), false},
      {"base64 with a space", with_line(signed_, 1, " " + body), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_signature_file(c.text).has_value(), c.ok) << c.name;
}

TEST_F(Minisign, ReadsOnlyWholeEd25519PublicKeyFiles) {
  const std::string text = read_file(key_.public_key);
  const std::string comment = line_of(text, 0);
  const std::string body = line_of(text, 1);
  // The bytes are two of kind, eight of key id and 32 of key, 42 in all; the case cut to 41 is one
  // short.
  const auto bytes = *decode_base64_strict(body);
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"as written", text, true},
      {"no final line break", comment + "\n" + body, true},
      {"no comment", body + "\n", false},
      {"no untrusted comment prefix", "minisign public key\n" + body + "\n", false},
      {"a line more", text + "more\n", false},
      {"another kind", comment + "\n" + encode_base64("EX" + bytes.substr(2)) + "\n", false},
      {"a key too short", comment + "\n" + encode_base64(bytes.substr(0, 41)) + "\n", false},
      {"a signature file", signed_, false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_public_key_file(c.text).has_value(), c.ok) << c.name;
  const auto key = parse_public_key_file(text);
  // Compares against slices of the decoded file, so a shifted boundary between id and key would
  // show.
  EXPECT_EQ(key->key_id, bytes.substr(2, 8));
  EXPECT_EQ(key->key, bytes.substr(10));
}

TEST(MinisignTrustedComment, StatesAVersionOnlyAsOneWholeToken) {
  struct Case {
    const char* comment;
    bool states;
  };
  // Tokens are separated by spaces or tabs and must match whole and in the same case. Repeating
  // the same version is accepted, but a second, different one spoils the statement whichever comes
  // first.
  const Case cases[] = {
      {"version:1.2.3", true},
      {"timestamp:1700000000\tversion:1.2.3\tfile:app", true},
      {"version:1.2.3 version:1.2.3", true},
      {"version:1.2.3-beta.1", false},
      {"version:1.2.3 version:1.2.4", false},
      {"version:1.2.4 version:1.2.3", false},
      {"xversion:1.2.3", false},
      {"Version:1.2.3", false},
      {"version: 1.2.3", false},
      {"version:", false},
      {"timestamp:1700000000\tfile:app", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(states_version(c.comment, "1.2.3"), c.states) << c.comment;
}

}  // namespace
}  // namespace qv::support::minisign
