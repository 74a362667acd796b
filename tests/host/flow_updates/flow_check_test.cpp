/*
 * Drives the flow updater against a local TLS test server and follows a check's outcome through
 * the message it leaves, the JSON in flow_state and the saved file. An adoption sets "active",
 * "previous" and "highWater"; a rollback steps back and sets "paused", and a forced check that
 * succeeds lifts the pause again. The server and the signed envelopes are shared by the suite,
 * while the updater and its folder are new for each test. Direct tests work on updater_, whereas
 * the task tests copy it into a Locked store, after which changes to one do not show in the other.
 */
#include "flow_updates/flow_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "flow_updates/flow_document.h"
#include "server/test_server.h"
#include "support/atomic_write.h"
#include "update_testing.h"

namespace qv::flow_updates {
namespace {

namespace fs = std::filesystem;
using support::Json;
using update_testing::flow_content;
using update_testing::read_file;
using update_testing::TempFolder;

constexpr std::string_view up_to_date = "流程已是最新版本";
// One message serves both a lower sequence and a repeated one, so a test that needs to tell them
// apart has to look at the state.
constexpr std::string_view ignored = "已忽略舊版或重複序號的流程更新";
constexpr std::string_view unavailable = "目前無法取得流程更新，使用已儲存的流程";
constexpr std::string_view incomplete = "流程更新下載未完成";
constexpr std::string_view paused_message = "已回復流程，自動更新暫停；可按檢查更新重新啟用";

// Flow documents on the feed, signed once for all tests.
struct Flows {
  std::string f1, f2, f4, f5, f6;
  std::string f5_other_script;   // sequence 5 again, another script
  std::string f5_rewritten;      // flow 5's content written differently, signed anew
  std::string untrusted_7;       // signed with a key the build does not trust
  std::string catalog;           // a signed route catalog
};

class FlowCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string pki = QV_TEST_PKI_DIR;
    server_ = std::make_unique<qv::testing::TestServer>(
        qv::testing::TestServer::Options{QV_SOURCE_DIR, pki + "/localhost.pem", pki + "/localhost.key"});
    // Without a script, the version and script follow from the sequence: flow(5) has version "v5"
    // and script "flow(5);". The active script then tells which flow is in use.
    const auto flow = [](std::uint64_t sequence, std::string_view script = "") {
      const std::string body = script.empty() ? "flow(" + std::to_string(sequence) + ");" : std::string(script);
      return Json{{"content", support::to_compact_json(flow_content(sequence, std::string("v").append(std::to_string(sequence)), body))}};
    };
    Json rewritten = flow(5);
    // Indenting the content changes the payload bytes and so the signature, while the content
    // stays the same JSON value.
    rewritten["content"] = flow_content(5, "v5", "flow(5);").dump(1);
    Json untrusted = flow(7);
    untrusted["key"] = "other";
    const Json catalog = {{"content", support::to_compact_json(update_testing::catalog_content(
                                          9, Json::array({update_testing::route_template()})))}};
    const auto envelopes = update_testing::sign_all(
        Json::array({flow(1), flow(2), flow(4), flow(5), flow(6), flow(5, "other();"), rewritten, untrusted, catalog}));
    ASSERT_EQ(envelopes.size(), 9u);
    // Aggregate initialisation goes by position, so the signing requests above and the members of
    // Flows must keep the same order. Swapping two of them would compile and give tests the wrong
    // envelope.
    flows_ = {envelopes[0], envelopes[1], envelopes[2], envelopes[3], envelopes[4],
              envelopes[5], envelopes[6], envelopes[7], envelopes[8]};
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(server_->running()) << server_->error();
    ASSERT_TRUE(server_->clear_routes());
    ASSERT_TRUE(server_->clear_requests());
    // A highWater of 1 with no active flow is the starting point: sequence 1 counts as already
    // seen, and the bundled flow is in use. "previous" and "paused" are absent, which the updater
    // has to accept.
    updater_ = Updater{.path = folder_ / "flow-updates.json",
                       .flow_state = Json{{"highWater", 1}},
                       .message = "開始填表前會自動檢查流程更新"};
  }

  static std::string base() { return "https://localhost:" + std::to_string(server_->port()); }

