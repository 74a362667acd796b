/*
 * Checks how verify_flow_update turns a parsed envelope of payload and signature into a version,
 * script and sequence, or into one failure message. Table-driven tests build requests for a
 * signing tool, which can also damage an envelope on purpose, and compare the message for each
 * case. Cases with two faults fix the order of the checks: the key's text and length, the
 * envelope's size, the payload, the signature's form, the key's point, the signature itself, and
 * then the content from host version to script. Reordering the checks changes which message is
 * given, so these tests would fail even if the same envelopes were refused.
 */
#include "flow_updates/flow_document.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "update_testing.h"

namespace qv::flow_updates {
namespace {

using support::Json;
using update_testing::flow_content;
using update_testing::message_of;
using update_testing::sign_all;
using update_testing::sign_json;

std::string text(const Json& value) { return support::to_compact_json(value); }

// Starts from the valid content of flow 3 and applies the changes, where null removes the member.
// A member that is really null cannot be made this way, which is why the "script null" case writes
// its JSON out as text.
Json content_with(const Json& changes) {
  Json content = flow_content(3);
  for (const auto& [name, value] : changes.items()) {
    if (value.is_null()) {
      content.erase(name);
    } else {
      content[name] = value;
    }
  }
  return content;
}

// The count is in pieces and not in bytes: "流" takes three bytes in UTF-8, so 250,000 repeats give
// 750,000 bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct Case {
  std::string name;
  Json request;  // for the signing tool
  std::string expected;  // the message, or "" for a flow that verifies
};

// Signs every case in one run of the tool and checks each against its message.
void expect_cases(const std::vector<Case>& cases) {
  Json requests = Json::array();
  for (const Case& c : cases) requests.push_back(c.request);
  const auto envelopes = sign_all(requests);
  // Envelope i belongs to case i, so a different count would compare envelopes with the wrong
  // messages or read past the end.
  ASSERT_EQ(envelopes.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto envelope = support::parse_json(envelopes[i]);
    ASSERT_TRUE(envelope.has_value()) << cases[i].name;
    // The verifier gets the parsed value and not the text, so the envelope's own white space plays
    // no part, as the indented case shows.
    const auto verified = verify_flow_update(*envelope);
    if (cases[i].expected.empty()) {
      EXPECT_TRUE(verified.has_value()) << cases[i].name << ": " << message_of(verified);
    } else {
      EXPECT_EQ(message_of(verified), cases[i].expected) << cases[i].name;
    }
  }
}

// The content is set after copying the extra members, so a "content" given in more is overwritten.
// It is written compactly, and these bytes are what the tool signs unless a "breaks" or
// "signedContent" member says otherwise.
Json signed_content(const Json& content, const Json& more = Json::object()) {
  Json request = more;
  request["content"] = text(content);
  return request;
}

TEST(FlowVerification, AGoodFlowGivesItsVersionScriptAndSequence) {
  const Json envelope = sign_json(signed_content(flow_content(7, "2026.12.1-rc.2", "run();\n")));
  const auto flow = verify_flow_update(envelope);
  ASSERT_TRUE(flow.has_value()) << flow.error();
  EXPECT_EQ(flow->version, "2026.12.1-rc.2");
  // The script comes back with its final line break, so nothing is trimmed between payload and
  // result.
  EXPECT_EQ(flow->script, "run();\n");
  EXPECT_EQ(flow->sequence, 7u);
}

TEST(FlowVerification, EnvelopeFailuresInTheirOrder) {
  // Schema 2 would fail the host check. Paired with a broken signature, it shows that content is
  // not judged until its signature holds.
  const Json bad_content = Json{{"schema", 2}};
  // Base64 is read strictly: line breaks, missing or surplus padding and the URL-safe alphabet are
  // failures and not variants to be decoded. S + L satisfies the same curve equation as S, because
  // L is the order of the group, so a verifier has to demand the reduced form to refuse it.
  // "contentBase64" gives the payload as raw bytes, for content that is not valid text.
  expect_cases({
      {"extra envelope members are ignored", signed_content(flow_content(3), {{"extra", {{"comment", "hi"}}}}), ""},
      {"an indented envelope", signed_content(flow_content(3), {{"pretty", true}}), ""},
      {"no payload", signed_content(flow_content(3), {{"breaks", {"no-payload"}}}), "缺少流程內容"},
      {"payload a number", signed_content(flow_content(3), {{"breaks", {"payload-number"}}}), "缺少流程內容"},
      {"payload and signature missing", signed_content(flow_content(3), {{"breaks", {"no-payload", "no-signature"}}}),
       "缺少流程內容"},
      // Payload bytes chosen to encode with "+" and "/".
      {"URL-safe payload with a genuine signature", {{"contentBase64", "+/+/"}, {"breaks", {"payload-url-safe"}}},
       "流程編碼錯誤"},
      {"line break inside the payload", signed_content(flow_content(3), {{"breaks", {"payload-line-break"}}}),
       "流程編碼錯誤"},
      {"line break after the payload",
       signed_content(flow_content(3), {{"breaks", {"payload-trailing-line-break"}}}), "流程編碼錯誤"},
      {"unpadded payload", {{"content", "{}"}, {"breaks", {"payload-unpadded"}}}, "流程編碼錯誤"},
      {"surplus padding", signed_content(flow_content(3), {{"breaks", {"payload-surplus-padding"}}}),
       "流程編碼錯誤"},
      {"bad payload is told before a missing signature",
       signed_content(flow_content(3), {{"breaks", {"payload-line-break", "no-signature"}}}), "流程編碼錯誤"},
      {"no signature", signed_content(flow_content(3), {{"breaks", {"no-signature"}}}), "缺少流程簽章"},
      {"signature a number", signed_content(flow_content(3), {{"breaks", {"signature-number"}}}), "缺少流程簽章"},
      {"line break inside the signature", signed_content(flow_content(3), {{"breaks", {"signature-line-break"}}}),
       "流程簽章編碼錯誤"},
      {"line break after the signature",
       signed_content(flow_content(3), {{"breaks", {"signature-trailing-line-break"}}}), "流程簽章編碼錯誤"},
      {"URL-safe signature", signed_content(flow_content(3), {{"breaks", {"signature-url-safe"}}}),
       "流程簽章編碼錯誤"},
      {"63-byte signature", signed_content(flow_content(3), {{"breaks", {"signature-63-bytes"}}}), "流程簽章錯誤"},
      {"65-byte signature", signed_content(flow_content(3), {{"breaks", {"signature-65-bytes"}}}), "流程簽章錯誤"},
      {"signed with another key", signed_content(flow_content(3), {{"key", "other"}}), "流程簽章驗證失敗"},
      {"S replaced by S + L", signed_content(flow_content(3), {{"breaks", {"signature-s-plus-l"}}}),
       "流程簽章驗證失敗"},
      {"one bit of R flipped", signed_content(flow_content(3), {{"breaks", {"signature-flipped-bit"}}}),
       "流程簽章驗證失敗"},
      {"signature over another valid flow",
       signed_content(flow_content(3), {{"signedContent", text(flow_content(4))}}), "流程簽章驗證失敗"},
      {"a broken signature is told before bad content",
       signed_content(bad_content, {{"breaks", {"signature-flipped-bit"}}}), "流程簽章驗證失敗"},
      {"payload not JSON", {{"content", "console.log(1)"}}, "流程內容格式錯誤"},
      {"a second JSON value after the first", {{"content", text(flow_content(3)) + " {}"}}, "流程內容格式錯誤"},
      {"payload not UTF-8", {{"contentBase64", "eyJhIjoi/yJ9"}}, "流程內容格式錯誤"},  // {"a":"\xff"}
      {"payload with a byte-order mark", {{"contentBase64", "77u/e30="}}, "流程內容格式錯誤"},
      {"trailing white space after the content", {{"content", text(flow_content(3)) + " \r\n\t\n"}}, ""},
  });
}

TEST(FlowVerification, EnvelopesThatAreNoObjectLackThePayload) {
  // The array and the plain string both hold the text "payload" without having such a member.
  // Looking up a member in a value that is no object must end in the message and not in an
  // exception.
  for (const Json& envelope : {Json(nullptr), Json::array({"payload"}), Json("payload"), Json(5), Json::object()}) {
    EXPECT_EQ(message_of(verify_flow_update(envelope)), "缺少流程內容") << envelope;
  }
}

TEST(FlowVerification, ContentRulesInTheirOrder) {
  const std::string max_script(max_flow_script_bytes, 'a');
  // 750,000 / 3 = 250,000 characters fill the limit exactly. One more makes 750,003 bytes, which
  // is refused although the character count is far below 750,000, so the limit counts bytes.
  const std::string cjk_script = repeat("流", max_flow_script_bytes / 3);
  // Eight bytes repeated eight times give 64, the longest name allowed. The piece mixes digits, a
  // dot, a dash and letters of both cases, so the length case covers the permitted characters as
  // well.
  const std::string name_64 = repeat("2026.-Ab", 8);
  // The rules apply in the order host, sequence, version, script. Numbers must be written as
  // integers: 1.0 is no schema 1 and 1e0 no sequence 1. 2^64 is written out as text because no
  // 64-bit integer holds it, while 2^64 - 1 still passes. The script with U+0000 gives its length
  // of 14 (6 + 1 + 7), since a string built from the bare literal would end at the zero byte.
  expect_cases({
      {"hostApi 2", signed_content(content_with({{"hostApi", 2}})), "此流程需要更新桌面程式"},
      {"schema 1.0", signed_content(content_with({{"schema", 1.0}})), "此流程需要更新桌面程式"},
      {"schema as text", signed_content(content_with({{"schema", "1"}})), "此流程需要更新桌面程式"},
      {"schema missing", signed_content(content_with({{"schema", nullptr}})), "此流程需要更新桌面程式"},
      {"content an array", {{"content", "[1,2]"}}, "此流程需要更新桌面程式"},
      {"a newer host also with a bad sequence", signed_content(content_with({{"hostApi", 2}, {"sequence", 0}})),
       "此流程需要更新桌面程式"},
      {"sequence 0", signed_content(content_with({{"sequence", 0}})), "流程版本序號錯誤"},
      {"sequence -3", signed_content(content_with({{"sequence", -3}})), "流程版本序號錯誤"},
      {"sequence 2.5", signed_content(content_with({{"sequence", 2.5}})), "流程版本序號錯誤"},
      {"sequence as text", signed_content(content_with({{"sequence", "5"}})), "流程版本序號錯誤"},
      {"sequence missing", signed_content(content_with({{"sequence", nullptr}})), "流程版本序號錯誤"},
      {"sequence 2^64", {{"content", R"({"schema":1,"hostApi":1,"sequence":18446744073709551616,"version":"a","script":"b"})"}},
       "流程版本序號錯誤"},
      {"sequence 1e0", {{"content", R"({"schema":1,"hostApi":1,"sequence":1e0,"version":"a","script":"b"})"}},
       "流程版本序號錯誤"},
      {"sequence 2^64 - 1", signed_content(content_with({{"sequence", std::numeric_limits<std::uint64_t>::max()}})), ""},
      {"bad sequence is told before a bad version", signed_content(content_with({{"sequence", 0}, {"version", ""}})),
       "流程版本序號錯誤"},
      {"version empty", signed_content(content_with({{"version", ""}})), "流程版本名稱錯誤"},
      {"version of 65 bytes", signed_content(content_with({{"version", name_64 + "1"}})), "流程版本名稱錯誤"},
      {"version with a space", signed_content(content_with({{"version", "2026 1"}})), "流程版本名稱錯誤"},
      {"version with an underscore", signed_content(content_with({{"version", "2026_1"}})), "流程版本名稱錯誤"},
      {"version not ASCII", signed_content(content_with({{"version", "版本1"}})), "流程版本名稱錯誤"},
      {"version a number", signed_content(content_with({{"version", 2026}})), "流程版本名稱錯誤"},
      {"version missing", signed_content(content_with({{"version", nullptr}})), "流程版本名稱錯誤"},
      {"version of 64 bytes", signed_content(content_with({{"version", name_64}})), ""},
      {"bad version is told before a bad script", signed_content(content_with({{"version", ""}, {"script", ""}})),
       "流程版本名稱錯誤"},
      {"script empty", signed_content(content_with({{"script", ""}})), "流程程式大小錯誤"},
      {"script a number", signed_content(content_with({{"script", 5}})), "流程程式大小錯誤"},
      {"script an array", signed_content(content_with({{"script", {"a"}}})), "流程程式大小錯誤"},
      {"script null", {{"content", R"({"schema":1,"hostApi":1,"sequence":3,"version":"a","script":null})"}},
       "流程程式大小錯誤"},
      {"script holding U+0000", signed_content(content_with({{"script", std::string("run();\0rest();", 14)}})),
       "流程程式大小錯誤"},
      {"script of 750,000 bytes", signed_content(content_with({{"script", max_script}})), ""},
      {"script of 750,001 bytes", signed_content(content_with({{"script", max_script + "a"}})), "流程程式大小錯誤"},
      {"250,000 three-byte characters", signed_content(content_with({{"script", cjk_script}})), ""},
      {"250,001 three-byte characters", signed_content(content_with({{"script", cjk_script + "流"}})),
       "流程程式大小錯誤"},
      {"extra content members are ignored", signed_content(content_with({{"notes", {{"a", 1}}}})), ""},
  });
}

TEST(FlowVerification, TheKeyIsCheckedFirstAndItsPointAfterTheSignatureForm) {
  const std::vector<std::string> envelopes = sign_all(Json::array({
      signed_content(flow_content(3)),
      signed_content(flow_content(3), {{"breaks", {"payload-line-break"}}}),
  }));
  ASSERT_EQ(envelopes.size(), 2u);
  // Both envelopes come straight from the signing tool, so they are dereferenced unchecked. The
  // break in the second sits inside its payload string and leaves the envelope valid JSON.
  const Json good = *support::parse_json(envelopes[0]);
  const Json bad_payload = *support::parse_json(envelopes[1]);
  const std::string test_key = "oB7O/tsOJHophHSN90sq8jV+XXnRnqqDNWLq7tbv93k=";
  // The payload alone is as long as the limit, so the member name, quotes and braces push the
  // compact form over it.
  const Json oversized = Json{{"payload", std::string(max_flow_envelope_bytes, 'A')}};

  struct KeyCase {
    std::string key;
    Json envelope;
    std::string expected;
  };
  // The key arrives as text, so white space at its ends is trimmed, while a line break in its
  // middle is an encoding failure. Pairing a bad key with a null or oversized envelope shows that
  // encoding and length are checked before the envelope. Whether the key is a usable curve point
  // comes later: with a bad payload as well, the payload's message wins.
  const std::vector<KeyCase> cases = {
      {test_key + "\n", good, ""},
      {test_key, good, ""},
      // Trimming takes every Unicode White_Space character, U+3000 included.
      {"\xE3\x80\x80 " + test_key + "\r\n", good, ""},
      {"not base64!\n", good, "流程公鑰編碼錯誤"},
      {test_key.substr(0, 20) + "\n" + test_key.substr(20), good, "流程公鑰編碼錯誤"},
      {"not base64!\n", Json(nullptr), "流程公鑰編碼錯誤"},
      {"not base64!\n", oversized, "流程公鑰編碼錯誤"},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\n", good, "流程公鑰長度錯誤"},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n", oversized, "流程公鑰長度錯誤"},
      // y = 1 with the sign bit set (x would be 0, and "negative"), and y = p.
      {"AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=\n", good, "流程公鑰錯誤"},
      {"7f///////////////////////////////////////38=\n", good, "流程公鑰錯誤"},
      {"AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=\n", bad_payload, "流程編碼錯誤"},
  };
  for (const KeyCase& c : cases) {
    // Passing the key in lets these cases replace it, while the other tests verify through the
    // overall entry point without naming a key.
    const auto verified = verify_flow_update_with_key(c.envelope, c.key);
    if (c.expected.empty()) {
      EXPECT_TRUE(verified.has_value()) << c.key << ": " << message_of(verified);
    } else {
      EXPECT_EQ(message_of(verified), c.expected) << c.key;
    }
  }
}

