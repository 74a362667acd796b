/*
 * Checks how the flow in use is chosen from an Updater's state and how rollback_flow moves that
 * state one step back. A rollback puts previous in the place of active, clears previous, sets
 * paused and saves the result; with no flow left, the built-in script serves. The file and the
 * state in memory have to agree after a success, and both have to stay as they were after a failed
 * save. Tests start either from load_updater, which reads the scratch folder, or from store_with,
 * which sets the state directly.
 */
#include "flow_updates/flow_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "flow_updates/flow_loading.h"
#include "support/atomic_write.h"
#include "update_testing.h"

namespace qv::flow_updates {
namespace {

namespace fs = std::filesystem;
using support::Json;
using update_testing::flow_content;
using update_testing::read_file;
using update_testing::TempFolder;
using update_testing::write_file;

constexpr std::string_view start_message = "開始填表前會自動檢查流程更新";
constexpr std::string_view rolled_back = "已回復上一版流程；自動更新已暫停";

class FlowStore : public ::testing::Test {
 protected:
  // flow_a has sequence 3 and flow_b sequence 2, so they stand for a newer active flow and the
  // older one it replaced.
  static void SetUpTestSuite() {
    const auto envelopes = update_testing::sign_all(Json::array({
        {{"content", support::to_compact_json(flow_content(3, "A-3", "a();"))}},
        {{"content", support::to_compact_json(flow_content(2, "B-2", "b();"))}},
    }));
    ASSERT_EQ(envelopes.size(), 2u);
    flow_a = *support::parse_json(envelopes[0]);
    flow_b = *support::parse_json(envelopes[1]);
  }

  // Nothing is read or written here, so the checks and the highWater rule of load_updater do not
  // run. The caller gives a state that is already consistent, and the file first appears when a
  // rollback saves it.
  Updater store_with(const Json& state) const {
    return Updater{.path = state_file(), .flow_state = state, .message = std::string(start_message)};
  }
  fs::path state_file() const { return folder / "flow-updates.json"; }

  static void expect_status(const FlowStatus& status, std::string_view version, bool bundled, bool paused,
                            std::string_view message) {
    EXPECT_EQ(status.version, version);
    EXPECT_EQ(status.bundled, bundled);
    EXPECT_EQ(status.paused, paused);
    EXPECT_EQ(status.message, message);
  }

  // The probe has to exist first because ImmutableFile opens it to set the flag. The guard is a
  // temporary that dies at the end of the return statement, which clears the flag again so that
  // the folder can be removed.
  bool immutable_files_work() const {
    write_file(folder / "probe", "");
    return update_testing::ImmutableFile(folder / "probe").active();
  }

