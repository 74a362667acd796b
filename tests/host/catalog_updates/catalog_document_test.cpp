/*
 * Tests the verifier of catalog updates: the envelope and its signature, the key, the document's
 * own members and its route templates. The rule tables take a good document with two templates,
 * apply one or two changes, have the result signed and compare the verifier's message with the
 * expected text. A case that breaks two rules at once pins down which is reported, so the order of
 * the checks is under test as well as the checks themselves.
 */
#include "catalog_updates/catalog_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "update_testing.h"

namespace qv::catalog_updates {
namespace {

using support::Json;
using update_testing::catalog_content;
using update_testing::message_of;
using update_testing::route_template;

std::string text(const Json& value) { return support::to_compact_json(value); }

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Sequence 4, with the ids "first" and "second". The first template stays valid in the tables, so
// giving the other one the id "first" is all it takes to make a repeated id.
Json base_document() { return catalog_content(4, Json::array({route_template("first"), route_template("second")})); }

// A change to the base document; the second template is the one changed
// unless the change says otherwise.
using Change = std::function<void(Json&)>;
// The lambda holds copies, because it runs after the arguments are gone. Assigning through `[]`
// also adds a member that wasn't there, which is how the unknown members get in.
Change second(const std::string& member, const Json& value) {
  return [=](Json& document) { document["routes"][1][member] = value; };
}
Change without(const std::string& member) {
  return [=](Json& document) { document["routes"][1].erase(member); };
}
Change top(const std::string& member, const Json& value) {
  return [=](Json& document) { document[member] = value; };
}
// Sets the day count and a plan of that length together, so that a case reaches the limit on days
// or the spot rules and doesn't fail because the two differ.
Change days_of(std::size_t days, const Json& spots = Json::array({"雪山登山口"})) {
  return [=](Json& document) {
    Json plan = Json::array();
    for (std::size_t i = 0; i < days; ++i) plan.push_back({{"spots", spots}});
    document["routes"][1]["numOfDays"] = days;
    document["routes"][1]["plan"] = plan;
  };
}
// Runs `b` on what `a` left, so `b` wins if both set the same member.
Change both(Change a, Change b) {
  return [=](Json& document) {
    a(document);
    b(document);
  };
}

struct Case {
  std::string name;
  Json request;          // for the signing tool
  std::string expected;  // "" for a catalog that passes
};

// The request carries the document as compact text, not as nested JSON. The same form can
// therefore hold content that is no document at all, such as "routes: []".
Case document_case(std::string name, const Change& change, std::string expected) {
  Json document = base_document();
  change(document);
  return {std::move(name), {{"content", text(document)}}, std::move(expected)};
}

// Signs the whole table in one call and matches envelopes to cases by position, so the sizes are
// asserted before indexing. The loop uses EXPECT and prints the name, so one wrong message doesn't
// hide the cases after it.
void expect_cases(const std::vector<Case>& cases) {
  Json requests = Json::array();
  for (const Case& c : cases) requests.push_back(c.request);
  const auto envelopes = update_testing::sign_all(requests);
  ASSERT_EQ(envelopes.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto verified = verify_catalog_update(envelopes[i]);
    EXPECT_EQ(message_of(verified), cases[i].expected.empty() ? "(passed)" : cases[i].expected) << cases[i].name;
  }
}

// Unknown members at the top level and inside a day must come back unchanged, and indented content
// must pass as well as compact. Comparing whole documents shows that nothing was dropped.
TEST(CatalogVerification, AGoodCatalogGivesTheWholeDocument) {
  Json document = base_document();
  document["publishedBy"] = "maker";
  document["routes"][0]["plan"][0]["hint"] = "kept";
  const auto verified = verify_catalog_update(update_testing::sign({{"content", document.dump(2)}, {"pretty", true}}));
  ASSERT_TRUE(verified.has_value()) << verified.error();
  EXPECT_EQ(*verified, document);
}

TEST(CatalogVerification, TextAndEnvelopeFailuresInTheirOrder) {
  const std::string good = update_testing::sign({{"content", text(base_document())}});
  // Trailing spaces are allowed, so padding can hit the limit exactly: max_catalog_bytes passes,
  // one byte more doesn't. The oversized run of "{" is no JSON either but expects the size
  // message, so size comes before parsing. The last text has bad base64 and no signature, and
  // expects the encoding message: the payload is decoded before a missing signature is reported.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {good + std::string(max_catalog_bytes - good.size(), ' '), ""},
      {good + std::string(max_catalog_bytes - good.size() + 1, ' '), "行程清單過大"},
      {std::string(max_catalog_bytes + 1, '{'), "行程清單過大"},
      {"", "行程更新格式錯誤"},
      {"{\"payload\":\"\xff\"}", "行程更新格式錯誤"},
      {good + "{}", "行程更新格式錯誤"},
      {"\xEF\xBB\xBF" + good, "行程更新格式錯誤"},
      {"[" + good + "]", "缺少行程內容"},
      {"\"payload\"", "缺少行程內容"},
      {R"({"payload":null,"signature":"AAAA"})", "缺少行程內容"},
      {R"({"payload":"not base64"})", "行程編碼錯誤"},
  };
  // Some of these texts are as long as the size limit, so a failure prints just the first 60
  // bytes.
  for (const auto& [catalog_text, expected] : texts) {
    EXPECT_EQ(message_of(verify_catalog_update(catalog_text)), expected.empty() ? "(passed)" : expected)
        << catalog_text.substr(0, 60);
  }

