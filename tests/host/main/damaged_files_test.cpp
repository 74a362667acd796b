// The three files of the application-data folder damaged by hand in every way
// a user or a failing disk can: the start either stops with a message that
// names the trouble (team.json, which holds the user's own data) or goes on
// with the built-in flow and route list; the damaged file is never changed and
// the other two files still load.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalog_updates/route_catalog.h"
#include "flow_updates/flow_store.h"
#include "helper_testing.h"
#include "main/data.h"
#include "main/setup.h"
#include "shell/app_core.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;
using support::Json;
using update_testing::read_file;
using update_testing::TempFolder;
using update_testing::write_file;

const std::string good_team = R"({"selectedRouteId":"r1","selectedTeamName":"玉山隊"})";
// The note and the 5 serve to show later that an undamaged file is taken over whole, members
// beyond highWater included.
const std::string good_flow_state = R"({"highWater":5,"note":"kept"})";

// A kind of damage: what it puts in the file's place, and (for team.json) a
// part of the message the start stops with.
struct Damage {
  const char* what;
  std::function<void(const fs::path&)> make;
  // Looked for as a part of the error, so an empty text matches whatever the error says; the
  // update-file test does not use it.
  std::string team_message;
};

void put(const fs::path& file, std::string_view text) { write_file(file, text); }

