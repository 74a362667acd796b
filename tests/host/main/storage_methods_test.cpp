// The storage areas through the helper command: get, set, remove and clear,
// their checks in order, the team file kept in step with the local area, and
// the flow rollback after a failed run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "flow_updates/flow_store.h"
#include "helper_testing.h"
#include "main/storage_methods.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;
using support::Json;
using testing::HelperApp;
using testing::json;
using testing::outcome;

// Each test starts a HelperApp over seeded files, sends a request as JSON text and reads the
// result back in up to three places: the answer, the data in memory and the text of team.json.
// outcome() folds an answer into one string, "ok " plus compact JSON or "error " plus the message,
// so one comparison covers both kinds. The write tests compare memory and file together, because a
// write has to change both or neither. The flow tests add signed flows and a run in progress, then
// look at the flow state after a session write.
constexpr const char* never_written = "(no team.json)";

// Tells a file that was not written yet from one that holds "{}", which a plain read could not do
// for a fresh application.
std::string team_text_or_none(const HelperApp& app) {
  return fs::exists(app.team_file()) ? app.team_text() : never_written;
}

TEST(StorageGet, AnswersTheMembersAskedForAndWritesNothing) {
  HelperApp app({{"team.json", R"({"a":1,"b":{"c":2},"selectedRouteId":"r1","n":null})"}});
  app.change([](Data& data) { data.start_pending = true; });
  struct Case {
    std::string keys;  // the request's "keys" member as text; empty: none
    std::string answer;
  };
  for (const auto& c : std::vector<Case>{
           {"", R"({"a":1,"b":{"c":2},"n":null,"selectedRouteId":"r1"})"},
           {"null", R"({"a":1,"b":{"c":2},"n":null,"selectedRouteId":"r1"})"},
           {R"("selectedRouteId")", R"({"selectedRouteId":"r1"})"},
           {R"("n")", R"({"n":null})"},
           {R"("missing")", "{}"},
           {R"(["a",1,null,"b","zz",["a"]])", R"({"a":1,"b":{"c":2}})"},
           // Asked out of order and twice: once each, in key order.
           {R"(["selectedRouteId","n","a","selectedRouteId","n"])", R"({"a":1,"n":null,"selectedRouteId":"r1"})"},
           {"[]", "{}"},
           {"5", "{}"},
           {"true", "{}"},
           {"{}", "{}"},
           {R"({"a":1})", "{}"},
       }) {
    const std::string request =
        R"({"method":"get","area":"local")" + (c.keys.empty() ? "" : R"(,"keys":)" + c.keys) + "}";
    EXPECT_EQ(outcome(app.local(request)), "ok " + c.answer) << request;
  }
  EXPECT_EQ(outcome(app.local(R"({"method":"get","area":"session","keys":"a"})")), "ok {}");
  // A read is no write: the file is as it was and the reservation stands.
  EXPECT_EQ(app.team_text(), R"({"a":1,"b":{"c":2},"selectedRouteId":"r1","n":null})");
  EXPECT_TRUE(app.data().start_pending);
}

// The texts in local and after are parsed before they are compared with memory. When saved is
// false, team.json must still hold the text of local, character for character.
struct WriteCase {
  std::string local;    // the local area before
  std::string request;
  std::string answer;   // the outcome
  std::string after;    // the local area after
  bool saved;           // team.json holds the area after the call
};

