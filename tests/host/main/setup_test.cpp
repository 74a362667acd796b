// The setup hook: where the application-data folder is, the stores it
// registers at start, and the team files that stop the start.
#include "main/setup.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog_updates/route_catalog.h"
#include "flow_updates/flow_store.h"
#include "helper_testing.h"
#include "main/data.h"
#include "shell/app_core.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;
using support::Json;
using update_testing::read_file;
using update_testing::TempFolder;
using update_testing::write_file;

// Sets or unsets an environment variable while it lives.
class ScopedVariable {
 public:
  // The old value is copied before setenv or unsetenv, since the text getenv points to may not
  // survive them. An empty optional unsets the variable, while an empty string sets it to empty
  // text; the cases below tell the two apart.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a bare pointer and used again in the destructor, so the name must outlive the object;
  // the tests pass string literals.
  const char* name_;
  std::optional<std::string> previous_;
};

// Gives an empty string when the user database has no entry or no directory for this user. The
// test asserts that this is not so, because its expected paths start with the result.
std::string user_database_home() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(AppDataFolder, ComesFromXdgDataHomeThenHomeThenTheUserDatabase) {
  const std::string from_user_database = user_database_home() + "/.local/share/Tarnwick";
  ASSERT_NE(user_database_home(), "");
  struct Case {
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::string folder;
  };
  // A relative or empty XDG_DATA_HOME counts as unset, and so does an empty HOME. The last case,
  // "relative" with "", therefore passes over both variables and ends at the user database.
  for (const auto& c : std::vector<Case>{
           {"/data/home", "/home/hiker", "/data/home/Tarnwick"},
           {"/data/home/", std::nullopt, "/data/home/Tarnwick"},
           {"relative/data", "/home/hiker", "/home/hiker/.local/share/Tarnwick"},
           {"", "/home/hiker", "/home/hiker/.local/share/Tarnwick"},
           {std::nullopt, "/home/hiker", "/home/hiker/.local/share/Tarnwick"},
           {std::nullopt, "", from_user_database},
           {std::nullopt, std::nullopt, from_user_database},
           {"relative", "", from_user_database},
       }) {
    ScopedVariable xdg("XDG_DATA_HOME", c.xdg_data_home);
    ScopedVariable home("HOME", c.home);
    const auto folder = app_data_folder();
    ASSERT_TRUE(folder) << folder.error();
    // Both sides are normalised, so a doubled slash in the joined path makes no difference and
    // only the folder named has to match.
    EXPECT_EQ(fs::path(*folder).lexically_normal(), fs::path(c.folder).lexically_normal())
        << c.xdg_data_home.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

TEST(AppDataFolder, IsMissingForAUserWithoutAHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can take on a user that the user database lacks";
  // A user id that no entry of the user database names.
  uid_t nobody_known = 54'321;
  while (::getpwuid(nobody_known)) ++nobody_known;
  // Giving up all three user ids cannot be taken back, so it happens in a forked child that sends
  // its answer to the parent through this pipe.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  // The child ends with _exit, so it never returns into GoogleTest to run the remaining tests a
  // second time.
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // Sent if setresuid fails, so that the comparison at the end shows the user was not changed
    // instead of a misleading folder answer.
    std::string answer = "no change of user";
    if (::setresuid(nobody_known, nobody_known, nobody_known) == 0) {
      const auto folder = app_data_folder();
      answer = folder ? "folder " + folder->string() : "error " + folder.error();
    }
    (void)!::write(pipe_fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[512];
  // read gives 0 at the end only once no write end is open. The parent has closed its own copy
  // above; with that still open, this loop would wait for ever after the child has ended.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(answer, "error Missing application data directory");
}

// The hook run on a bare application with the data home in a scratch folder.
class SetupHook : public ::testing::Test {
 protected:
  // The data home is redirected just for this one call, and tests that need another folder make
  // their own DataHomeAt and call setup_app directly.
  std::expected<void, std::string> run_setup() {
    testing::DataHomeAt home(scratch.path());
    return setup_app(app);
  }
  fs::path folder() const { return scratch / "Tarnwick"; }
  void write_store_file(const std::string& name, std::string_view text) {
    fs::create_directories(folder());
    write_file(folder() / name, text);
  }
  // Like the two methods below, this returns a copy made while the temporary guard still holds the
  // lock. Nothing here checks for an unregistered store or a poisoned lock, so call it only after
  // a setup that succeeded.
  Data data() { return **app.state<DataStore>()->lock(); }
  flow_updates::Updater updater() { return **(*app.state<flow_updates::SharedUpdater>())->lock(); }
  catalog_updates::Catalog catalog() { return **(*app.state<catalog_updates::SharedCatalog>())->lock(); }

  TempFolder scratch;
  shell::AppHandle app{std::make_shared<shell::AppCore>()};
};

TEST_F(SetupHook, AFirstStartCreatesTheFolderAndRegistersTheStartValues) {
  // Neither "not" nor "yet" exists, so setup has to create the parent folders as well as its own.
  testing::DataHomeAt home(scratch / "not" / "yet");
  ASSERT_TRUE(setup_app(app));
  const fs::path made = scratch / "not" / "yet" / "Tarnwick";
  EXPECT_TRUE(fs::is_directory(made));
  // An empty folder shows that the start values checked below are held in memory and that a first
  // start writes no file for them.
  EXPECT_TRUE(fs::is_empty(made));

  const auto catalog = this->catalog();
  EXPECT_EQ(catalog.path, made / "itinerary-catalog.json");
  EXPECT_FALSE(catalog.document);
  EXPECT_EQ(catalog.sequence, 0u);
  EXPECT_EQ(catalog.message, "使用已儲存的行程清單");

  const auto updater = this->updater();
  EXPECT_EQ(updater.path, made / "flow-updates.json");
  EXPECT_EQ(updater.flow_state, (Json{{"highWater", 1}}));
  EXPECT_EQ(updater.message, "開始填表前會自動檢查流程更新");

  const Data data = this->data();
  EXPECT_EQ(data.team_path, made / "team.json");
  EXPECT_EQ(data.local, Json::object());
  EXPECT_EQ(data.session, Json::object());
  EXPECT_EQ(data.flow_script, "");
  EXPECT_EQ(data.run_counter, 0u);
  EXPECT_FALSE(data.start_pending);
  EXPECT_FALSE(data.installing);
}

TEST_F(SetupHook, TakesTheTeamFileExactlyAsSaved) {
  // The spaces around the name, the unknown member, the fraction, the negative number and the null
  // would each reveal a load that trims, filters or converts what it reads.
  const std::string saved = R"({"selectedMemberData":{"leader":{"name":" 甲 "}},"unknown":[1,2.5,-3],"a":null})";
  write_store_file("team.json", saved);
  ASSERT_TRUE(run_setup());
  EXPECT_EQ(data().local, testing::json(saved));
  EXPECT_EQ(read_file(folder() / "team.json"), saved);
}

TEST_F(SetupHook, ATeamFileThatHoldsNoReadableObjectStopsTheStartAndStaysAsItIs) {
  struct Case {
    const char* what;
    std::string text;
    std::string message_part;
  };
  for (const auto& c : std::vector<Case>{
           {"an empty file", "", "parse error"},
           {"a broken text", R"({"selectedTeamName":"x")", "parse error"},
           {"a byte-order mark", "\xEF\xBB\xBF{}", "byte-order mark"},
           {"an array", "[]", "Invalid saved team data; restore or repair team.json before starting"},
           {"a string", R"("team")", "Invalid saved team data; restore or repair team.json before starting"},
           {"null", "null", "Invalid saved team data; restore or repair team.json before starting"},
       }) {
    // Each case has its own folder and application, hiding the fixture's members of the same
    // names, so a store registered in one case cannot satisfy the checks of the next.
    TempFolder scratch;
    fs::create_directories(scratch / "Tarnwick");
    write_file(scratch / "Tarnwick" / "team.json", c.text);
    shell::AppHandle app(std::make_shared<shell::AppCore>());
    testing::DataHomeAt home(scratch.path());
    const auto result = setup_app(app);
    ASSERT_FALSE(result) << c.what;
    EXPECT_NE(result.error().find(c.message_part), std::string::npos) << c.what << ": " << result.error();
    // The entries that begin with "Invalid" are whole messages and must match exactly. The others
    // are fragments of a longer message, for which the search above is enough.
    if (c.message_part.starts_with("Invalid")) {
      EXPECT_EQ(result.error(), c.message_part);
    }
    EXPECT_EQ(read_file(scratch / "Tarnwick" / "team.json"), c.text) << c.what;
    // A count of one means that team.json is alone in the folder: the failed start left no backup
    // or temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch / "Tarnwick"), fs::directory_iterator()), 1) << c.what;
    // The two stores before it are in place; Data is not.
    EXPECT_TRUE(app.state<catalog_updates::SharedCatalog>()) << c.what;
    EXPECT_TRUE(app.state<flow_updates::SharedUpdater>()) << c.what;
    EXPECT_FALSE(app.state<DataStore>()) << c.what;
  }
}

TEST_F(SetupHook, ATeamFileThatCannotBeReadStopsTheStartWithTheSystemsReason) {
  // A directory in the file's place makes the read fail for root too, which taking away read
  // permission would not.
  fs::create_directories(folder() / "team.json");
  auto result = run_setup();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("Is a directory"), std::string::npos) << result.error();
  EXPECT_TRUE(fs::is_directory(folder() / "team.json"));
}

TEST_F(SetupHook, AFolderThatCannotBeMadeStopsTheStartBeforeAnyStore) {
  write_file(scratch / "Tarnwick", "a file in the folder's place");
  auto result = run_setup();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("Tarnwick"), std::string::npos) << result.error();
  // A failure to make the folder comes before the first store is registered, unlike a bad team
  // file, which is found when the catalog and the updater are already in place.
  EXPECT_FALSE(app.state<catalog_updates::SharedCatalog>());
  EXPECT_FALSE(app.state<flow_updates::SharedUpdater>());
  EXPECT_EQ(read_file(scratch / "Tarnwick"), "a file in the folder's place");
}

TEST_F(SetupHook, ReadsAFlowStateUpToItsSizeLimitAndNeverStopsOnTheOtherStores) {
  const std::string head = R"({"highWater":9,"pad":")";
  // The padding leaves room for the head and the two closing characters, so the file is exactly
  // 3,004,096 bytes long, the largest size that is still read. The file in the second half has one
  // p more and is otherwise the same valid JSON, so size alone decides.
  std::string fits = head + std::string(3'004'096 - head.size() - 2, 'p') + "\"}";
  write_store_file("flow-updates.json", fits);
  write_store_file("itinerary-catalog.json", R"({"payload":"AAAA","signature":"AAAA"})");
  ASSERT_TRUE(run_setup());
  EXPECT_EQ(updater().flow_state["highWater"], 9);
  // The saved catalog is not taken, yet setup succeeds with the usual message and leaves the file
  // on disk as it was.
  EXPECT_FALSE(catalog().document);
  EXPECT_EQ(catalog().message, "使用已儲存的行程清單");
  EXPECT_EQ(read_file(folder() / "itinerary-catalog.json"), R"({"payload":"AAAA","signature":"AAAA"})");
  EXPECT_EQ(read_file(folder() / "flow-updates.json"), fits);

  TempFolder other;
  fs::create_directories(other / "Tarnwick");
  write_file(other / "Tarnwick" / "flow-updates.json", head + std::string(3'004'097 - head.size() - 2, 'p') + "\"}");
  shell::AppHandle second(std::make_shared<shell::AppCore>());
  testing::DataHomeAt home(other.path());
  ASSERT_TRUE(setup_app(second));
  // At one byte over the limit the start still succeeds, but the state is the start value 1 and
  // not the 9 that the file holds.
  EXPECT_EQ((**(*second.state<flow_updates::SharedUpdater>())->lock()).flow_state, (Json{{"highWater", 1}}));
}

}  // namespace
}  // namespace qv::app