  static void serve(const Json& answer) { ASSERT_TRUE(server_->route(flow_feed_path, answer)); }
  static void serve_flow(const std::string& envelope) { serve({{"body", envelope}}); }

  // One check against the feed; gives the message it left.
  std::string check(bool forced) {
    // Nothing is taken from the call itself, because success and failure alike are told through
    // the updater's message.
    check_flow_update(updater_, forced, base());
    return updater_.message;
  }
  std::string check_serving(const std::string& envelope, bool forced = false) {
    serve_flow(envelope);
    return check(forced);
  }

  // The parse result is dereferenced unchecked, so pass only text known to be JSON, such as the
  // signing tool's envelopes.
  static Json parsed(const std::string& envelope) { return *support::parse_json(envelope); }
  const Json& state() const { return updater_.flow_state; }
  // An absent "active" and a null one both read as null here. Tests that care about the difference
  // compare the whole state.
  Json active() const { return support::member_or_null(updater_.flow_state, "active"); }
  std::size_t requests_made() { return server_->requests().size(); }

  static inline std::unique_ptr<qv::testing::TestServer> server_;
  static inline Flows flows_;
  TempFolder folder_;
  Updater updater_;
};

TEST_F(FlowCheck, AsksTheFlowFeedWithTheUserAgentAndNoCaching) {
  EXPECT_EQ(check_serving(flows_.f2), up_to_date);
  const Json requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["path"], "/velstane/flows/v1/latest.json");
  // The agent string is spelled out, so a change to what the program sends fails this test until
  // the literal follows.
  EXPECT_EQ(requests[0]["headers"]["user-agent"], "QuorvelVelstane/0.3.0-beta.5");
  EXPECT_EQ(requests[0]["headers"]["cache-control"], "no-cache");
}

TEST_F(FlowCheck, SequenceOneIsNeverAdoptedAndTheFirstDownloadNeedsTwo) {
  EXPECT_EQ(check_serving(flows_.f1), ignored);
  EXPECT_FALSE(fs::exists(updater_.path));
  EXPECT_EQ(check_serving(flows_.f2), up_to_date);
  // There was no active flow before, so "previous" is null. An ordinary adoption adds no "paused"
  // member.
  EXPECT_EQ(state(), (Json{{"active", parsed(flows_.f2)}, {"previous", nullptr}, {"highWater", 2}}));
  EXPECT_EQ(read_file(updater_.path), support::to_compact_json(state()));
  EXPECT_EQ(active_flow_script(updater_), "flow(2);");
}

TEST_F(FlowCheck, FailuresLeaveTheStateAndThePauseAsTheyWere) {
  // The state is set by hand and never saved, so a file at the end could only come from a failed
  // check. The unknown member "note" shows that the state is left whole and not rebuilt from known
  // members.
  updater_.flow_state = {{"active", parsed(flows_.f2)}, {"highWater", 2}, {"paused", true}, {"note", "kept"}};
  const Json before = updater_.flow_state;
  // Spaces after the envelope keep it valid JSON while filling it to the limit. The case that adds
  // one more is refused for its size alone.
  const std::string exact = flows_.f4 + std::string(max_flow_envelope_bytes - flows_.f4.size(), ' ');
  struct Case {
    std::string name;
    Json answer;
    std::string expected;
  };
  // The 404 and 503 answers carry flow 4, above the highWater of 2, so reading their bodies would
  // change the state. The catalog's signature is genuine and its content gets as far as the
  // version name, which it lacks.
  const std::vector<Case> cases = {
      {"404", {{"status", 404}, {"body", flows_.f4}}, std::string(unavailable)},
      {"503", {{"status", 503}, {"body", flows_.f4}}, std::string(unavailable)},
      {"a redirect without a body", {{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}}, "流程更新格式錯誤"},
      {"a body that is not JSON", {{"body", "<html>maintenance</html>"}}, "流程更新格式錯誤"},
      {"a body one byte over the limit", {{"body", exact + " "}}, "流程更新檔過大"},
      {"an endless body stops at the cap", {{"body", {{"endless", true}}}}, "流程更新檔過大"},
      {"a connection cut in the body", {{"body", flows_.f4}, {"destroyAfter", 20}}, std::string(incomplete)},
      {"a flow signed with another key", {{"body", flows_.untrusted_7}}, "流程簽章驗證失敗"},
      {"a signed catalog served as a flow", {{"body", flows_.catalog}}, "流程版本名稱錯誤"},
      {"an envelope without a payload", {{"body", R"({"signature":"AAAA"})"}}, "缺少流程內容"},
  };
  for (const Case& c : cases) {
    serve(c.answer);
    // The check is forced because the state is paused, and an unforced one would ask the feed
    // nothing.
    EXPECT_EQ(check(true), c.expected) << c.name;
    EXPECT_EQ(state(), before) << c.name;
  }
  EXPECT_FALSE(fs::exists(updater_.path));
}

