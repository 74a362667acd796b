// The run reservation and the rules that hold the official window's writes of
// the workflow record to advancing the run in progress.
#include "main/workflow_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper_testing.h"

namespace qv::app {
namespace {

using support::Json;
using testing::json;

// A null member of its own, which a write must keep as it is.
const std::string application =
    R"({"org":"雪霸國家公园","members":[{"name":"甲","age":30}],"days":2,"watcher":null})";

// The stored record of a run in progress.
const Json current = json(R"({"active":true,"tabId":1,"runId":"3f2b","stage":"itinerary","error":null,
                               "application":)" + application + "}");

// One row of the table below. The write is judged against the stored record in current, and what
// is printed when the verdict differs from valid.
struct UpdateCase {
  const char* what;
  // Kept as text so that a row controls the exact JSON, such as 1.0 against 1 or the order of
  // members.
  std::string values;  // the write's values, as text; "missing" for none
  bool valid;
};

// Wraps a record in the values object that a set request carries. The text goes in unquoted and
// unchecked, so it must be valid JSON by itself; the row that sends a string as its record
// therefore brings its own quotes.
std::string write(const std::string& record) { return R"({"rozadoFormFiller":)" + record + "}"; }

// Most refused rows depart from an acceptable write in one point, so a wrong verdict points at one
// rule. Run id and tab must equal the stored ones, and 1.0 does not count as 1. The stage may move
// either way but must be a known name in exact case. An active write may omit the application,
// send null or repeat the stored one; member order is ignored, while an added or dropped null
// member counts as a change. A write that ends the run must not keep the application.
TEST(WorkflowUpdate, AcceptsAdvancingTheRunInProgressAndRefusesEverythingElse) {
  const std::string app = application;
  for (const auto& c : std::vector<UpdateCase>{
           {"the next stage", write(R"({"active":true,"tabId":1,"runId":"3f2b","stage":"people","error":null,
                                        "application":)" + app + "}"), true},
           {"a stage back", write(R"({"active":true,"tabId":1,"runId":"3f2b","stage":"route","application":)" +
                                  app + "}"), true},
           {"an active write without the application",
            write(R"({"active":true,"tabId":1,"runId":"3f2b","stage":"final"})"), true},
           {"an active write with a null application",
            write(R"({"active":true,"tabId":1,"runId":"3f2b","stage":"final","application":null})"), true},
           {"the application with its members in another order",
            write(R"({"active":true,"tabId":1,"runId":"3f2b","stage":"people","application":
                     {"watcher":null,"days":2,"members":[{"age":30,"name":"甲"}],"org":"雪霸國家公园"}})"), true},
           {"a good end", write(R"({"active":false,"tabId":1,"runId":"3f2b","stage":"done","application":null})"),
            true},
           {"a failure with its error record",
            write(R"({"active":false,"tabId":1,"runId":"3f2b","stage":"error","application":null,
                     "error":{"stage":"people","stageLabel":"隊員","reason":"x"},"more":[1]})"), true},
           {"an end that keeps the application",
            write(R"({"active":false,"tabId":1,"runId":"3f2b","stage":"done","application":)" + app + "}"),
            false},
           {"another run", write(R"({"active":true,"tabId":1,"runId":"other","stage":"people"})"), false},
           {"no run id", write(R"({"active":true,"tabId":1,"stage":"people"})"), false},
           {"tab 1.0 for tab 1", write(R"({"active":true,"tabId":1.0,"runId":"3f2b","stage":"people"})"), false},
           {"another tab", write(R"({"active":true,"tabId":2,"runId":"3f2b","stage":"people"})"), false},
           {"a stage in another case", write(R"({"active":true,"tabId":1,"runId":"3f2b","stage":"People"})"),
            false},
           {"an empty stage", write(R"({"active":true,"tabId":1,"runId":"3f2b","stage":""})"), false},
           {"a number for a stage", write(R"({"active":true,"tabId":1,"runId":"3f2b","stage":3})"), false},
           {"no stage", write(R"({"active":true,"tabId":1,"runId":"3f2b"})"), false},
           {"active as a string", write(R"({"active":"true","tabId":1,"runId":"3f2b","stage":"people"})"), false},
           {"no active", write(R"({"tabId":1,"runId":"3f2b","stage":"people"})"), false},
           {"another application",
            write(R"({"active":true,"tabId":1,"runId":"3f2b","stage":"people","application":{"org":"x"}})"),
            false},
           {"an age of 30.0 for 30",
            write(R"({"active":true,"tabId":1,"runId":"3f2b","stage":"people","application":
                     {"org":"雪霸國家公园","members":[{"name":"甲","age":30.0}],"days":2,"watcher":null}})"), false},
           {"the application with a null destination added",
            write(R"({"active":true,"tabId":1,"runId":"3f2b","stage":"people","application":
                     {"org":"雪霸國家公园","members":[{"name":"甲","age":30}],"days":2,"watcher":null,
                      "destination":null}})"), false},
           {"a null member added inside members",
            write(R"({"active":true,"tabId":1,"runId":"3f2b","stage":"people","application":
                     {"org":"雪霸國家公园","members":[{"name":"甲","age":30,"phone":null}],"days":2,"watcher":null}})"),
            false},
           {"the application without its stored null member",
            write(R"({"active":true,"tabId":1,"runId":"3f2b","stage":"people","application":
                     {"org":"雪霸國家公园","members":[{"name":"甲","age":30}],"days":2}})"), false},
           {"a record that is no object", write(R"("people")"), false},
           {"a second key beside the record",
            R"({"rozadoFormFiller":{"active":true,"tabId":1,"runId":"3f2b","stage":"people"},"x":1})", false},
           {"a well-formed record under another key",
            R"({"other":{"active":true,"tabId":1,"runId":"3f2b","stage":"people"}})", false},
           {"values that are an array", R"([{"rozadoFormFiller":{}}])", false},
           {"no values", "missing", false},
           {"empty values", "{}", false},
       }) {
    // The word missing is not JSON, so it is caught before parsing and becomes a
    // default-constructed Json. The row with {} goes through the parser instead, which keeps
    // absent values and an empty object as two separate cases.
    const Json values = c.values == "missing" ? Json() : json(c.values);
    EXPECT_EQ(is_valid_workflow_update(current, values), c.valid) << c.what;
  }
}

