// Every member a helper method reads, given a value of every JSON type: each
// answer is the method's own message or its success, and a refused request
// changes neither storage area nor team.json.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper_testing.h"
#include "main/helper_methods.h"

namespace qv::app {
namespace {

using support::Json;
using testing::HelperApp;
using testing::json;
using testing::outcome;

// One value of every JSON type, and of the string and container forms that
// a method could take for something it knows.
const std::vector<std::string> values = {"null", "true", "false", "0",          "7",  "-1.5",
                                         R"("")", R"("x")", "[]",   R"(["local"])", "{}", R"({"a":1})"};

struct MemberCase {
  std::string request;                // the request, with @ where the value goes
  std::vector<std::string> outcomes;  // one per value, in the order of `values`
};

const std::string missing_area = "error Missing storage area";
const std::string invalid_area = "error Invalid storage area";
const std::string invalid_data = "error Invalid data";
const std::string missing_url = "error Missing URL";
const std::string invalid_url = "error Invalid URL";

// A storage area named by anything but a string is missing; by another string, invalid.
std::vector<std::string> area_outcomes() {
  return {missing_area, missing_area, missing_area, missing_area, missing_area, missing_area,
          invalid_area, invalid_area, missing_area, missing_area, missing_area, missing_area};
}

std::string with_value(std::string request, const std::string& value) {
  return request.replace(request.find('@'), 1, value);
}

TEST(RequestMembers, EveryTypeOfEveryMemberReadGetsTheMethodsOwnAnswer) {
  const std::vector<std::string> url_outcomes = {missing_url, missing_url, missing_url, missing_url,
                                                 missing_url, missing_url, invalid_url, invalid_url,
                                                 missing_url, missing_url, missing_url, missing_url};
  const std::vector<MemberCase> cases = {
      {R"({"method":"get","area":@})", area_outcomes()},
      {R"({"method":"set","area":@,"values":{"a":2}})", area_outcomes()},
      {R"({"method":"remove","area":@,"key":"a"})", area_outcomes()},
      {R"({"method":"clear","area":@})", area_outcomes()},
      {R"({"method":"get","area":"local","keys":@})",
       {R"(ok {"a":1,"x":2})", "ok {}", "ok {}", "ok {}", "ok {}", "ok {}", "ok {}", R"(ok {"x":2})", "ok {}", "ok {}",
        "ok {}", "ok {}"}},
      {R"({"method":"set","area":"local","values":@})",
       {invalid_data, invalid_data, invalid_data, invalid_data, invalid_data, invalid_data, invalid_data, invalid_data,
        invalid_data, invalid_data, "ok null", "ok null"}},
      // A key that is no text removes nothing and still saves.
      {R"({"method":"remove","area":"local","key":@})", std::vector<std::string>(values.size(), "ok null")},
      {R"({"method":"navigate","url":@})", url_outcomes},
      {R"({"method":"external","url":@})", url_outcomes},
  };
  for (const MemberCase& c : cases) {
    ASSERT_EQ(c.outcomes.size(), values.size()) << c.request;
    for (std::size_t i = 0; i < values.size(); ++i) {
      HelperApp app({{"team.json", R"({"a":1,"x":2})"}});
      const std::string request = with_value(c.request, values[i]);
      const std::string answer = outcome(app.local(request));
      EXPECT_EQ(answer, c.outcomes[i]) << request;
      if (answer.starts_with("error")) {
        EXPECT_EQ(app.data().local, json(R"({"a":1,"x":2})")) << request;
        EXPECT_EQ(app.data().session, Json::object()) << request;
        EXPECT_EQ(app.team_text(), R"({"a":1,"x":2})") << request;
      }
    }
  }
}

TEST(RequestMembers, MethodsThatReadNoMemberAnswerTheSameWhateverTheRequestHolds) {
  for (const char* method : {"routesGet", "catalogStatus", "flowStatus", "close", "reload", "currentTab"}) {
    HelperApp app({{"team.json", R"({"a":1})"}});
    const std::string bare = outcome(app.local(R"({"method":")" + std::string(method) + R"("})"));
    for (const std::string& value : values) {
      std::string request = R"({"method":")" + std::string(method) + "\"";
      for (const char* member : {"area", "keys", "values", "key", "url", "version", "force"}) {
        request += ",\"" + std::string(member) + "\":" + value;
      }
      request += "}";
      EXPECT_EQ(outcome(app.local(request)), bare) << request;
    }
    EXPECT_EQ(app.data().local, json(R"({"a":1})")) << method;
    EXPECT_EQ(app.team_text(), R"({"a":1})") << method;
  }
}

// The same for the official window's two reachable areas.
TEST(RequestMembers, TheOfficialWindowsSessionCallsRefuseEveryOtherTypeAlike) {
  for (const std::string& value : values) {
    HelperApp app;
    for (const std::string request : {R"({"method":"get","area":@})", R"({"method":"set","area":@,"values":{}})"}) {
      EXPECT_EQ(outcome(app.official(with_value(request, value))), "error Unauthorized operation")
          << with_value(request, value);
    }
    EXPECT_EQ(outcome(app.official(with_value(R"({"method":"get","area":"session","keys":@})", value))), "ok {}")
        << value;
    EXPECT_EQ(outcome(app.official(with_value(R"({"method":"set","area":"session","values":@})", value))),
              "error Invalid workflow update")
        << value;
    EXPECT_EQ(app.data().session, Json::object()) << value;
  }
}

}  // namespace
}  // namespace qv::app
