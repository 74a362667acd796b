#include "support/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json.h"
#include "support/url_detail.h"

namespace qv::support {
namespace {

TEST(WhiteSpace, IsExactlyTheUnicodeWhiteSpaceProperty) {
  const char32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A,
                            0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  // 0x08, 0x0E, 0x1F, 0x21, 0x200B and 0x3001 border white space, so a range one too wide fails
  // here.
  const char32_t other[] = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x200B, 0x180E, 0xFEFF, 0x2060, 0x3001, U'a'};
  for (char32_t c : other) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(TrimWhiteSpace, RemovesWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_white_space("  a b  "), "a b");
  // U+3000 and U+00A0 lead, U+0085 and U+000B trail: multi-byte characters must go whole from
  // either end.
  EXPECT_EQ(trim_white_space("\xE3\x80\x80\xC2\xA0玉山\xC2\x85\x0B"), "玉山");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // zero width space is no white space
  EXPECT_EQ(trim_white_space(""), "");
}

TEST(TrimWhiteSpace, StopsAtBrokenUtf8) {
  // 0xFF never occurs in UTF-8; it stays, while the spaces around it go.
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
  EXPECT_EQ(trim_white_space("\x80 "), "\x80");
}

TEST(IsBlank, IsTrueWhenNothingIsLeft) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank("\xE3\x80\x80\xE3\x80\x80"));
  EXPECT_TRUE(is_blank(" \t\n\r\xE2\x80\xA8"));
  EXPECT_FALSE(is_blank(" x "));
}

// The strict reading of UTF-8: the shortest form of a code point up to
// U+10FFFF that is no surrogate, and nothing else. A broken sequence counts
// its longest start that could still have become a well-formed one.
struct Utf8Case {
  std::string bytes;
  bool valid;
  std::size_t length;      // of the sequence read from the first byte
  char32_t code_point;     // when valid
  std::string repaired;    // the text with each broken sequence as U+FFFD
};

#define R "\xEF\xBF\xBD"
const std::vector<Utf8Case> utf8_cases = {
    // Well-formed, at the edges of each length and around the surrogates.
    {"A", true, 1, U'A', "A"},
    {"\x7F", true, 1, 0x7F, "\x7F"},
    {"\xC2\x80", true, 2, 0x80, "\xC2\x80"},
    {"\xDF\xBF", true, 2, 0x7FF, "\xDF\xBF"},
    {"\xE0\xA0\x80", true, 3, 0x800, "\xE0\xA0\x80"},
    {"\xE3\x80\x80", true, 3, 0x3000, "\xE3\x80\x80"},
    {"\xED\x9F\xBF", true, 3, 0xD7FF, "\xED\x9F\xBF"},
    {"\xEE\x80\x80", true, 3, 0xE000, "\xEE\x80\x80"},
    {"\xEF\xBF\xBF", true, 3, 0xFFFF, "\xEF\xBF\xBF"},
    {"\xF0\x90\x80\x80", true, 4, 0x10000, "\xF0\x90\x80\x80"},
    {"\xF4\x8F\xBF\xBF", true, 4, 0x10FFFF, "\xF4\x8F\xBF\xBF"},
    // Overlong forms: a space, the largest overlong of each length.
    {"\xC0\xA0", false, 1, 0, R R},
    {"\xC1\xBF", false, 1, 0, R R},
    {"\xE0\x80\xA0", false, 1, 0, R R R},
    {"\xE0\x9F\xBF", false, 1, 0, R R R},
    {"\xF0\x80\x80\xA0", false, 1, 0, R R R R},
    {"\xF0\x8F\xBF\xBF", false, 1, 0, R R R R},
    // Surrogates, the first and the last.
    {"\xED\xA0\x80", false, 1, 0, R R R},
    {"\xED\xBF\xBF", false, 1, 0, R R R},
    // Past U+10FFFF, and bytes that begin nothing.
    {"\xF4\x90\x80\x80", false, 1, 0, R R R R},
    {"\xF5\x80\x80\x80", false, 1, 0, R R R R},
    {"\xF8\x88\x80\x80\x80", false, 1, 0, R R R R R},
    {"\xFF", false, 1, 0, R},
    {"\x80", false, 1, 0, R},
    {"\xBF", false, 1, 0, R},
    // Cut short: by the end of the text, or by a byte that is no continuation.
    {"\xC2", false, 1, 0, R},
    {"\xE3\x80", false, 2, 0, R},
    {"\xF0\x9F\x98", false, 3, 0, R},
    {"\xE3\x80" "A", false, 2, 0, R "A"},
    {"\xF0\x9F\xE3\x80\x80", false, 2, 0, R "\xE3\x80\x80"},
};
#undef R

std::string shown(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += {digits[b >> 4], digits[b & 15], ' '};
  }
  return out;
}

TEST(Utf8, ReadsOnlyTheShortestFormOfACodePointUpToU10FFFFThatIsNoSurrogate) {
  for (const auto& c : utf8_cases) {
    const Utf8Sequence read = read_utf8(c.bytes, 0);
    EXPECT_EQ(read.valid, c.valid) << shown(c.bytes);
    EXPECT_EQ(read.length, c.length) << shown(c.bytes);
    if (c.valid) {
      EXPECT_EQ(read.code_point, c.code_point) << shown(c.bytes);
    }
    EXPECT_EQ(utf8_sequence_length(c.bytes, 0), c.valid ? c.length : 0) << shown(c.bytes);
  }
}

TEST(Utf8, EveryUseReadsItTheSameStrictWay) {
  for (const auto& c : utf8_cases) {
    // The JSON reader takes a string only of well-formed UTF-8, and the
    // writer writes such a string as it is.
    const auto string = parse_json("\"" + c.bytes + "\"");
    EXPECT_EQ(string.has_value(), c.valid) << shown(c.bytes);
    if (string) {
      EXPECT_EQ(to_compact_json(*string), "\"" + c.bytes + "\"") << shown(c.bytes);
    }
    // The URL parser repairs broken text as the Encoding Standard's decoder does.
    EXPECT_EQ(url_detail::to_valid_utf8(c.bytes), c.repaired) << shown(c.bytes);
  }
}

TEST(WhiteSpace, InAnOverlongOrBrokenFormIsNoWhiteSpace) {
  // U+0020, U+0085, U+00A0 and U+3000 written longer than they are: letters
  // that make a value not blank, and that trimming leaves in place.
  for (const std::string overlong : {"\xC0\xA0", "\xE0\x80\xA0", "\xF0\x80\x80\xA0", "\xE0\x82\x85", "\xE0\x82\xA0",
                                     "\xF0\x83\x80\x80", "\xC1\x80\x80"}) {
    EXPECT_FALSE(is_blank(overlong)) << shown(overlong);
    EXPECT_EQ(trim_white_space(" " + overlong + "\xE3\x80\x80"), overlong) << shown(overlong);
    EXPECT_EQ(trim_white_space("a" + overlong), "a" + overlong) << shown(overlong);
  }
  // A sequence cut short at either end stops the trimming there.
  EXPECT_EQ(trim_white_space("\xE3\x80 a "), "\xE3\x80 a");
  EXPECT_EQ(trim_white_space(" a \x80\x80"), "a \x80\x80");
  EXPECT_FALSE(is_blank("\xED\xA0\x80"));
}

}  // namespace
}  // namespace qv::support