// The write stays fixed and only the stored record varies. Nothing counts as a run in progress
// unless the record is an object whose active is the boolean true: the string "true", the number
// 1, a missing member and an array around an active record all lead to refusal.
TEST(WorkflowUpdate, RefusesEveryWriteWhenNoRunIsInProgress) {
  // This write would pass against current, having the same tab and run and a known stage, so each
  // refusal below comes from the stored record alone.
  const Json advance = json(write(R"({"active":true,"tabId":1,"runId":"3f2b","stage":"people"})"));
  for (const auto& stored : std::vector<std::string>{
           "null",
           R"({"active":false,"tabId":1,"runId":"3f2b","stage":"done","application":null})",
           R"({"active":"true","tabId":1,"runId":"3f2b","stage":"people"})",
           R"({"active":1,"tabId":1,"runId":"3f2b","stage":"people"})",
           R"({"tabId":1,"runId":"3f2b","stage":"people"})",
           R"([{"active":true}])",
       }) {
    EXPECT_FALSE(is_valid_workflow_update(json(stored), advance)) << stored;
  }
  // A record without a run id matches a write without one; the other rules still hold.
  EXPECT_TRUE(is_valid_workflow_update(json(R"({"active":true,"tabId":1})"),
                                       json(write(R"({"active":true,"tabId":1,"stage":"route"})"))));
}

// Takes the whole session area, not the record itself. A session or record of the wrong shape,
// such as an array, must give false rather than an error, and an active member under another key
// does not count.
TEST(WorkflowActive, CountsOnlyARecordWhoseActiveIsTheBooleanTrue) {
  struct Case {
    std::string session;
    bool active;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"rozadoFormFiller":{"active":true}})", true},
           {R"({"rozadoFormFiller":{"active":false}})", false},
           {R"({"rozadoFormFiller":{"active":"true"}})", false},
           {R"({"rozadoFormFiller":{"active":1}})", false},
           {R"({"rozadoFormFiller":{}})", false},
           {R"({"rozadoFormFiller":[true]})", false},
           {R"({"other":{"active":true}})", false},
           {"{}", false},
           {"[]", false},
       }) {
    EXPECT_EQ(is_workflow_active(json(c.session)), c.active) << c.session;
  }
}

