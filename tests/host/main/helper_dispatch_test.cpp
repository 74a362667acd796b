// The dispatch of the helper command: which caller reaches which method, the
// protocol errors, the answers' form, and stores whose lock was poisoned.
#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_updates/route_catalog.h"
#include "flow_updates/flow_store.h"
#include "helper_testing.h"
#include "main/helper_command.h"
#include "main/helper_methods.h"
#include "quorvel/settings.h"
#include "shell/app_core.h"

namespace qv::app {
namespace {

using testing::HelperApp;
using testing::json;
using testing::answered_within;
using testing::outcome;

// One call and its answer as outcome writes it: ok and the JSON text of the value, or error and
// the message.
struct DispatchCase {
  std::string request;
  std::string expected;
};

// The members stand in key order, because the answers are compared as text.
const std::string flow_status_at_start =
    R"(ok {"bundled":true,"message":"開始填表前會自動檢查流程更新","paused":false,"version":"2026.11.12.1"})";
const std::string catalog_status_at_start = R"(ok {"bundled":true,"message":"使用已儲存的行程清單","sequence":0})";

TEST(HelperDispatch, TheOfficialWindowReachesItsTabIdAndTheSessionAreaAlone) {
  HelperApp app;
  // The run is marked as not active, which makes the set row below fail in the workflow rules and
  // not at the caller check.
  app.change([](Data& data) { data.session = json(R"({"rozadoFormFiller":{"active":false},"x":1})"); });
  // For get and set the area must be exactly the text session: a missing area, Session with a
  // capital and an array that holds the text are refused. An unknown method gets the same answer
  // as a known but forbidden one, so the answer does not tell which names exist.
  const std::vector<DispatchCase> cases = {
      {R"({"method":"currentTab"})", R"(ok {"id":1})"},
      {R"({"method":"currentTab","area":"local"})", R"(ok {"id":1})"},
      {R"({"method":"get","area":"session","keys":"x"})", R"(ok {"x":1})"},
      // Its writes reach the workflow rules, which refuse writing to an ended run.
      {R"({"method":"set","area":"session","values":{"x":2}})", "error Invalid workflow update"},
      {R"({"method":"get","area":"local"})", "error Unauthorized operation"},
      {R"({"method":"set","area":"local","values":{"x":2}})", "error Unauthorized operation"},
      {R"({"method":"get"})", "error Unauthorized operation"},
      {R"({"method":"get","area":"Session"})", "error Unauthorized operation"},
      {R"({"method":"get","area":["session"]})", "error Unauthorized operation"},
      {R"({"method":"remove","area":"session","key":"x"})", "error Unauthorized operation"},
      {R"({"method":"clear","area":"session"})", "error Unauthorized operation"},
      {R"({"method":"GET","area":"session"})", "error Unauthorized operation"},
      {R"({"method":""})", "error Unauthorized operation"},
      {R"({"method":"noSuchMethod"})", "error Unauthorized operation"},
      {R"({"area":"session"})", "error Unauthorized operation"},
      {R"({"method":5})", "error Unauthorized operation"},
      {R"("get")", "error Unauthorized operation"},
      {R"(["get"])", "error Unauthorized operation"},
      {"null", "error Unauthorized operation"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(app.official(c.request)), c.expected) << c.request;
  // Goes over the method table itself, so a method added later is tried here without a change to
  // the test. The area is session in each request, to show that a right area does not open a
  // forbidden method.
  for (const auto& method : helper_methods()) {
    if (method.name == "currentTab" || method.name == "get" || method.name == "set") continue;
    const std::string request = R"({"area":"session","method":")" + std::string(method.name) + R"("})";
    EXPECT_EQ(outcome(app.official(request)), "error Unauthorized operation") << request;
  }
  // Nothing of that reached the session.
  EXPECT_EQ(app.data().session, json(R"({"rozadoFormFiller":{"active":false},"x":1})"));
}

TEST(HelperDispatch, ALocalPageReachesEveryMethodButTheTabIdByExactName) {
  HelperApp app;
  const std::vector<DispatchCase> cases = {
      {R"({"method":"set","area":"local","values":{"b":1,"a":[true,null]}})", "ok null"},
      {R"({"method":"get","area":"local"})", R"(ok {"a":[true,null],"b":1})"},
      {R"({"method":"remove","area":"local","key":"b"})", "ok null"},
      {R"({"method":"clear","area":"session"})", "ok null"},
      {R"({"method":"flowStatus"})", flow_status_at_start},
      {R"({"method":"catalogStatus"})", catalog_status_at_start},
      {R"({"method":"currentTab"})", "error Unknown operation"},
      {R"({"method":"GET","area":"local"})", "error Unknown operation"},
      {R"({"method":"Get","area":"local"})", "error Unknown operation"},
      {R"({"method":"get ","area":"local"})", "error Unknown operation"},
      {R"({"method":"get\u0000","area":"local"})", "error Unknown operation"},
      {R"({"method":""})", "error Unknown operation"},
      {R"({"method":null})", "error Unknown operation"},
      {R"({"area":"local"})", "error Unknown operation"},
      {R"("get")", "error Unknown operation"},
      {R"(["get"])", "error Unknown operation"},
      {"null", "error Unknown operation"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(app.local(c.request)), c.expected) << c.request;

  const auto routes = app.local(R"({"method":"routesGet"})");
  ASSERT_TRUE(routes) << routes.error();
  EXPECT_EQ(testing::value_of(*routes), json(catalog_updates::BUILTIN_CATALOG));

  // The run and update methods, each reached with a request that needs no
  // window and no network: their own first answers, never "Unknown operation".
  const std::vector<DispatchCase> reached = {
      {R"({"method":"navigate"})", "error Missing URL"},
      {R"({"method":"external","url":7})", "error Missing URL"},
      {R"({"method":"close"})", "ok null"},
      {R"({"method":"reload"})", "ok null"},
  };
  for (const auto& c : reached) EXPECT_EQ(outcome(app.local(c.request)), c.expected) << c.request;
  const auto no_updater = app.local(R"({"method":"appCheck"})");
  ASSERT_FALSE(no_updater);
  EXPECT_NE(no_updater.error(), "Unknown operation");
  // With a run reserved, the methods that would start a task refuse first.
  app.change([](Data& data) { data.start_pending = true; });
  const std::vector<DispatchCase> refused = {
      {R"({"method":"create"})", "error 已有填表流程進行中，請先停止"},
      {R"({"method":"catalogCheck"})", "error 請先停止填表並關閉官方視窗，再更新行程"},
      {R"({"method":"flowCheck"})", "error 請先停止填表並關閉官方視窗，再變更流程版本"},
      {R"({"method":"flowRollback"})", "error 請先停止填表並關閉官方視窗，再變更流程版本"},
      {R"({"method":"appInstall","version":"9.0.0"})", "error 請先停止填表並關閉官方視窗，再安裝更新"},
  };
  for (const auto& c : refused) EXPECT_EQ(outcome(app.local(c.request)), c.expected) << c.request;

  for (const char* name : {"create", "navigate", "close", "reload", "members", "external", "catalogCheck",
                           "flowCheck", "flowRollback", "appCheck", "appInstall"}) {
    const std::string request = R"({"method":")" + std::string(name) + R"("})";
    EXPECT_EQ(outcome(app.official(request)), "error Unauthorized operation") << name;
  }
}

TEST(HelperDispatch, KnowsExactlyTheMethodsOfTheProtocol) {
  std::vector<std::string> names;
  for (const auto& method : helper_methods()) names.emplace_back(method.name);
  // The order counts as well as the names, so adding, renaming or moving one of the 19 methods
  // means changing this list.
  EXPECT_EQ(names, (std::vector<std::string>{"get", "set", "remove", "clear", "currentTab", "create", "navigate",
                                             "close", "reload", "members", "external", "routesGet", "catalogStatus",
                                             "catalogCheck", "flowStatus", "flowCheck", "flowRollback", "appCheck",
                                             "appInstall"}));
}

TEST(HelperDispatch, AnswersObjectsWithTheirMembersInByteOrderOfTheKeys) {
  HelperApp app;
  // The keys go in unsorted at both levels. By their first bytes Z is 0x5A, a is 0x61, z is 0x7A
  // and é is 0xC3, so capitals come before small letters and é comes last.
  ASSERT_TRUE(app.local(R"({"method":"set","area":"session","values":{"é":1,"z":2,"Z":3,"a":{"y":1,"b":2}}})"));
  EXPECT_EQ(outcome(app.local(R"({"method":"get","area":"session"})")),
            R"(ok {"Z":3,"a":{"b":2,"y":1},"z":2,"é":1})");
}

TEST(HelperDispatch, AStoreWhoseLockWasPoisonedAnswersItsMessageFromThenOn) {
  HelperApp app;
  const std::string official(settings::official_host);
  HelperApp::poison(app.store());
  // All three stores are poisoned together, so the message tells which one stops a method first:
  // flowCheck answers with the storage message, not with that of the flow updater.
  HelperApp::poison(**app.app().state<flow_updates::SharedUpdater>());
  HelperApp::poison(**app.app().state<catalog_updates::SharedCatalog>());
  // The second round shows that a failed call does not clear the poison.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : std::vector<DispatchCase>{
             {R"({"method":"get","area":"local"})", "error Storage unavailable"},
             {R"({"method":"set","area":"session","values":{}})", "error Storage unavailable"},
             {R"({"method":"remove","area":"local","key":"a"})", "error Storage unavailable"},
             {R"({"method":"clear","area":"local"})", "error Storage unavailable"},
             // The area is looked at before the lock.
             {R"({"method":"get","area":"other"})", "error Invalid storage area"},
             {R"({"method":"flowStatus"})", "error Flow updater unavailable"},
             {R"({"method":"routesGet"})", "error Catalog unavailable"},
             {R"({"method":"catalogStatus"})", "error Catalog unavailable"},
             // Methods that change the run state or start a task look at Data first.
             {R"({"method":"create"})", "error Storage unavailable"},
             {R"({"method":"catalogCheck"})", "error Storage unavailable"},
             {R"({"method":"flowCheck"})", "error Storage unavailable"},
             {R"({"method":"flowRollback"})", "error Storage unavailable"},
             {R"({"method":"appInstall","version":"9.0.0"})", "error Storage unavailable"},
             {R"({"method":"navigate","url":"https://)" + official + R"(/apply_1.aspx"})", "error Storage unavailable"},
         }) {
      EXPECT_EQ(outcome(app.local(c.request)), c.expected) << c.request;
    }
    EXPECT_EQ(outcome(app.official(R"({"method":"get","area":"session"})")), "error Storage unavailable");
    // The tab id needs none of the poisoned stores, so it is still answered.
    EXPECT_EQ(outcome(app.official(R"({"method":"currentTab"})")), R"(ok {"id":1})");
  }
}

std::string upper(std::string_view text) {
  std::string out(text);
  // toupper is defined for values an unsigned char can hold; a negative char passed as it is would
  // be undefined.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

TEST(CallerKind, ComparesSchemesAndHostsAsTheUrlParserGivesThem) {
  const std::string scheme(settings::local_scheme);
  const std::string http_host(settings::local_http_host);
  const std::string official(settings::official_host);
  struct Case {
    const char* label;
    std::string url;
    CallerKind kind;
  };
  // The parser puts the scheme in small letters, and for http and https the host too, so those
  // rows match in capitals. A port does not spoil the match: 8080 is accepted for a local page,
  // and 443 is the default for https. A host with a final dot is another host, and a URL with no
  // slashes after the local scheme has no host at all. Labels are compared exactly, so a final
  // space is enough to refuse.
  for (const auto& c : std::vector<Case>{
           {"main", upper(scheme) + "://localhost/pages/popup.html", CallerKind::local},
           // The local-page scheme is no special scheme: its host keeps its case.
           {"main", scheme + "://LOCALHOST/pages/popup.html", CallerKind::untrusted},
           {"members", "HTTP://" + upper(http_host) + ":8080/pages/members.html", CallerKind::local},
           {"members", "http://" + http_host + "./pages/members.html", CallerKind::untrusted},
           {"members", scheme + ":pages/members.html", CallerKind::untrusted},
           {"official", "https://" + upper(official) + ":443/apply_1.aspx", CallerKind::official},
           {"official", "about:blank", CallerKind::untrusted},
           {"", scheme + "://localhost/pages/popup.html", CallerKind::untrusted},
           {"main ", scheme + "://localhost/pages/popup.html", CallerKind::untrusted},
       }) {
    EXPECT_EQ(caller_kind(c.label, c.url), c.kind) << c.label << " " << c.url;
  }
}

// The command as the invoke handler hands it over: the request argument is
// looked for first, then the caller is judged by its window's label and the
// page that window shows, and only then is the request dispatched.
TEST(HelperCommand, ChecksTheArgumentThenTheCallerBeforeTheDispatch) {
  HelperApp app;
  const std::string local_page = std::string(settings::local_scheme) + "://localhost/pages/popup.html";
  const std::string official_page = "https://" + std::string(settings::official_host) + "/apply_1.aspx";
  const std::string argument_error = "error the command helper needs the argument request";
  struct Case {
    std::string label;
    std::string page;
    std::string args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"main", local_page, R"({"request":{"method":"get","area":"local"}})", "ok {}"},
      {"official", official_page, R"({"request":{"method":"currentTab"}})", R"(ok {"id":1})"},
      {"main", local_page, "{}", argument_error},
      {"main", local_page, R"({"Request":{"method":"get","area":"local"}})", argument_error},
      {"main", local_page, "[]", argument_error},
      // Before the caller check: an untrusted caller without the argument
      // hears of the argument.
      {"main", "https://elsewhere.example/", "{}", argument_error},
      // A request of null is there, and goes on to the dispatch.
      {"main", local_page, R"({"request":null})", "error Unknown operation"},
      {"main", official_page, R"({"request":{"method":"get","area":"local"}})", "error Unauthorized window"},
      {"members", "about:blank", R"({"request":{"method":"get","area":"local"}})", "error Unauthorized window"},
      {"official", local_page, R"({"request":{"method":"currentTab"}})", "error Unauthorized window"},
      {"other", local_page, R"({"request":{"method":"get","area":"local"}})", "error Unauthorized window"},
      {"main", local_page + "x", R"({"request":{"method":"get","area":"local"}})", "ok {}"},
  };
  for (const auto& c : cases) {
    auto window = std::make_shared<shell::WindowCore>();
    window->label = c.label;
    shell::InvokeCall call{"helper", json(c.args), shell::Window(window), app.app(), shell::InvokeReply(nullptr),
                           c.page};
    std::promise<HelperAnswer> answered;
    auto answer = answered.get_future();
    answer_helper_command(call, [&answered](HelperAnswer a) { answered.set_value(std::move(a)); });
    ASSERT_TRUE(answered_within(answer, std::chrono::seconds(5))) << c.label << " " << c.page << " " << c.args;
    EXPECT_EQ(outcome(answer.get()), c.expected) << c.label << " " << c.page << " " << c.args;
  }
  EXPECT_EQ(app.data().local, json("{}"));
}

}  // namespace
}  // namespace qv::app