TEST_F(FlowCheck, ABodyOfExactlyTheLimitIsRead) {
  EXPECT_EQ(check_serving(flows_.f4 + std::string(max_flow_envelope_bytes - flows_.f4.size(), '\n')), up_to_date);
  EXPECT_EQ(active(), parsed(flows_.f4));
}

TEST_F(FlowCheck, ARedirectIsNotFollowedAndItsBodyIsTheDocument) {
  // The body of a 302 is taken like that of a 200, and Location plays no part. The single request
  // counted below shows that no second address was asked.
  serve({{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}, {"body", flows_.f4}});
  EXPECT_EQ(check(false), up_to_date);
  EXPECT_EQ(active(), parsed(flows_.f4));
  EXPECT_EQ(requests_made(), 1u);
}

TEST_F(FlowCheck, AnOlderFlowNeverReplacesANewerOne) {
  EXPECT_EQ(check_serving(flows_.f5), up_to_date);
  EXPECT_EQ(check_serving(flows_.f4), ignored);
  // Forcing a check lifts a pause but not the sequence rule: 4 is still below the highWater of 5.
  EXPECT_EQ(check_serving(flows_.f4, true), ignored);
  EXPECT_EQ(active(), parsed(flows_.f5));
  EXPECT_EQ(state()["highWater"], 5);
}

TEST_F(FlowCheck, TheSameSequenceCountsOnlyForTheSameDocument) {
  EXPECT_EQ(check_serving(flows_.f5), up_to_date);
  const Json adopted = state();
  EXPECT_EQ(check_serving(flows_.f5_other_script), ignored);
  // The rewritten flow has equal content, but its payload text differs, so its envelope is another
  // JSON value. Flows are compared by envelope, unlike catalogs, whose tests accept equal content
  // signed anew.
  EXPECT_EQ(check_serving(flows_.f5_rewritten), ignored);
  // The same envelope served indented is the same JSON value.
  EXPECT_EQ(check_serving(parsed(flows_.f5).dump(2)), up_to_date);
  EXPECT_EQ(state(), adopted);
  EXPECT_EQ(active_flow_script(updater_), "flow(5);");
}

TEST_F(FlowCheck, ARolledBackFlowIsNotTakenAgainFromTheFeed) {
  EXPECT_EQ(check_serving(flows_.f4), up_to_date);
  EXPECT_EQ(check_serving(flows_.f5), up_to_date);
  ASSERT_TRUE(rollback_flow(updater_).has_value());
  EXPECT_EQ(active(), parsed(flows_.f4));

  // Flow 5 is above the active flow 4 and still refused, because it is measured against the
  // highest sequence adopted so far. A rollback would otherwise be undone by the next check.
  EXPECT_EQ(check_serving(flows_.f5, true), ignored);
  EXPECT_TRUE(flow_status(updater_).paused);
  EXPECT_EQ(active(), parsed(flows_.f4));

  // The active envelope with one member more, even a null one, is another document.
  Json commented = parsed(flows_.f4);
  commented["comment"] = nullptr;
  EXPECT_EQ(check_serving(support::to_compact_json(commented), true), ignored);
  EXPECT_TRUE(flow_status(updater_).paused);
  EXPECT_EQ(active(), parsed(flows_.f4));

  // The feed going back to the active flow is a good answer: automatic checks resume.
  EXPECT_EQ(check_serving(flows_.f4, true), up_to_date);
  EXPECT_FALSE(flow_status(updater_).paused);

  // Flow 4 was the first one adopted, so nothing older is left to return to. "active" becomes
  // null, which means the bundled flow.
  ASSERT_TRUE(rollback_flow(updater_).has_value());
  EXPECT_EQ(active(), Json());
  EXPECT_EQ(check_serving(flows_.f6, true), up_to_date);
  // Sequence 6 is above 5 and is adopted despite the rollbacks. The lifted pause stays in the
  // state as false and is not erased.
  EXPECT_EQ(state(), (Json{{"active", parsed(flows_.f6)}, {"previous", nullptr}, {"highWater", 6}, {"paused", false}}));
  EXPECT_EQ(read_file(updater_.path), support::to_compact_json(state()));
}

