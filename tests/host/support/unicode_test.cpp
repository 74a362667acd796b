/*
 * Pins which code points count as white space, then checks that trimming and the blank test honour
 * that set in UTF-8 text.
 */
#include "support/unicode.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv::support
