// Calls that wait for a download, or for a store a download holds, must leave
// the workers to every other call: on a machine with two CPUs the pool has two,
// and the main page alone starts two checks as it loads. Here the pool has two
// workers and the download host takes every request but never answers, until
// the test stops it. Runs inside tests/e2e/run, where the test build's download
// host (localhost, port 443) can be served.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "helper_testing.h"
#include "server/test_server.h"
#include "shell/runtime.h"
#include "shell/updater_plugin.h"

namespace qv::app {
namespace {

using namespace std::chrono_literals;
using testing::answered_within;
using testing::HelperApp;
using testing::outcome;

const std::string flow_feed = "/velstane/flows/v1/latest.json";
const std::string catalog_feed = "/velstane/catalog/v1/latest.json";
const std::string app_feed = "/velstane/app-updates/v1/linux-" + shell::UpdaterPlugin::arch() + ".json";

// Takes every request and holds it; the waiting calls end once it is gone.
std::unique_ptr<qv::testing::TestServer> stalled_download_host() {
  const std::string pki = QV_TEST_PKI_DIR;
  auto server = std::make_unique<qv::testing::TestServer>(
      qv::testing::TestServer::Options{QV_SOURCE_DIR, pki + "/localhost.pem", pki + "/localhost.key", 443});
  EXPECT_TRUE(server->running()) << server->error();
  for (const auto& path : {flow_feed, catalog_feed, app_feed}) {
    EXPECT_TRUE(server->route(path, {{"delayMs", 600000}, {"body", "{}"}}));
  }
  return server;
}

// Waits until the host holds this many requests for each path; gives what it
// holds then.
std::map<std::string, int> held_requests(qv::testing::TestServer& server, const std::map<std::string, int>& expected) {
  std::map<std::string, int> seen;
  testing::wait_with_main_loop(
      [&] {
        seen.clear();
        for (const auto& request : server.requests()) seen[request.value("path", "")] += 1;
        return seen == expected;
      },
      15s);
  return seen;
}

struct Call {
  std::string request;
  std::future<HelperAnswer> answer;
};

class WaitingCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell::set_worker_count(2)) << "each test needs a process of its own, before any task ran";
  }

  Call local(std::string request) { return start(CallerKind::local, std::move(request)); }
  Call official(std::string request) { return start(CallerKind::official, std::move(request)); }

  // Each of these calls answers while the waiting ones are still waiting.
  void expect_answered_at_once(std::vector<Call>& calls, const std::vector<Call>& waiting) {
    for (auto& call : calls) {
      ASSERT_TRUE(answered_within(call.answer, 5s)) << call.request << " waited for a waiting call";
      EXPECT_TRUE(call.answer.get()) << call.request;
    }
    for (const auto& call : waiting) {
      EXPECT_NE(call.answer.wait_for(0s), std::future_status::ready) << call.request << " no longer waits";
    }
  }

  // The outcome of each waiting call, once the download host is gone.
  static std::map<std::string, std::string> outcomes(std::vector<Call>& waiting) {
    std::map<std::string, std::string> out;
    for (auto& call : waiting) {
      out[call.request] = answered_within(call.answer, 30s) ? outcome(call.answer.get()) : "(no answer)";
    }
    return out;
  }

  HelperApp app_{{}, HelperApp::AppUpdates::compiled_in};

 private:
  Call start(CallerKind caller, std::string request) {
    auto answer = app_.start(caller, request);
    return Call{std::move(request), std::move(answer)};
  }
};

const std::string record_route =
    R"({"rozadoFormFiller":{"active":true,"application":{"org":"o"},"error":null,)"
    R"("runId":"r1","stage":"route","tabId":1}})";

std::string official_stage_write(std::string_view stage) {
  return R"({"method":"set","area":"session","values":{"rozadoFormFiller":{"active":true,"error":null,)"
         R"("runId":"r1","stage":")" +
         std::string(stage) + R"(","tabId":1}}})";
}