TEST_F(FlowCheck, AnUnforcedCheckWhilePausedAsksNothingAndTheRunKeepsTheActiveFlow) {
  updater_.flow_state = {{"active", parsed(flows_.f4)}, {"highWater", 4}, {"paused", true}};
  serve_flow(flows_.f6);
  auto shared = std::make_shared<support::Locked<Updater>>(updater_);
  // Flow 6 is waiting on the feed, so the script of flow 4 together with zero requests shows that
  // the pause stopped the check before it was sent.
  EXPECT_EQ(flow_script_task(shared, base()).value_or(""), "flow(4);");
  EXPECT_EQ((*shared->lock())->message, paused_message);
  EXPECT_EQ(requests_made(), 0u);

  // Paused only by the value true.
  updater_.flow_state["paused"] = "true";
  // The text "true" does not pause, so this unforced check asks the feed and adopts flow 6. It
  // accounts for the one request counted below.
  EXPECT_EQ(check(false), up_to_date);
  EXPECT_EQ(active(), parsed(flows_.f6));
  EXPECT_EQ(requests_made(), 1u);
}

TEST_F(FlowCheck, TheRunStartsWithAFlowAdoptedJustBefore) {
  serve_flow(flows_.f2);
  auto shared = std::make_shared<support::Locked<Updater>>(updater_);
  EXPECT_EQ(flow_script_task(shared, base()).value_or(""), "flow(2);");
  serve({{"status", 503}});
  // A failed check does not fail the task. The run gets the script of the stored flow, and only
  // the message tells that the feed gave nothing.
  EXPECT_EQ(flow_script_task(shared, base()).value_or(""), "flow(2);");
  EXPECT_EQ((*shared->lock())->message, unavailable);
}

TEST_F(FlowCheck, AnAdoptionWhoseSaveFailedIsAdoptedByTheNextCheck) {
  fs::create_directory(support::temporary_path_for(updater_.path));
  EXPECT_EQ(check_serving(flows_.f4), "無法儲存流程更新");
  // The state in memory also stays at its old value when the save fails. If flow 4 were already
  // active here, the next check would find nothing new and the file would stay missing.
  EXPECT_EQ(state(), (Json{{"highWater", 1}}));
  fs::remove(support::temporary_path_for(updater_.path));
  EXPECT_EQ(check(false), up_to_date);
  EXPECT_EQ(active(), parsed(flows_.f4));
}

TEST_F(FlowCheck, AFailedUnpausingKeepsTheAdoptionAndThePause) {
  updater_.flow_state = {{"highWater", 1}, {"paused", true}};
  // A forced check that adopts a flow while paused saves twice: first the adoption with the pause
  // still set, then the lifted pause. This is the state after the first save, which must outlive
  // the failure of the second.
  Json adopted = {{"active", parsed(flows_.f4)}, {"previous", nullptr}, {"highWater", 4}, {"paused", true}};
  serve_flow(flows_.f4);
  {
    // Room for the adopted state but not for the one byte more of "paused":false.
    update_testing::FileSizeLimit limit(support::to_compact_json(adopted).size());
    check(true);
  }
  EXPECT_EQ(updater_.message, "無法寫入流程更新");
  EXPECT_EQ(state(), adopted);
  // The second save breaks off in the temporary file, so the saved state is still the complete
  // first one and agrees with memory.
  EXPECT_EQ(read_file(updater_.path), support::to_compact_json(adopted));
}

TEST_F(FlowCheck, AForcedCheckThatFindsNothingNewWritesNothing) {
  EXPECT_EQ(check_serving(flows_.f4), up_to_date);
  fs::remove(updater_.path);
  // Nothing is paused and flow 4 is already active, so even a forced check has nothing to save.
  // The file removed above would reappear if it did.
  EXPECT_EQ(check(true), up_to_date);
  EXPECT_FALSE(fs::exists(updater_.path));
}