// Fills with x up to exactly the given size: a head of 6 bytes and no tail at 8,000,000 bytes get
// 7,999,994 of them. The size must be no less than head and tail together, or the unsigned
// subtraction wraps round.
std::string huge_text(std::string head, std::size_t bytes, std::string tail) {
  return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

const std::string invalid_team = "Invalid saved team data; restore or repair team.json before starting";

// The kinds fall into three groups: content refused as text or as JSON, valid JSON that is not an
// object, and things that are no regular file. The path must be free when make runs, since
// create_symlink fails where something exists. The link's target is its own bare file name,
// resolved in its own folder, so opening it goes in circles.
std::vector<Damage> damages() {
  return {
      {"an empty file", [](const fs::path& f) { put(f, ""); }, "parse error"},
      {"white space only", [](const fs::path& f) { put(f, " \n\t"); }, "parse error"},
      {"text cut in a string", [](const fs::path& f) { put(f, R"({"selectedTeamName":"玉)"); }, "parse error"},
      {"text cut after a member", [](const fs::path& f) { put(f, R"({"a":1,)"); }, "parse error"},
      {"a UTF-8 sequence cut short", [](const fs::path& f) { put(f, "{\"a\":\"\xE7\x8E\"}"); }, "UTF-8"},
      {"not JSON", [](const fs::path& f) { put(f, "selectedTeamName=玉山隊"); }, "parse error"},
      {"two values", [](const fs::path& f) { put(f, "{}{}"); }, "parse error"},
      {"NUL bytes", [](const fs::path& f) { put(f, std::string(64, '\0')); }, "NUL byte"},
      {"a byte-order mark", [](const fs::path& f) { put(f, "\xEF\xBB\xBF" + good_team); }, "byte-order mark"},
      {"an array", [](const fs::path& f) { put(f, "[{\"a\":1}]"); }, invalid_team},
      {"a string", [](const fs::path& f) { put(f, R"("{}")"); }, invalid_team},
      {"a number", [](const fs::path& f) { put(f, "12"); }, invalid_team},
      {"true", [](const fs::path& f) { put(f, "true"); }, invalid_team},
      {"null", [](const fs::path& f) { put(f, "null"); }, invalid_team},
      {"8 MB that are no JSON", [](const fs::path& f) { put(f, huge_text("{\"a\":\"", 8'000'000, "")); },
       "parse error"},
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "Is a directory"},
      {"a link to itself", [](const fs::path& f) { fs::create_symlink(f.filename(), f); },
       "Too many levels of symbolic links"},
  };
}

// What the file holds now, to see that nothing changed it.
std::string snapshot(const fs::path& file) {
  std::error_code error;
  // symlink_status looks at the link itself; following the link to itself would end in an error
  // instead of a type.
  const auto status = fs::symlink_status(file, error);
  if (fs::is_symlink(status)) return "link to " + fs::read_symlink(file).string();
  // The entry count gives away a file put in there by the start: "folder of 0" would become
  // "folder of 1".
  if (fs::is_directory(status)) return "folder of " + std::to_string(std::distance(fs::directory_iterator(file), {}));
  return "file " + read_file(file);
}

// One start on a scratch data home.
struct DamagedStart {
  fs::path folder() const { return scratch / "Tarnwick"; }
  // A good team.json and flow-updates.json (and no route list: the built-in
  // one), then `name` damaged.
  void prepare(const std::string& name, const Damage& damage) {
    fs::create_directories(folder());
    for (const auto& [file, text] : std::vector<std::pair<std::string, std::string>>{
             {"team.json", good_team}, {"flow-updates.json", good_flow_state}}) {
      // The damaged name is skipped, as its place must be empty for make. For
      // itinerary-catalog.json neither name matches, and both good files are written.
      if (file != name) write_file(folder() / file, text);
    }
    damage.make(folder() / name);
    // Taken after the damage and before the start, so a later difference is the start's doing.
    before = snapshot(folder() / name);
  }
  std::expected<void, std::string> start() {
    // A named object, as a temporary would be destroyed before setup_app runs.
    testing::DataHomeAt home(scratch.path());
    return setup_app(app);
  }

  TempFolder scratch;
  shell::AppHandle app{std::make_shared<shell::AppCore>()};
  std::string before;
};

TEST(DamagedTeamFile, StopsTheStartWithItsMessageAndStaysAsItIs) {
  for (const Damage& damage : damages()) {
    DamagedStart run;
    run.prepare("team.json", damage);
    const auto started = run.start();
    ASSERT_FALSE(started) << damage.what;
    EXPECT_NE(started.error().find(damage.team_message), std::string::npos) << damage.what << ": " << started.error();
    EXPECT_EQ(snapshot(run.folder() / "team.json"), run.before) << damage.what;
    EXPECT_FALSE(run.app.state<DataStore>()) << damage.what;
    // Nothing else was written beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(run.folder()), {}), 2) << damage.what;
  }
}

TEST(DamagedTeamFile, AFileTheUserCannotReadStopsTheStartWithTheSystemsReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
  DamagedStart run;
  run.prepare("team.json", {"unreadable", [](const fs::path& f) {
                              put(f, good_team);
                              fs::permissions(f, fs::perms::none);
                            }, ""});
  const auto started = run.start();
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("Permission denied"), std::string::npos) << started.error();
  // The snapshot from prepare is no help here, as the file could not be read then; it is made
  // readable again and compared with the text that was put in.
  fs::permissions(run.folder() / "team.json", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(run.folder() / "team.json"), good_team);
}

TEST(DamagedTeamFile, AHugeObjectIsTakenAsSaved) {
  DamagedStart run;
  const std::string huge = huge_text(R"({"selectedTeamName":")", 8'000'000, R"("})");
  run.prepare("team.json", {"8 MB of one object", [&](const fs::path& f) { put(f, huge); }, ""});
  ASSERT_TRUE(run.start());
  // The first star takes the result of the lock, the second the data behind it. The whole object
  // must be there, the name of nearly 8 MB included.
  EXPECT_EQ((**run.app.state<DataStore>()->lock()).local, testing::json(huge));
  EXPECT_EQ(read_file(run.folder() / "team.json"), huge);
}

TEST(DamagedUpdateFiles, LeaveTheBuiltInFlowAndRouteListWhileTheTeamLoadsAndTheFileStaysAsItIs) {
  std::vector<Damage> all = damages();
  // Added in this test and not in damages(), because a huge object is good data for team.json, as
  // the test before shows.
  all.push_back({"12 MB of one object", [](const fs::path& f) {
                   put(f, huge_text(R"({"highWater":9,"pad":")", 12'000'000, R"("})"));
                 }, ""});
  all.push_back({"an object of the wrong members", [](const fs::path& f) {
                   put(f, R"({"highWater":"9","active":"flow","previous":7,"payload":[],"signature":{}})");
                 }, ""});
  for (const std::string name : {"flow-updates.json", "itinerary-catalog.json"}) {
    for (const Damage& damage : all) {
      const std::string what = name + ", " + damage.what;
      DamagedStart run;
      run.prepare(name, damage);
      const auto started = run.start();
      ASSERT_TRUE(started) << what << ": " << started.error();
      EXPECT_EQ(snapshot(run.folder() / name), run.before) << what;
      EXPECT_EQ((**run.app.state<DataStore>()->lock()).local, testing::json(good_team)) << what;
      // auto copies the value out of the shared store, so the checks below work on a copy and not
      // on the store itself.
      const auto catalog = **(*run.app.state<catalog_updates::SharedCatalog>())->lock();
      // An absent document stands for the built-in list. It is absent also when the flow file is
      // the damaged one, since prepare writes no route list.
      EXPECT_FALSE(catalog.document) << what;
      EXPECT_EQ(catalog.message, "使用已儲存的行程清單") << what;
      const auto updater = **(*run.app.state<flow_updates::SharedUpdater>())->lock();
      EXPECT_EQ(updater.message, "開始填表前會自動檢查流程更新") << what;
      if (name == "flow-updates.json") {
        // No flow to run but the built-in one, and no sequence mark from the damage.
        EXPECT_TRUE(updater.flow_state.value("active", Json()).is_null()) << what;
        // Neither the 5 of the good state nor the 9 that two of the damaged files hold may appear;
        // the start falls back to 1.
        EXPECT_EQ(updater.flow_state["highWater"], 1) << what;
      } else {
        EXPECT_EQ(updater.flow_state, testing::json(good_flow_state)) << what;
      }
    }
  }
}

}  // namespace
}  // namespace qv::app