TEST(StorageWrites, ChangeTheLocalAreaAndSaveItWholeBeforeAnswering) {
  for (const auto& c : std::vector<WriteCase>{
           {R"({})", R"({"method":"set","area":"local","values":{"a":null}})", "ok null", R"({"a":null})", true},
           {R"({"m":{"y":2}})", R"({"method":"set","area":"local","values":{"m":{"x":1}}})", "ok null",
            R"({"m":{"x":1}})", true},
           {R"({"k":1,"m":2})", R"({"method":"set","area":"local","values":{"n":4,"m":[3]}})", "ok null",
            R"({"k":1,"m":[3],"n":4})", true},
           {R"({"k":1})", R"({"method":"set","area":"local","values":{}})", "ok null", R"({"k":1})", true},
           {R"({"k":1,"m":2})", R"({"method":"remove","area":"local","key":"m"})", "ok null", R"({"k":1})", true},
           {R"({"k":1})", R"({"method":"remove","area":"local","key":"absent"})", "ok null", R"({"k":1})", true},
           {R"({"k":1})", R"({"method":"remove","area":"local"})", "ok null", R"({"k":1})", true},
           {R"({"k":1})", R"({"method":"remove","area":"local","key":["k"]})", "ok null", R"({"k":1})", true},
           {R"({"k":1})", R"({"method":"clear","area":"local","key":"x"})", "ok null", R"({})", true},
           // Refusals, each with the first message in the order of the checks.
           {R"({"k":1})", R"({"method":"set","values":{"a":1}})", "error Missing storage area", R"({"k":1})", false},
           {R"({"k":1})", R"({"method":"set","area":5,"values":[]})", "error Missing storage area", R"({"k":1})",
            false},
           {R"({"k":1})", R"({"method":"clear","area":"Local"})", "error Invalid storage area", R"({"k":1})", false},
           {R"({"k":1})", R"({"method":"clear","area":""})", "error Invalid storage area", R"({"k":1})", false},
           {R"({"k":1})", R"({"method":"set","area":"local","values":[1]})", "error Invalid data", R"({"k":1})",
            false},
           {R"({"k":1})", R"({"method":"set","area":"local","values":"a"})", "error Invalid data", R"({"k":1})",
            false},
           {R"({"k":1})", R"({"method":"set","area":"local","values":null})", "error Invalid data", R"({"k":1})",
            false},
           {R"({"k":1})", R"({"method":"set","area":"local"})", "error Invalid data", R"({"k":1})", false},
       }) {
    HelperApp app({{"team.json", c.local}});
    EXPECT_EQ(outcome(app.local(c.request)), c.answer) << c.request;
    EXPECT_EQ(app.data().local, json(c.after)) << c.request;
    EXPECT_EQ(app.team_text(), c.saved ? support::to_compact_json(json(c.after)) : c.local) << c.request;
    // A get then answers the area after: all of it, or the members asked for.
    const Json after = json(c.after);
    EXPECT_EQ(outcome(app.local(R"({"method":"get","area":"local"})")), "ok " + support::to_compact_json(after))
        << c.request;
    Json asked = Json::object();
    for (const char* key : {"k", "m"}) {
      if (after.contains(key)) asked[key] = after[key];
    }
    EXPECT_EQ(outcome(app.local(R"({"method":"get","area":"local","keys":["m","k"]})")),
              "ok " + support::to_compact_json(asked))
        << c.request;
  }
}

TEST(StorageWrites, TeamFileHoldsCompactTextInByteOrderOfTheKeys) {
  HelperApp app;
  EXPECT_EQ(team_text_or_none(app), never_written);
  // The line break inside this raw string is white space between two JSON members and must not
  // show up in the file; the \n within the name is an escape and must.
  ASSERT_TRUE(app.local(R"({"method":"set","area":"local","values":{"z":1,"selectedTeamName":"山友 \"A\"\n",
                            "B":{"y":[1.5,-2,true],"a":"é"}}})"));
  EXPECT_EQ(app.team_text(), R"({"B":{"a":"é","y":[1.5,-2,true]},"selectedTeamName":"山友 \"A\"\n","z":1})");
  ASSERT_TRUE(app.local(R"({"method":"clear","area":"local"})"));
  EXPECT_EQ(app.team_text(), "{}");
}