  const Json content = {{"content", text(base_document())}};
  // Lays `more` over a copy of the good request, so a case differs from it only in the members it
  // names.
  const auto with = [&](const Json& more) {
    Json request = content;
    request.update(more);
    return request;
  };
  // A signature of the wrong form or length expects one message, and one that doesn't match
  // expects another; S + L belongs to the second group. The last two cases have a good signature
  // and fail on their content: the first can't be parsed, the second is JSON of another kind.
  expect_cases({
      {"an envelope with extra members", with({{"extra", {{"comment", "x"}}}}), ""},
      {"no signature", with({{"breaks", {"no-signature"}}}), "缺少行程簽章"},
      {"a signature that is no string", with({{"breaks", {"signature-number"}}}), "缺少行程簽章"},
      {"a signature with a line break", with({{"breaks", {"signature-line-break"}}}), "行程簽章錯誤"},
      {"a 63-byte signature", with({{"breaks", {"signature-63-bytes"}}}), "行程簽章錯誤"},
      {"a 65-byte signature", with({{"breaks", {"signature-65-bytes"}}}), "行程簽章錯誤"},
      {"signed with another key", with({{"key", "other"}}), "行程簽章驗證失敗"},
      {"S + L", with({{"breaks", {"signature-s-plus-l"}}}), "行程簽章驗證失敗"},
      {"signed over other content", with({{"signedContent", text(catalog_content(5, Json::array()))}}),
       "行程簽章驗證失敗"},
      {"content that is not JSON", {{"content", "routes: []"}}, "行程內容格式錯誤"},
      {"a signed flow document", {{"content", text(update_testing::flow_content(9))}}, "行程更新不相容"},
  });
}

TEST(CatalogVerification, TheKeyIsCheckedFirstAndItsPointAfterTheSignatureForm) {
  const std::string good = update_testing::sign({{"content", text(base_document())}});
  const std::string broken_payload =
      update_testing::sign({{"content", text(base_document())}, {"breaks", {"payload-line-break"}}});
  const std::string oversized(max_catalog_bytes + 1, ' ');
  const std::string not_a_point = "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=\n";
  // A space before the key and a line break after it are accepted.
  EXPECT_TRUE(verify_catalog_update_with_key(good, " oB7O/tsOJHophHSN90sq8jV+XXnRnqqDNWLq7tbv93k=\n").has_value());
  // The text is too large as well, but the key's message is expected, so a key that can't be
  // decoded is reported before the size.
  EXPECT_EQ(message_of(verify_catalog_update_with_key(oversized, "not base64\n")), "行程公鑰錯誤");
  EXPECT_EQ(message_of(verify_catalog_update_with_key(oversized, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\n")),
            "行程公鑰錯誤");
  EXPECT_EQ(message_of(verify_catalog_update_with_key(good, not_a_point)), "行程公鑰錯誤");
  // This key gets past the first check and fails a later one. With a good envelope the key is
  // reported, as above; here the broken payload is found before it.
  EXPECT_EQ(message_of(verify_catalog_update_with_key(broken_payload, not_a_point)), "行程編碼錯誤");
}

TEST(CatalogVerification, DocumentRulesInTheirOrder) {
  Json two_hundred = Json::array();
  // The ids differ, since a repeated id would break another rule and spoil the case of 200 routes
  // that must pass.
  for (int i = 0; i < 200; ++i) two_hundred.push_back(route_template("route-" + std::to_string(i)));
  Json too_many = two_hundred;
  too_many.push_back(route_template("one-more"));
  // The number's type counts: 1.0 is refused as a schema although it equals 1. A sequence of 0 is
  // refused, while 2^64 - 1, the largest unsigned 64-bit value, passes. The document with both a
  // wrong hostApi and no routes shows that compatibility is checked before the routes. Extra
  // members are fine at this level, but not in a template.
  expect_cases({
      document_case("schema 2", top("schema", 2), "行程更新不相容"),
      document_case("schema 1.0", top("schema", 1.0), "行程更新不相容"),
      document_case("schema as text", top("schema", "1"), "行程更新不相容"),
      document_case("another kind", top("kind", "flows"), "行程更新不相容"),
      document_case("hostApi 2", top("hostApi", 2), "行程更新不相容"),
      document_case("sequence 0", top("sequence", 0), "行程更新不相容"),
      document_case("sequence -1", top("sequence", -1), "行程更新不相容"),
      document_case("sequence 1.5", top("sequence", 1.5), "行程更新不相容"),
      document_case("sequence 2^64 - 1", top("sequence", std::numeric_limits<std::uint64_t>::max()), ""),
      {"content an array", {{"content", "[1]"}}, "行程更新不相容"},
      document_case("an incompatible document with no routes", both(top("hostApi", 2), top("routes", nullptr)),
                    "行程更新不相容"),
      document_case("no routes", top("routes", nullptr), "行程數量錯誤"),
      document_case("routes empty", top("routes", Json::array()), "行程數量錯誤"),
      document_case("routes an object", top("routes", {{"a", route_template()}}), "行程數量錯誤"),
      document_case("200 routes", top("routes", two_hundred), ""),
      document_case("201 routes", top("routes", too_many), "行程數量錯誤"),
      document_case("extra top-level members", top("note", {1, 2}), ""),
  });
}

TEST(CatalogVerification, TemplateRulesInTheirOrder) {
  // "山" takes three bytes in UTF-8, so 100 of them make 300 bytes and one more makes 303: the
  // limit counts bytes, not characters.
  const std::string id_300 = repeat("山", 100);
  // The table goes from the required fields to repeated ids, offices, number of days, plan length,
  // spots, unknown members and last the optional texts. Names with "before" break two rules and
  // expect the earlier one's message. Ids and offices are compared exactly, so a trailing space
  // makes another value. Plan arrays written out here have two days, to agree with the template's
  // numOfDays. Blank text fails as an id, label or spot, but passes as a destination or notice.
  expect_cases({
      document_case("an id of 300 bytes", second("id", id_300), ""),
      document_case("an id of 303 bytes", second("id", id_300 + "山"), "行程欄位錯誤"),
      document_case("an id of ideographic spaces", second("id", "\xE3\x80\x80\xE3\x80\x80"), "行程欄位錯誤"),
      document_case("a blank label", second("label", " \xC2\xA0\t"), "行程欄位錯誤"),
      document_case("no route", without("route"), "行程欄位錯誤"),
      document_case("org a number", second("org", 1), "行程欄位錯誤"),
      document_case("a template that is no object", [](Json& d) { d["routes"][1] = "route"; }, "行程欄位錯誤"),
      document_case("a field error before a repeated id", both(second("id", "first"), second("label", "")),
                    "行程欄位錯誤"),
      document_case("a repeated id", second("id", "first"), "行程代碼重複"),
      document_case("an id with a trailing space is another id", second("id", "first "), ""),
      document_case("a repeated id before an unknown office", both(second("id", "first"), second("org", "x")),
                    "行程代碼重複"),
      document_case("an office with a trailing space", second("org", "雪霸國家公園管理處 "), "此行程需要新版 App"),
      document_case("an unknown office before bad days", both(second("org", "陽明山國家公園管理處"),
                                                            second("numOfDays", 0)),
                    "此行程需要新版 App"),
      document_case("the Taroko office", second("org", "太魯閣國家公園管理處"), ""),
      document_case("the Yushan office", second("org", "玉山國家公園管理處"), ""),
      document_case("0 days", second("numOfDays", 0), "行程天數錯誤"),
      document_case("31 days", days_of(31), "行程天數錯誤"),
      document_case("2.0 days", second("numOfDays", 2.0), "行程天數錯誤"),
      document_case("days as text", second("numOfDays", "2"), "行程天數錯誤"),
      document_case("30 days", days_of(30), ""),
      document_case("a plan one day short", second("numOfDays", 3), "行程天數不符"),
      document_case("a plan that is no array", second("plan", {{"spots", {"a"}}}), "行程天數不符"),
      document_case("a day without spots", second("plan", {{{"spot", {"a"}}}, {{"spots", {"a"}}}}), "行程地點錯誤"),
      document_case("a day that is no object", second("plan", {"a", {{"spots", {"a"}}}}), "行程地點錯誤"),
      document_case("no spots", days_of(2, Json::array()), "行程地點錯誤"),
      document_case("50 spots", days_of(2, Json(std::vector<std::string>(50, "排雲山莊"))), ""),
      document_case("51 spots", days_of(2, Json(std::vector<std::string>(51, "排雲山莊"))), "行程地點錯誤"),
      document_case("a spot that is a number", days_of(2, {"排雲山莊", 3}), "行程地點錯誤"),
      document_case("a blank spot", days_of(2, {"排雲山莊", "\xE3\x80\x80"}), "行程地點錯誤"),
      document_case("a spot of 300 bytes", days_of(2, {id_300}), ""),
      document_case("a spot of 303 bytes", days_of(2, {id_300 + "山"}), "行程地點錯誤"),
      document_case("extra members in a day", second("plan", {{{"spots", {"a"}}, {"hint", 1}}, {{"spots", {"b"}}}}),
                    ""),
      document_case("a bad spot before an unknown member", both(days_of(2, {""}), second("extra", 1)),
                    "行程地點錯誤"),
      document_case("an unknown member", second("extra", "x"), "未知行程欄位"),
      document_case("an unknown member that is null", second("comment", nullptr), "未知行程欄位"),
      document_case("a known name in another case", second("Notice", "x"), "未知行程欄位"),
      document_case("an unknown member before a bad notice", both(second("extra", 1), second("notice", 5)),
                    "未知行程欄位"),
      document_case("a destination of 1,000 bytes", second("destination", std::string(1000, 'd')), ""),
      document_case("a destination of 1,001 bytes", second("destination", std::string(1001, 'd')), "行程說明錯誤"),
      document_case("a destination that is a number", second("destination", 1), "行程說明錯誤"),
      document_case("a notice of 1,001 bytes", second("notice", std::string(1001, 'n')), "行程說明錯誤"),
      document_case("a notice that is an array", second("notice", {"n"}), "行程說明錯誤"),
      document_case("null and empty texts", both(second("destination", nullptr), second("notice", "")), ""),
      document_case("blank texts", both(second("destination", " "), second("notice", "\xE3\x80\x80")), ""),
  });
}

}  // namespace
}  // namespace qv::catalog_updates