TEST_F(FlowCheck, AnUnreachableFeedIsAFailedSend) {
  // A bound port that does not listen refuses every connection.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, so the system picks a free one. The socket is closed
  // after the check, so no other program can take the port meanwhile.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  check_flow_update(updater_, true, "https://localhost:" + std::to_string(ntohs(address.sin_port)));
  ::close(fd);
  EXPECT_EQ(updater_.message, unavailable);
}

TEST_F(FlowCheck, HeadersThatNeverComeAreAFailedSend) {
  serve({{"delayMs", 9000}, {"body", flows_.f4}});
  EXPECT_EQ(check(true), unavailable);
}

TEST_F(FlowCheck, ABodyThatStallsPastTheTotalTimeOutIsIncomplete) {
  // The first 100 bytes arrive and the next chunk is 9 seconds away. The check then ends as an
  // incomplete download, and the state keeps no trace of the part received.
  serve({{"body", flows_.f4}, {"chunkSize", 100}, {"intervalMs", 9000}});
  EXPECT_EQ(check(true), incomplete);
  EXPECT_EQ(state(), (Json{{"highWater", 1}}));
}

TEST_F(FlowCheck, ATricklingBodyEndsAtTheTotalTimeOut) {
  // At this pace the body would take about half an hour; only the total
  // time-out can end the check.
  serve({{"body", {{"size", 1'400'000}}}, {"chunkSize", 40}, {"intervalMs", 50}});
  // 1,400,000 bytes in chunks of 40 make 35,000 chunks, and 50 ms between them adds up to 1,750
  // seconds. Data keeps arriving, so a time-out that restarts with every read would not end this.
  // The 20 seconds leave slack above the total time-out.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(check(true), incomplete);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(FlowCheck, TheTasksAnswerTheStatusOrTheirFailure) {
  auto shared = std::make_shared<support::Locked<Updater>>(updater_);
  serve_flow(flows_.f4);
  // The flag chooses the work: false checks the feed unforced, true rolls back.
  const auto checked = flow_check_or_rollback_task(shared, false, base());
  ASSERT_TRUE(checked.has_value()) << checked.error();
  EXPECT_EQ(checked->to_json(), (Json{{"version", "v4"}, {"bundled", false}, {"paused", false}, {"message", up_to_date}}));

  const auto rolled_back = flow_check_or_rollback_task(shared, true, base());
  ASSERT_TRUE(rolled_back.has_value()) << rolled_back.error();
  // After rolling back the only adopted flow, the status names the bundled version, which is a
  // literal here and has to follow the bundled flow.
  EXPECT_EQ(rolled_back->to_json(), (Json{{"version", "2026.11.12.1"}, {"bundled", true}, {"paused", true},
                                         {"message", "已回復上一版流程；自動更新已暫停"}}));

  fs::create_directory(support::temporary_path_for(updater_.path));
  // The bundled flow is already in use, yet this second rollback still tries to save its state. A
  // save that fails is the task's error and not a status with a message.
  EXPECT_EQ(update_testing::message_of(flow_check_or_rollback_task(shared, true, base())), "無法儲存流程更新");
  // The one request belongs to the check at the start, since a rollback does not ask the feed.
  EXPECT_EQ(requests_made(), 1u);
}

TEST_F(FlowCheck, APoisonedStoreIsUnavailableToBothTasks) {
  auto shared = std::make_shared<support::Locked<Updater>>(updater_);
  try {
    // Unwinding destroys the guard while an exception is in flight, which leaves the store
    // unusable. Both tasks must then report it before asking the feed, whichever way the flag is
    // set.
    auto guard = shared->lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(update_testing::message_of(flow_script_task(shared, base())), "Flow updater unavailable");
  EXPECT_EQ(update_testing::message_of(flow_check_or_rollback_task(shared, false, base())), "Flow updater unavailable");
  EXPECT_EQ(update_testing::message_of(flow_check_or_rollback_task(shared, true, base())), "Flow updater unavailable");
  EXPECT_EQ(requests_made(), 0u);
}

}  // namespace
}  // namespace qv::flow_updates
