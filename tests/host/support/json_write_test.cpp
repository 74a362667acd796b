// The compact writer: the text JSON.stringify would give. nlohmann's own
// compact writer escapes exactly as JSON.stringify does, so it is the
// reference for every value; the files and the answers are compared byte for
// byte by what reads them.
#include "support/json/write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/json/parse.h"

namespace qv::support {
namespace {

// nlohmann's writer; its replace handler keeps broken UTF-8 (only ever in a
// value built in code) from throwing.
std::string reference_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json parsed(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Json());
}

TEST(CompactJson, WritesMembersInByteOrderWithoutWhiteSpace) {
  const Json value = parsed(R"({ "b": 1, "a": {"é": true, "Z": null, "z": [1.5, "x"]}, "B": "" })");
  EXPECT_EQ(to_compact_json(value), R"({"B":"","a":{"Z":null,"z":[1.5,"x"],"é":true},"b":1})");
}

TEST(CompactJson, EscapesLikeJavaScript) {
  const Json value = parsed(R"(["\u0001\u001f\"\\\/\b\f\n\r\t\u2028é😀"])");
  EXPECT_EQ(to_compact_json(value), "[\"\\u0001\\u001f\\\"\\\\/\\b\\f\\n\\r\\t\xE2\x80\xA8\xC3\xA9\xF0\x9F\x98\x80\"]");
}

TEST(CompactJson, AppendsAfterWhatTheTextHolds) {
  std::string text = "head:";
  append_compact_json(parsed(R"({"a":[1,"\n"]})"), text);
  append_compact_json_string("é\"", text);
  EXPECT_EQ(text, "head:{\"a\":[1,\"\\n\"]}\"é\\\"\"");
}

TEST(CompactJson, WritesEveryKindOfValueAsTheReferenceDoes) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  const std::vector<Json> values = {
      nullptr, true, false, 0, -1, std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(), 1.5, -0.0, 1e300, 5e-324, 0.1, 100.0,
      "", "plain ascii that is longer than eight bytes", controls, "\x7F", "\"quoted\" \\back\\slash/",
      "é 王小明 😀 \u2028\u2029 mixed", std::string("nul\0inside", 10),
      // Broken UTF-8, only ever built in code: replaced as the reference replaces it.
      "\xC3", "ab\xFF" "cd", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\xAF", "long enough plain start \xC0\xAF",
      Json::object(), Json::array(), Json::array({Json::array(), Json::object(), nullptr}),
      parsed(R"({"z":{"é":[1,2.5,-3,"x\n"]},"A":{},"a":[[]],"":null})"),
      Json::binary({1, 2, 3}),
  };
  for (const Json& value : values) {
    EXPECT_EQ(to_compact_json(value), reference_text(value)) << reference_text(value);
  }
}

// Long strings are written in slices of 64 KiB: letters, escapes and broken
// UTF-8 at and around a slice's end must come out as in one piece.
TEST(CompactJson, WritesLongStringsAsTheReferenceDoes) {
  constexpr std::size_t slice = 64 * 1024;
  const std::vector<std::string> tails = {"", "王", "😀", "\"", "\\", "\n", "\x01", "é\"", "\xE7\x8E", "\xFF", "\xF0\x9F\x98"};
  for (const std::size_t before : {slice - 3, slice - 2, slice - 1, slice, slice + 1, 2 * slice - 1, 3 * slice + 5}) {
    for (const std::string& tail : tails) {
      for (const char* fill : {"a", "王", "\""}) {
        std::string text;
        while (text.size() < before) text += fill;
        text.resize(before, 'b');  // a cut letter here is broken UTF-8 too
        text += tail + std::string(20, 'c') + tail;
        const Json value = Json::array({text, Json{{text, 1}}});
        ASSERT_EQ(to_compact_json(value), reference_text(value)) << before << " " << fill << " + " << tail;
      }
    }
  }
}

// Strings are read a word at a time, the last word ending with the string,
// and a string of fewer than eight bytes in one word: a byte that needs care
// at every place of every length up to a few words, as a value and as a
// member name, must come out as the reference writes it.
TEST(CompactJson, FindsWhatNeedsCareAtEveryPlaceOfShortStrings) {
  const std::vector<std::string> marks = {"\"", "\\", "\x01", "\x1F", "\x7F", "\xC3\xA9", "\xE7\x8E\x8B", "\xFF", "\xE7\x8E"};
  for (std::size_t length = 0; length <= 40; ++length) {
    const Json plain = std::string(length, 'a');
    ASSERT_EQ(to_compact_json(Json::array({plain, Json{{plain, 1}}})), reference_text(Json::array({plain, Json{{plain, 1}}})));
    for (std::size_t at = 0; at < length; ++at) {
      for (const std::string& mark : marks) {
        const std::string text = std::string(at, 'a') + mark + std::string(length - at - 1, 'b');
        const Json value = Json::array({text, Json{{text, "王"}}});
        ASSERT_EQ(to_compact_json(value), reference_text(value)) << length << " " << at << " " << reference_text(text);
      }
    }
  }
}

// Random documents of every kind, strings drawn from bytes that need care.
Json random_value(std::mt19937& random, int depth) {
  static const std::vector<std::string> pieces = {"a", "bcdefghij", "\"", "\\", "\n", "\x01", "\x1F", "é",
                                                  "王", "😀", "\x7F", " ", "\xE2\x80\xA8", "/"};
  const auto text = [&] {
    std::string s;
    const int n = std::uniform_int_distribution<int>(0, 12)(random);
    for (int i = 0; i < n; ++i) s += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    return s;
  };
  switch (std::uniform_int_distribution<int>(0, depth > 4 ? 5 : 7)(random)) {
    case 0: return nullptr;
    case 1: return std::uniform_int_distribution<int>(0, 1)(random) == 1;
    case 2: return std::uniform_int_distribution<std::uint64_t>()(random);
    case 3: return std::uniform_int_distribution<std::int64_t>(std::numeric_limits<std::int64_t>::min(), -1)(random);
    case 4: return std::uniform_real_distribution<double>(-1e6, 1e6)(random);
    case 5: return text();
    case 6: {
      Json array = Json::array();
      for (int n = std::uniform_int_distribution<int>(0, 5)(random); n > 0; --n) array.push_back(random_value(random, depth + 1));
      return array;
    }
    default: {
      Json object = Json::object();
      for (int n = std::uniform_int_distribution<int>(0, 5)(random); n > 0; --n) object[text()] = random_value(random, depth + 1);
      return object;
    }
  }
}

TEST(CompactJson, AgreesWithTheReferenceOnRandomDocuments) {
  std::mt19937 random(20251221);
  for (int i = 0; i < 2000; ++i) {
    const Json value = random_value(random, 0);
    ASSERT_EQ(to_compact_json(value), reference_text(value)) << "document " << i;
  }
}

}  // namespace
}  // namespace qv::support