// Values whose compact text is `bytes` long, spelt with two-byte letters,
// escapes and ASCII, so that only a count of UTF-8 bytes gets it right.
Json values_of_size(std::size_t bytes) {
  // Together with the loop below this makes 400,000 + 100,000 * 4 = 800,000 bytes of compact text,
  // from 700,000 bytes in memory and 600,000 characters. A count of either of the latter would
  // miss the limit.
  std::string text(400'000, 'a');
  for (int i = 0; i < 100'000; ++i) text += "é\"";  // 2 + 2 bytes written
  Json values{{"selectedMemberData", text}};
  // The braces, quotes, colon and the 18-letter name add 25 bytes, so base is 800,025, and a size
  // of 1,000,000 needs 199,975 more letters of one byte each. A size below base would wrap the
  // unsigned subtraction.
  const std::size_t base = support::to_compact_json(values).size();
  text.append(bytes - base, 'x');
  values["selectedMemberData"] = text;
  return values;
}

TEST(StorageWrites, TakeValuesOfUpToAMillionBytesOfCompactText) {
  const Json fits = values_of_size(max_set_bytes);
  ASSERT_EQ(support::to_compact_json(fits).size(), 1'000'000u);
  const Json larger = values_of_size(max_set_bytes + 1);
  const std::string saved = R"({"k":1,"selectedMemberData":"old"})";
  for (const std::string area : {"local", "session"}) {
    const bool local = area == "local";
    HelperApp app({{"team.json", saved}});
    const auto set = [&](const Json& values) {
      return outcome(app.call(CallerKind::local, {{"method", "set"}, {"area", area}, {"values", values}}));
    };
    // Too large is told apart before the area is looked at.
    app.change([&](Data& data) { (local ? data.local : data.session) = Json::array(); });
    EXPECT_EQ(set(larger), "error 隊伍資料過大") << area;
    EXPECT_EQ(set(fits), "error Invalid storage") << area;
    app.change([&](Data& data) { (local ? data.local : data.session) = json(saved); });
    // A refused value leaves the one it would replace.
    EXPECT_EQ(set(larger), "error 隊伍資料過大") << area;
    EXPECT_EQ(local ? app.data().local : app.data().session, json(saved)) << area;
    EXPECT_EQ(app.team_text(), saved) << area;
    EXPECT_EQ(outcome(app.call(CallerKind::local, {{"method", "get"}, {"area", area}})), "ok " + saved) << area;
    EXPECT_EQ(set(fits), "ok null") << area;
    const Data after = app.data();
    EXPECT_EQ((local ? after.local : after.session)["selectedMemberData"], fits["selectedMemberData"]) << area;
    EXPECT_EQ(app.team_text().size(), local ? 1'000'006u : saved.size()) << area;
  }
}

// The requests share one application, so their order matters: clear comes last because it replaces
// the array with an object. A remove without a key has nothing to look up and succeeds even on the
// array.
TEST(StorageWrites, GuardAnAreaThatIsNoObject) {
  HelperApp app;
  app.change([](Data& data) { data.session = Json::array(); });
  for (const auto& [request, answer] : std::vector<std::pair<std::string, std::string>>{
           {R"({"method":"set","area":"session","values":{"a":1}})", "error Invalid storage"},
           {R"({"method":"remove","area":"session","key":"a"})", "error Invalid storage"},
           {R"({"method":"remove","area":"session"})", "ok null"},
           {R"({"method":"clear","area":"session"})", "ok null"},
       }) {
    EXPECT_EQ(outcome(app.local(request)), answer) << request;
  }
  EXPECT_EQ(app.data().session, Json::object());
}

// Success is what counts, not a change: an empty set and the remove of an absent key both end the
// reservation. A read, a refused session write and a successful local write leave it standing.
TEST(StorageWrites, EndAPendingReservationOnlyBySucceedingOnTheSessionArea) {
  struct Case {
    std::string request;
    bool pending_after;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"method":"set","area":"session","values":{}})", false},
           {R"({"method":"remove","area":"session","key":"absent"})", false},
           {R"({"method":"clear","area":"session"})", false},
           {R"({"method":"get","area":"session"})", true},
           {R"({"method":"set","area":"session","values":[]})", true},
           {R"({"method":"set","area":"local","values":{"a":1}})", true},
           {R"({"method":"clear","area":"local"})", true},
       }) {
    HelperApp app;
    app.change([](Data& data) { data.start_pending = true; });
    (void)app.local(c.request);
    EXPECT_EQ(app.data().start_pending, c.pending_after) << c.request;
  }
}