// A valid envelope grown by an ignored member until its compact form has
// exactly `size` bytes. The filler mixes characters that the writer escapes
// and three-byte ones, so the size must be counted as the writer writes.
Json envelope_of_compact_size(const Json& envelope, std::size_t size) {
  Json grown = envelope;
  grown["filler"] = repeat("\"\x01\n\\流x", 1000);
  // Measured on the written form, where a quote or a control character takes more bytes than it
  // has in memory. Counting the string's own length would come out too small.
  const std::size_t base = text(grown).size();
  EXPECT_LT(base, size);
  // Each added "x" is written as one unescaped byte, so size - base of them close the gap exactly.
  // This needs base to be below size, which the line above expects.
  grown["filler"] = grown["filler"].get<std::string>() + std::string(size - base, 'x');
  EXPECT_EQ(text(grown).size(), size);
  return grown;
}

TEST(FlowVerification, TheSizeLimitIsOnTheCompactFormBeforeAnythingElse) {
  const Json envelope = sign_json(signed_content(flow_content(3)));
  // The signature covers the payload and not the envelope, so the filler leaves it valid and size
  // alone decides. Exactly the limit passes, and one byte more fails.
  EXPECT_TRUE(verify_flow_update(envelope_of_compact_size(envelope, max_flow_envelope_bytes)).has_value());
  EXPECT_EQ(message_of(verify_flow_update(envelope_of_compact_size(envelope, max_flow_envelope_bytes + 1))),
            "流程更新檔過大");
  // An envelope that is no object is still measured first.
  EXPECT_EQ(message_of(verify_flow_update(Json::array({std::string(max_flow_envelope_bytes, 'a')}))),
            "流程更新檔過大");
}

