/*
 * Checks the top-level scan by running each text through both the scan and the full reader and
 * demanding the same outcome. Tables of hand-picked edge cases and thousands of damaged copies of
 * well-formed documents all go through one helper, which compares acceptance first, then the kind
 * of value, then each member. The reader is thus the reference: these comparisons show that the
 * two agree, not that the reader itself is right. String decoding is checked there as well, and
 * once more on its own.
 */
#include "support/json/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/json/equal.h"
#include "support/json/parse.h"

namespace qv::support {
namespace {

// The scan must agree with the reader on every text: the same texts accepted,
// and for an object the same value of every top-level member.
void expect_agreement(const std::string& text) {
  const auto read = parse_json(text);
  const auto scanned = scan_json_top_level(text);
  // Acceptance is compared with a fatal check, so the lines below never look into a result that
  // only one side produced.
  ASSERT_EQ(scanned.has_value(), read.has_value()) << testing::PrintToString(text);
  if (!read) return;
  ASSERT_EQ(scanned->is_object, read->is_object()) << testing::PrintToString(text);
  if (!read->is_object()) return;
  ASSERT_EQ(scanned->members.size(), read->size()) << testing::PrintToString(text);
  for (const auto& [name, value_text] : scanned->members) {
    const auto value = parse_json(value_text);
    ASSERT_TRUE(value.has_value()) << testing::PrintToString(text);
    EXPECT_TRUE(json_equal(*value, (*read)[name])) << testing::PrintToString(text) << " member " << name;
    if (value->is_string()) {
      // This holds only if the scan hands out a string member as its bare token, quotes included,
      // because the decoder refuses trailing white space.
      EXPECT_EQ(decode_json_string(value_text), value->get<std::string>());
    }
  }
}

// The value goes in unescaped, so a malformed fragment stays malformed inside an otherwise good
// object.
std::string object_with(const std::string& value) { return "{\"a\":" + value + "}"; }

TEST(JsonScan, AgreesWithTheReaderOnTrickyTexts) {
  // The last two texts give their lengths, 8 and 9, because a plain literal would end at the
  // embedded NUL byte.
  std::vector<std::string> texts = {
      "", " ", "{}", "[]", "{ }", "[ ]", "1", "\"top\"", "null", "{\"a\":1}", "{\"a\":1,}", "[1,]", "[,1]",
      "{\"a\" 1}", "{'a':1}", "{a:1}", "{\"a\":1}{}", "{\"a\":1} x", "\t\n\r {\"a\":1}\n\r\t ", "\f{}", "\v{}",
      "\xEF\xBB\xBF{}", "{\"a\":1}\xEF\xBB\xBF", "{\"a\":1,\"a\":2}", "{\"a\":{\"b\":[1,{\"c\":null}]},\"d\":[]}",
      "{\"\\u0073cript\":\"x\",\"script\":\"y\"}", "{\"\":0}", "{\"a\":true,\"b\":false,\"c\":null}",
      "{\"a\":tru}", "{\"a\":nul}", "{\"a\":True}", "{\"a\":NaN}", "{\"a\":Infinity}", "{\"a\":-Infinity}",
      "{1:2}", "{\"a\"}", "{\"a\":}", "{\"a\":1 \"b\":2}", "[1 2]", "{\"a\":1]", "[1}", "{", "[", "}", "\"",
      std::string("{\"a\":1}\0", 8), std::string("{\"a\":\"\0\"}", 9)};
  // The long integers sit at and one past the 64-bit limits, where a number no longer fits an
  // integer type.
  for (const char* number : {"0", "-0", "01", "-01", "-", "1.", ".5", "1.5", "-1.5", "1e", "1e+", "1E-2", "1e5",
                             "1.0e+0", "+1", "1e400", "-1e400", "1e-400", "2.5e-324", "18446744073709551615",
                             "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
                             "1234567890123456789", "12345678901234567890", "0x10", "1_000", "١"}) {
    texts.push_back(object_with(number));
  }
  texts.push_back(object_with("1" + std::string(307, '0')));  // 1e307: still a double
  texts.push_back(object_with("1" + std::string(309, '0')));  // 1e309: too large for one
  // The last three never close their string, so the brace that object_with appends becomes part of
  // it.
  for (const char* string : {"\"\"", "\"\\u0000\"", "\"\\uD83D\\uDE00\"", "\"\\ud83d\\ude00\"", "\"\\uD83D\"",
                             "\"\\uDE00\"", "\"\\uD83Dx\"", "\"\\uD83D\\u0041\"", "\"\\u12\"", "\"\\u12G4\"",
                             "\"\\x41\"", "\"\\/\\\\\\\"\\b\\f\\n\\r\\t\"", "\"\\a\"", "\"a\tb\"", "\"a\nb\"",
                             "\"\x7f\"", "\"\x1f\"", "\"\xc3\xa9\"", "\"\xc0\xaf\"", "\"\xc1\xbf\"", "\"\xe0\x80\xaf\"",
                             "\"\xe0\xa0\x80\"", "\"\xed\x9f\xbf\"", "\"\xed\xa0\x80\"", "\"\xef\xbf\xbf\"",
                             "\"\xf0\x8f\xbf\xbf\"", "\"\xf0\x90\x80\x80\"", "\"\xf4\x8f\xbf\xbf\"",
                             "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"", "\"\xe6\xb5\x81\"", "\"\xe6\xb5\"",
                             "\"\xe6\"", "\"\x80\"", "\"\xff\"", "\"abc", "\"abc\\\"", "\"abc\\"}) {
    texts.push_back(object_with(string));
  }
  // Every special byte at every place around the eight-byte steps.
  for (const std::string special : {"\\\"", "\\n", "\\u00e9", "\t", "\x01", "\xe6\xb5\x81", "\xe6\xb5", "\"", "\\"}) {
    // The filler after the special bytes shrinks as the filler before it grows, keeping their sum
    // at 20 for places 0 to 6, 27 for 7 to 13 and 34 from 14 on.
    for (std::size_t at = 0; at <= 17; ++at) {
      texts.push_back(object_with(std::string("\"").append(at, 'x') + special + std::string(20 - at % 7, 'y') + "\""));
    }
  }
  // The object is the first level, so only depth - 1 arrays go inside it; a depth below 2 would
  // not give a well-formed text.
  const auto nested = [](std::size_t depth) {
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  texts.push_back(nested(max_json_depth));
  texts.push_back(nested(max_json_depth + 1));
  texts.push_back(std::string(max_json_depth + 1, '[') + std::string(max_json_depth + 1, ']'));
  for (const std::string& text : texts) expect_agreement(text);
}

TEST(JsonScan, AgreesWithTheReaderOnDamagedDocuments) {
  const std::vector<std::string> seeds = {
      R"({"schema":1,"hostApi":1,"sequence":18446744073709551615,"version":"2026.1-a",)"
      R"("script":"function f(a) {\n  return \"\u6d41\" + 'x' + a;\n}\t\/\/ \ud83d\ude00 流程","more":[1.5e3,-0,true,null,{"k":[]}]})",
      R"([{"id":"雪山","plan":[{"spots":["七卡山莊","三六九"]}],"numOfDays":1,"notice":null}, -12.5E-3, "\\"])",
  };
  const std::string interesting = "\"\\{}[]:,0123456789eE+-.untrfals \t\n\x00\x1f\x7f\x80\xbf\xc3\xe6\xed\xf0\xf4\xff";
  // A fixed seed and plain remainders repeat the same texts on every run; the library's
  // distributions may differ between implementations.
  std::mt19937 random(20261112);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[round % seeds.size()];
    const int changes = 1 + static_cast<int>(random() % 3);
    // An empty text would make the remainder below divide by zero.
    for (int c = 0; c < changes && !text.empty(); ++c) {
      const std::size_t at = random() % text.size();
      const char byte = interesting[random() % interesting.size()];
      switch (random() % 3) {
        case 0: text[at] = byte; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
        default: text.erase(at, 1);
      }
    }
    expect_agreement(text);
    // A fatal check in the helper leaves only the helper, so the loop has to stop itself at the
    // first such mismatch.
    if (HasFatalFailure()) return;
  }
}

// The token must span the whole input: a space after the closing quote, a number or a missing end
// quote gives no value.
TEST(JsonScan, DecodesOnlyAWholeStringToken) {
  EXPECT_EQ(decode_json_string(R"("a\"b\u6d41")"), "a\"b流");
  EXPECT_EQ(decode_json_string(R"("a" )"), std::nullopt);
  EXPECT_EQ(decode_json_string(R"(5)"), std::nullopt);
  EXPECT_EQ(decode_json_string(R"("open)"), std::nullopt);
}

}  // namespace
}  // namespace qv::support