// A reservation needs three things at once: no update installing, no start pending and no active
// record in the session. Each refused row breaks exactly one of them. A finished record, whether
// it ended in done or error, does not block the next run.
TEST(BeginWorkflow, ReservesOneRunAtATimeAndNumbersThem) {
  struct Case {
    const char* what;
    bool installing;
    bool start_pending;
    std::string session;
    bool reserved;
  };
  for (const auto& c : std::vector<Case>{
           {"no run yet", false, false, "{}", true},
           {"the last run ended well", false, false, R"({"rozadoFormFiller":{"active":false,"stage":"done"}})", true},
           {"the last run failed", false, false, R"({"rozadoFormFiller":{"active":false,"stage":"error"}})", true},
           {"an update installs", true, false, "{}", false},
           {"a run is reserved", false, true, "{}", false},
           {"a run is in progress", false, false, R"({"rozadoFormFiller":{"active":true}})", false},
       }) {
    Data data;
    data.installing = c.installing;
    data.start_pending = c.start_pending;
    data.session = json(c.session);
    // Starting from 4 rather than 0 shows that the number is counted on from the stored one: a
    // reservation returns 5 and stores 5, while a refusal leaves 4.
    data.run_counter = 4;
    const auto run = begin_workflow(data);
    if (c.reserved) {
      ASSERT_TRUE(run) << c.what;
      EXPECT_EQ(*run, 5u) << c.what;
      EXPECT_TRUE(data.start_pending) << c.what;
      EXPECT_EQ(data.run_counter, 5u) << c.what;
    } else {
      ASSERT_FALSE(run) << c.what;
      EXPECT_EQ(run.error(), "已有填表流程進行中，請先停止") << c.what;
      // A refusal must not touch the flag. It stays true in the row where a run is already
      // reserved and false in the other refused rows, so a refused caller neither drops another's
      // reservation nor leaves one behind.
      EXPECT_EQ(data.start_pending, c.start_pending) << c.what;
      EXPECT_EQ(data.run_counter, 4u) << c.what;
    }
    // Reserving never writes the session. The record arrives later through a set request, and
    // until then start_pending alone holds off a second run.
    EXPECT_EQ(data.session, json(c.session)) << c.what;
  }
}

// Follows the hand-over between the two guards, first the pending flag and then the active record,
// through the application's own request handling.
TEST(BeginWorkflow, RefusesASecondRunUntilTheSessionAreaIsWritten) {
  testing::HelperApp app;
  std::vector<std::string> outcomes;
  // Both calls see a session without a record, so the second is refused by the flag that the first
  // one set. The counter is read after begin_workflow has raised it, which gives "run 1".
  app.change([&](Data& data) {
    outcomes.push_back(begin_workflow(data) ? "run " + std::to_string(data.run_counter) : "refused");
    outcomes.push_back(begin_workflow(data) ? "run " + std::to_string(data.run_counter) : "refused");
  });
  // The first record of the run ends the reservation; the record then holds the next one off.
  ASSERT_TRUE(app.local(R"({"method":"set","area":"session","values":{"rozadoFormFiller":{"active":true}}})"));
  // The refusal here comes from the active record that was just stored.
  app.change([&](Data& data) { outcomes.push_back(begin_workflow(data) ? "run" : "refused"); });
  // With the record gone and the flag already cleared, nothing blocks a new run. It gets number 2,
  // not 4, because the two refusals did not use up numbers.
  ASSERT_TRUE(app.local(R"({"method":"remove","area":"session","key":"rozadoFormFiller"})"));
  app.change([&](Data& data) {
    outcomes.push_back(begin_workflow(data) ? "run " + std::to_string(data.run_counter) : "refused");
  });
  EXPECT_EQ(outcomes, (std::vector<std::string>{"run 1", "refused", "refused", "run 2"}));
}

// Sends the writes as requests of the official window, so the check, the error text and the effect
// on the stored data are tested together.
TEST(WorkflowUpdate, AnOfficialWriteThatPassesReplacesTheRecordWhole) {
  testing::HelperApp app;
  // The extra key shows that a write leaves the rest of the session alone, and the flag is raised
  // so that its clearing can be seen at the end.
  app.change([](Data& data) {
    data.session = json(R"({"rozadoFormFiller":)" + support::to_compact_json(current) + R"(,"other":1})");
    data.start_pending = true;
  });
  EXPECT_EQ(testing::outcome(app.official(R"({"method":"set","area":"session","values":
      {"rozadoFormFiller":{"active":true,"tabId":1,"runId":"3f2b","stage":"people"}}})")), "ok null");
  // Only the run id makes this write unacceptable; final is a known stage.
  EXPECT_EQ(testing::outcome(app.official(R"({"method":"set","area":"session","values":
      {"rozadoFormFiller":{"active":true,"tabId":1,"runId":"zzzz","stage":"final"}}})")),
            "error Invalid workflow update");
  // Refused before its values are looked at.
  EXPECT_EQ(testing::outcome(app.official(R"({"method":"set","area":"session"})")), "error Invalid workflow update");
  // Read after both refusals, so it also proves that they changed nothing: the stage is still
  // people. The stored error and application are gone because the accepted write did not carry
  // them and members are not merged.
  const Data after = app.data();
  EXPECT_EQ(after.session,
            json(R"({"rozadoFormFiller":{"active":true,"tabId":1,"runId":"3f2b","stage":"people"},"other":1})"));
  EXPECT_FALSE(after.start_pending);
}

}  // namespace
}  // namespace qv::app