// A save that fails in a real way leaves memory and team.json as they were.
class TeamSaveFailure : public ::testing::Test {
 protected:
  // The request has to be a local write that fails. The closing get goes through the command
  // again, so a failed save must also leave it able to answer.
  void expect_untouched(const std::string& request, const std::string& message) {
    EXPECT_EQ(outcome(app.local(request)), "error " + message) << request;
    EXPECT_EQ(app.data().local, json(R"({"kept":"yes"})")) << request;
    EXPECT_EQ(app.team_text(), R"({"kept":"yes"})") << request;
    EXPECT_EQ(outcome(app.local(R"({"method":"get","area":"local","keys":"kept"})")), R"(ok {"kept":"yes"})");
  }
  // The clear has to stay last: the rename test reads the temporary file afterwards and expects
  // the "{}" that this attempt wrote.
  void every_write_fails_with(const std::string& message) {
    expect_untouched(R"({"method":"set","area":"local","values":{"kept":"no","new":1}})", message);
    expect_untouched(R"({"method":"remove","area":"local","key":"kept"})", message);
    expect_untouched(R"({"method":"clear","area":"local"})", message);
  }
  bool immutable_flags_work() {
    update_testing::write_file(app.folder() / "probe", "");
    // The guard is a temporary that ends with this statement, so the flag is off again before the
    // probe is removed.
    const bool works = update_testing::ImmutableFile(app.folder() / "probe").active();
    fs::remove(app.folder() / "probe");
    return works;
  }
  // A save writes its text here and then renames the file over team.json, which is why the open,
  // the write and the rename can fail separately.
  fs::path temporary() const { return app.folder() / "team.json.tmp"; }

  HelperApp app{{{"team.json", R"({"kept":"yes"})"}}};
};

TEST_F(TeamSaveFailure, ADirectoryInTheTemporaryFilesPlaceFailsTheOpen) {
  fs::create_directory(temporary());
  every_write_fails_with("無法儲存隊伍資料");
  // Once the way is clear the next save goes through.
  fs::remove(temporary());
  EXPECT_EQ(outcome(app.local(R"({"method":"set","area":"local","values":{"new":1}})")), "ok null");
  // The member "kept" still says "yes", so nothing of the failed attempts comes back with the next
  // successful save.
  EXPECT_EQ(app.team_text(), R"({"kept":"yes","new":1})");
}

TEST_F(TeamSaveFailure, AFileSizeLimitFailsTheWrite) {
  // Opening the temporary file adds no bytes and passes, so the message is the one for the write.
  update_testing::FileSizeLimit limit(1);  // even "{}" does not fit
  every_write_fails_with("無法寫入隊伍資料");
}

TEST_F(TeamSaveFailure, AnImmutableFolderFailsTheOpen) {
  if (!immutable_flags_work()) GTEST_SKIP() << "this file system or process cannot set the immutable flag";
  // No new entry can be made in an immutable folder, so the probe has to run before this guard.
  // The guard ends with the test body, before the fixture's application is destroyed.
  update_testing::ImmutableFile folder(app.folder());
  every_write_fails_with("無法儲存隊伍資料");
}