TEST(FlowVerification, AValueNestedDeeperThanTheReaderTakesIsAFormatFailure) {
  Json deep = sign_json(signed_content(flow_content(3)));
  Json* inner = &deep["nested"];
  // Each step turns a null into an object with the member "a" and moves into it. Together with the
  // envelope itself this makes max_json_depth + 1 nested objects. The value is built in memory
  // because the reader would refuse it as text.
  for (std::size_t depth = 0; depth < support::max_json_depth; ++depth) inner = &(*inner)["a"];
  *inner = 1;
  // The payload and signature are untouched, so the depth alone causes the failure, and it must
  // come back as a message and not as an exception or a stack overflow.
  EXPECT_EQ(message_of(verify_flow_update(deep)), "流程更新格式錯誤");
}

TEST(FlowVersionName, AllowsLettersDigitsDotsAndDashesUpTo64Bytes) {
  // The limit falls between 64 and 65 bytes, and no rule asks for a digit or forbids a leading
  // dot, so "-" is a valid name. Letters means ASCII letters: the accented one is refused. The
  // JSON type counts too, so the number 2026 and an array holding a valid name both fail.
  const std::vector<std::pair<Json, bool>> cases = {
      {"2026.11.12.1", true}, {"a", true}, {"-", true}, {".begins.and.ends.", true}, {"RC-1", true},
      {repeat("a", 64), true}, {repeat("a", 65), false}, {"", false}, {"2026 1", false}, {"2026_1", false},
      {"2026/1", false}, {"版本", false}, {"caf\xC3\xA9", false}, {"tab\t", false}, {Json(2026), false},
      {Json(nullptr), false}, {Json::array({"1"}), false}};
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_flow_version(name), valid) << name;
}

}  // namespace
}  // namespace qv::flow_updates