TEST_F(WaitingCalls, UpdateChecksAndAnInstallLeaveTheOtherCallsToTheWorkers) {
  auto host = stalled_download_host();
  std::vector<Call> waiting;
  for (const char* request :
       {R"({"method":"flowCheck"})", R"({"method":"catalogCheck"})", R"({"method":"appCheck"})"}) {
    waiting.push_back(local(request));
  }
  const std::map<std::string, int> checks{{flow_feed, 1}, {catalog_feed, 1}, {app_feed, 1}};
  ASSERT_EQ(held_requests(*host, checks), checks);
  // Only now: an install under way would turn the catalog check away.
  waiting.push_back(local(R"({"method":"appInstall","version":"9.0.0"})"));
  const std::map<std::string, int> and_install{{flow_feed, 1}, {catalog_feed, 1}, {app_feed, 2}};
  ASSERT_EQ(held_requests(*host, and_install), and_install);
  // These wait for the store that a check holds through its download.
  for (const char* request : {R"({"method":"flowRollback"})", R"({"method":"flowStatus"})",
                              R"({"method":"catalogStatus"})", R"({"method":"routesGet"})"}) {
    waiting.push_back(local(request));
  }

  std::vector<Call> quick;
  quick.push_back(local(R"({"method":"set","area":"local","values":{"selectedTeamName":"玉山隊"}})"));
  quick.push_back(local(R"({"method":"get","area":"local","keys":"selectedTeamName"})"));
  quick.push_back(local(R"({"method":"set","area":"session","values":{"note":1}})"));
  quick.push_back(official(R"({"method":"get","area":"session","keys":null})"));
  quick.push_back(official(R"({"method":"currentTab"})"));
  expect_answered_at_once(quick, waiting);

  host.reset();
  const auto ended = outcomes(waiting);
  // Each had passed its refusal test and waited for its work: none was turned away.
  for (const auto& [request, answer] : ended) {
    EXPECT_EQ(answer.find("請先停止"), std::string::npos) << request << ": " << answer;
    EXPECT_NE(answer, "(no answer)") << request;
  }
  EXPECT_TRUE(ended.at(R"({"method":"flowCheck"})").starts_with("ok {"));
  EXPECT_TRUE(ended.at(R"({"method":"catalogCheck"})").starts_with("ok {"));
  EXPECT_EQ(ended.at(R"({"method":"appInstall","version":"9.0.0"})"),
            "error 目前無法取得 App 更新，請稍後重試");
  EXPECT_FALSE(app_.data().installing);
}

TEST_F(WaitingCalls, ARunStartingAgainstASlowFeedLeavesTheOfficialWindowsWritesToTheWorkers) {
  auto host = stalled_download_host();
  std::vector<Call> waiting;
  waiting.push_back(local(R"({"method":"create"})"));
  waiting.push_back(local(R"({"method":"appCheck"})"));
  const std::map<std::string, int> run_and_check{{flow_feed, 1}, {app_feed, 1}};
  ASSERT_EQ(held_requests(*host, run_and_check), run_and_check);
  waiting.push_back(local(R"({"method":"flowStatus"})"));

  // The controller's first record, then the flow's stage writes and reads.
  std::vector<Call> quick;
  quick.push_back(local(R"({"method":"set","area":"session","values":)" + record_route + "}"));
  expect_answered_at_once(quick, waiting);
  quick.clear();
  quick.push_back(official(official_stage_write("agreements")));
  quick.push_back(official(R"({"method":"get","area":"session","keys":"rozadoFormFiller"})"));
  quick.push_back(local(R"({"method":"get","area":"session"})"));
  expect_answered_at_once(quick, waiting);
  quick.clear();
  quick.push_back(official(official_stage_write("itinerary")));
  expect_answered_at_once(quick, waiting);

  host.reset();
  const auto ended = outcomes(waiting);
  // The record's write ended the reservation while the check ran.
  EXPECT_EQ(ended.at(R"({"method":"create"})"), "error 填表已停止");
  EXPECT_EQ(ended.at(R"({"method":"appCheck"})"), "error 目前無法取得 App 更新，請稍後重試");
  EXPECT_TRUE(ended.at(R"({"method":"flowStatus"})").starts_with("ok {"));
  EXPECT_EQ(support::member_or_null(app_.data().session, "rozadoFormFiller").value("stage", ""), "itinerary");
}

}  // namespace
}  // namespace qv::app