TEST_F(TeamSaveFailure, AnImmutableTeamFileFailsTheRenameAndItsTemporaryFileIsRewrittenNextTime) {
  if (!immutable_flags_work()) GTEST_SKIP() << "this file system or process cannot set the immutable flag";
  {
    // The temporary file can be created and written, but rename may not replace an immutable file.
    // The block ends the guard so that the save after it can succeed.
    update_testing::ImmutableFile team(app.team_file());
    every_write_fails_with("無法更新隊伍資料");
    EXPECT_EQ(update_testing::read_file(temporary()), "{}");  // the last attempt, left for the next save
    ::chmod(temporary().c_str(), 0644);
  }
  EXPECT_EQ(outcome(app.local(R"({"method":"set","area":"local","values":{"a":1}})")), "ok null");
  EXPECT_EQ(app.team_text(), R"({"a":1,"kept":"yes"})");
  struct stat info {};
  ASSERT_NE(::stat(app.team_file().c_str(), &info), -1);
  // The leftover was widened to 0644 above, and a rename carries the mode along, so 0600 shows
  // that the save does not keep the mode of a file it finds.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

class FlowRollback : public ::testing::Test {
 protected:
  // The flows are signed once for the whole suite, and the tests share the two envelopes without
  // changing them.
  static void SetUpTestSuite() {
    const auto envelopes = update_testing::sign_all(Json::array({
        {{"content", support::to_compact_json(update_testing::flow_content(7, "F-7", "flow7();"))}},
        {{"content", support::to_compact_json(update_testing::flow_content(8, "F-8", "flow8();"))}},
    }));
    ASSERT_EQ(envelopes.size(), 2u);
    flow_7 = json(envelopes[0]);
    flow_8 = json(envelopes[1]);
  }

  // An application whose active flow is `active` (null: the built-in one)
  // over flow 7, running a run of `run_script`.
  static std::unique_ptr<HelperApp> app_running(const Json& active, const std::string& run_script) {
    const Json state{{"active", active}, {"previous", flow_7}, {"highWater", 8}};
    auto app = std::unique_ptr<HelperApp>(new HelperApp({{"flow-updates.json", support::to_compact_json(state)}}));
    // The script stored with the run is set apart from the active flow, so a test can let the two
    // differ. The session starts with an active run in stage "people".
    app->change([&](Data& data) {
      data.flow_script = run_script;
      data.session = json(record(true, "people", "{\"team\":1}"));
    });
    return app;
  }
  // The application is pasted in as JSON text, so "null" becomes a JSON null and not a string.
  static std::string record(bool active, const std::string& stage, const std::string& application) {
    return R"({"rozadoFormFiller":{"active":)" + std::string(active ? "true" : "false") +
           R"(,"tabId":1,"runId":"run-1","stage":")" + stage + R"(","error":null,"application":)" + application + "}}";
  }
  static std::string write_of(bool active, const std::string& stage, const std::string& application) {
    return R"({"method":"set","area":"session","values":)" + record(active, stage, application) + "}";
  }
  // Returns a copy taken under the lock. The lock must succeed, so this is not for a poisoned
  // store.
  static flow_updates::FlowState flow_state(const HelperApp& app) {
    return (**(*app.app().state<flow_updates::SharedUpdater>())->lock()).flow_state;
  }

  static inline Json flow_7;
  static inline Json flow_8;
};

// The state goes from active 8, previous 7 to active 7, previous null. The high water mark stays
// at 8 although the older flow is active again, and the same state is on disk for the next start.
TEST_F(FlowRollback, AFailedRunOfTheActiveDownloadedFlowBringsThePreviousOneBackAndPauses) {
  auto app = app_running(flow_8, "flow8();");
  EXPECT_EQ(outcome(app->official(write_of(false, "error", "null"))), "ok null");
  const Json expected{{"active", flow_7}, {"previous", nullptr}, {"highWater", 8}, {"paused", true}};
  EXPECT_EQ(flow_state(*app), expected);
  EXPECT_EQ(update_testing::read_file(app->folder() / "flow-updates.json"), support::to_compact_json(expected));
  EXPECT_EQ(app->data().session, json(record(false, "error", "null")));
}

TEST_F(FlowRollback, RollsNothingBackForAnyOtherWrite) {
  struct Case {
    const char* what;
    Json active;
    std::string run_script;
    CallerKind caller;
    std::string request;
  };
  // Each case departs from the write that does roll back in one condition. The last one differs in
  // its application alone, {"team":1} in place of null.
  for (const auto& c : std::vector<Case>{
           {"the built-in flow ran", nullptr, std::string(flow_updates::BUILTIN_FLOW_SCRIPT), CallerKind::official,
            write_of(false, "error", "null")},
           {"the flow that ran was replaced since", flow_8, "flow7();", CallerKind::official,
            write_of(false, "error", "null")},
           {"a local page wrote the failure", flow_8, "flow8();", CallerKind::local, write_of(false, "error", "null")},
           {"the run ended well", flow_8, "flow8();", CallerKind::official, write_of(false, "done", "null")},
           {"the write was refused", flow_8, "flow8();", CallerKind::official,
            write_of(false, "error", "{\"team\":1}")},
       }) {
    auto app = app_running(c.active, c.run_script);
    // Taken from the running application and not from the seed, so the comparison covers just what
    // the write does.
    const Json before = flow_state(*app);
    (void)app->call(c.caller, json(c.request));
    EXPECT_EQ(flow_state(*app), before) << c.what;
  }
}

// The session write has to stand without the rollback. The flow state is not read here, since
// flow_state needs a lock that succeeds.
TEST_F(FlowRollback, APoisonedFlowStoreIsPassedOverAndTheWriteStillSucceeds) {
  auto app = app_running(flow_8, "flow8();");
  HelperApp::poison(**app->app().state<flow_updates::SharedUpdater>());
  EXPECT_EQ(outcome(app->official(write_of(false, "error", "null"))), "ok null");
  EXPECT_EQ(app->data().session, json(record(false, "error", "null")));
}

}  // namespace
}  // namespace qv::app