  TempFolder folder;
  static inline Json flow_a;
  static inline Json flow_b;
};

TEST_F(FlowStore, WithoutAStateFileTheBuiltInFlowServes) {
  const Updater updater = load_updater(folder.path());
  expect_status(flow_status(updater), "2026.11.12.1", true, false, start_message);
  EXPECT_EQ(active_flow_script(updater), std::string(BUILTIN_FLOW_SCRIPT));
  EXPECT_EQ(flow_status(updater).to_json(),
            (Json{{"version", "2026.11.12.1"}, {"bundled", true}, {"paused", false}, {"message", start_message}}));
}

TEST_F(FlowStore, AFirstRollbackOnAFreshInstallWritesTheFourMembersCompactly) {
  Updater updater = load_updater(folder.path());
  ASSERT_TRUE(rollback_flow(updater).has_value());
  // The empty state holds only highWater, so active and previous are filled in as null by the
  // rollback.
  EXPECT_EQ(read_file(state_file()), R"({"active":null,"highWater":1,"paused":true,"previous":null})");
  expect_status(flow_status(updater), "2026.11.12.1", true, true, rolled_back);
}

TEST_F(FlowStore, RollbackReturnsToThePreviousFlowAndThenToTheBuiltInOne) {
  // The note is a member the store has no use for; it is here to show that two rollbacks and their
  // saves carry it along.
  Updater updater = store_with({{"active", flow_a}, {"previous", flow_b}, {"highWater", 3}, {"note", {{"kept", 1}}}});
  expect_status(flow_status(updater), "A-3", false, false, start_message);
  EXPECT_EQ(active_flow_script(updater), "a();");

  ASSERT_TRUE(rollback_flow(updater).has_value());
  expect_status(flow_status(updater), "B-2", false, true, rolled_back);
  EXPECT_EQ(active_flow_script(updater), "b();");
  // After one step B-2 is active and previous is null, so the second rollback below has no flow to
  // return to and ends at the built-in one.
  EXPECT_TRUE(support::json_equal(updater.flow_state,
                                  {{"active", flow_b}, {"previous", nullptr}, {"highWater", 3},
                                   {"paused", true}, {"note", {{"kept", 1}}}}));
  EXPECT_EQ(read_file(state_file()), support::to_compact_json(updater.flow_state));

  ASSERT_TRUE(rollback_flow(updater).has_value());
  expect_status(flow_status(updater), "2026.11.12.1", true, true, rolled_back);
  EXPECT_EQ(active_flow_script(updater), std::string(BUILTIN_FLOW_SCRIPT));
  // The high-water mark stays, so neither flow can come back from the feed.
  EXPECT_EQ(updater.flow_state["highWater"], 3);
  EXPECT_EQ(updater.flow_state["note"], (Json{{"kept", 1}}));
}

TEST_F(FlowStore, OnlyTheValueTrueCountsAsPausedAndPausingKeepsTheActiveFlow) {
  // Only a JSON true pauses; the text "true" and the number 1 do not. The script is a(); in all
  // five cases, so pausing does not switch the active flow off.
  const std::vector<std::pair<Json, bool>> cases = {
      {true, true}, {false, false}, {"true", false}, {1, false}, {nullptr, false}};
  for (const auto& [stored, paused] : cases) {
    const Updater updater = store_with({{"active", flow_a}, {"highWater", 3}, {"paused", stored}});
    EXPECT_EQ(flow_status(updater).paused, paused) << stored;
    EXPECT_EQ(active_flow_script(updater), "a();") << stored;
  }
}

TEST_F(FlowStore, AFailedSaveChangesNothingAndLeavesTheTemporaryFile) {
  const fs::path temporary = support::temporary_path_for(state_file());
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string expected;
    // False only skips the comparison at the end of the loop; it does not claim that no temporary
    // file exists.
    bool temporary_written;
  };
  // Both guards live outside the arrange functions because their effect has to last through the
  // rollback that follows; the loop resets them afterwards.
  std::unique_ptr<update_testing::ImmutableFile> immutable;
  std::unique_ptr<update_testing::FileSizeLimit> limit;
  const std::string before = R"({"active":null,"highWater":1})";
  // The cases follow the steps of a save: opening the temporary file, writing it, then putting it
  // in the place of the state file. The limit of 10 bytes stops the second step because the new
  // state takes 59 bytes. In the last two cases the temporary file is already complete, so its
  // full text is checked.
  const std::vector<Case> cases = {
      {"the temporary path is a folder", [&] { fs::create_directory(temporary); }, "無法儲存流程更新", false},
      {"the disk takes only a few bytes",
       [&] { limit = std::make_unique<update_testing::FileSizeLimit>(10); }, "無法寫入流程更新", false},
      {"the state file is a folder",
       [&] {
         fs::remove(state_file());
         fs::create_directories(state_file() / "inside");
       },
       "無法啟用流程更新", true},
      {"the state file cannot be replaced",
       [&] { immutable = std::make_unique<update_testing::ImmutableFile>(state_file()); },
       "無法啟用流程更新", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the immutable flag the rollback would succeed and the case would fail for the wrong
    // reason. The name compared here has to match the one in the table.
    if (c.name == "the state file cannot be replaced" && !immutable_files_work()) {
      std::cout << "skipped where files cannot be made immutable: " << c.name << "\n";
      continue;
    }
    // An earlier case may have left a file or a folder at either path, and remove_all takes both.
    fs::remove_all(temporary);
    fs::remove_all(state_file());
    write_file(state_file(), before);
    Updater updater = load_updater(folder.path());
    const Json state = updater.flow_state;
    // The obstacle comes only after loading, so the updater starts from the good file in each
    // case.
    c.arrange();

    EXPECT_EQ(update_testing::message_of(rollback_flow(updater)), c.expected);
    // The limit holds for the whole process and the flag would block the next cleanup, so both are
    // lifted before anything else is done.
    limit.reset();
    immutable.reset();
    EXPECT_EQ(updater.flow_state, state);
    expect_status(flow_status(updater), "2026.11.12.1", true, false, start_message);
    // In the folder case there is no file left whose text could be compared.
    if (fs::is_regular_file(state_file())) {
      EXPECT_EQ(read_file(state_file()), before);
    }
    if (c.temporary_written) {
      EXPECT_EQ(read_file(temporary), R"({"active":null,"highWater":1,"paused":true,"previous":null})");
    }
  }
}

}  // namespace
}  // namespace qv::flow_updates
