// The reader, equality and single member reads.
#include "support/json.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::support {
namespace {

// A refused text is recorded as a failure and read as null, so the calling test still runs to its
// end.
Json parsed(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Json());
}

TEST(ParseJson, AcceptsOneValueWithJsonWhiteSpaceAround) {
  EXPECT_EQ(parsed(" \t\r\n{\"a\":[1,2]} \n"), Json::parse(R"({"a":[1,2]})"));
}

TEST(ParseJson, RefusesWhatIsNotExactlyOneJsonText) {
  // The byte order mark and the no-break space are refused because JSON's white space is only
  // space, tab, line feed and carriage return.
  for (const std::string_view text : {"", "\xEF\xBB\xBF{}", "{} {}", "{}x", "[1,]", "1e400", "\"\xFF\"", "\xC2\xA0{}"}) {
    EXPECT_FALSE(parse_json(text).has_value()) << text;
  }
  // The length of 4 keeps the NUL and the x in view; without it the text would end at "{}", which
  // is valid.
  EXPECT_FALSE(parse_json(std::string_view("{}\0x", 4)).has_value());
}

TEST(ParseJson, BoundsNestingDepthButNotBracketsInStrings) {
  const std::string deep_ok = std::string(max_json_depth, '[') + std::string(max_json_depth, ']');
  const std::string too_deep = std::string(max_json_depth + 1, '[') + std::string(max_json_depth + 1, ']');
  EXPECT_TRUE(parse_json(deep_ok).has_value());
  EXPECT_FALSE(parse_json(too_deep).has_value());
  EXPECT_FALSE(parse_json(std::string(200000, '[')).has_value());
  // Brackets inside a string add no depth, and the escaped quote after them must not end the
  // string.
  EXPECT_TRUE(parse_json("\"" + std::string(100000, '[') + "\\\"\"").has_value());
}

TEST(ParseJson, LastDuplicateMemberWins) { EXPECT_EQ(parsed(R"({"a":1,"a":2})")["a"], 2); }

// Integers and floating-point numbers differ in kind, so 1 is not 1.0, while 1.5 and 15e-1 are the
// same double. A null member is not a missing one: {"a":1,"b":null} and {"a":1,"c":null} have
// equal sizes, yet must differ, which a lookup that reads missing members as null would overlook.
TEST(JsonEqual, ComparesByKindAndValueAndObjectsByTheirSetOfKeys) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"1", "1", true},
      {"1", "1.0", false},
      {"-1", "-1", true},
      {"-1", "-1.0", false},
      {"1.5", "15e-1", true},
      {"18446744073709551616", "18446744073709551616", true},
      {"0", "false", false},
      {"null", "null", true},
      {"\"a\"", "\"a\"", true},
      {"\"a\"", "\"A\"", false},
      {"[1,2]", "[1,2]", true},
      {"[1,2]", "[2,1]", false},
      {"[1]", "[1,null]", false},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
      {R"({"a":1,"b":null})", R"({"a":1,"b":null})", true},
      {R"({"a":1,"b":null})", R"({"a":1})", false},
      {R"({"a":null})", "{}", false},
      {R"({"a":1,"b":null})", R"({"a":1,"c":null})", false},
      {R"({"a":[{"x":1}]})", R"({"a":[{"x":1,"y":null}]})", false},
      {R"({"a":1})", R"({"a":1,"b":0})", false},
      {R"({"a":{"x":[1]}})", R"({"a":{"x":[1.0]}})", false},
      {"{}", "[]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_equal(parsed(c.a), parsed(c.b)), c.equal) << c.a << " vs " << c.b;
    // The swapped call shows that the order of the arguments doesn't matter, for instance when
    // only one object has an extra key.
    EXPECT_EQ(json_equal(parsed(c.b), parsed(c.a)), c.equal) << c.b << " vs " << c.a;
  }
}

// The spelling decides, not the value: 2.0 and 1e0 are whole numbers but are refused, as is
// 18446744073709551616, one past the largest 64-bit value.
TEST(AsUnsigned, TakesOnlyNonNegativeIntegersWrittenAsIntegers) {
  EXPECT_EQ(as_unsigned(parsed("0")), 0u);
  EXPECT_EQ(as_unsigned(parsed("18446744073709551615")), 18446744073709551615u);
  for (const char* text : {"-3", "2.0", "1e0", "18446744073709551616", "\"5\"", "true", "null"}) {
    EXPECT_FALSE(as_unsigned(parsed(text)).has_value()) << text;
  }
}

// A null result therefore can't tell a missing member from one that holds null, or from a value
// that is no object.
TEST(MemberOrNull, ReadsMissingMembersAndNonObjectsAsNull) {
  EXPECT_EQ(member_or_null(parsed(R"({"a":2})"), "a"), 2);
  EXPECT_TRUE(member_or_null(parsed(R"({"a":2})"), "b").is_null());
  EXPECT_TRUE(member_or_null(parsed("[1]"), "a").is_null());
}

}  // namespace
}  // namespace qv::support
