// The application updater against fake update feeds on the HTTPS test server,
// signed at test time with the test build's minisign key: what it offers, and
// an install that replaces a real executable in an install folder of its own,
// or leaves it exactly as it was.
#include "shell/updater.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/support/minisign_tool.h"
#include "quorvel/settings.h"
#include "server/test_server.h"

namespace qv::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using qv::testing::MinisignKey;
using qv::testing::read_file;
using qv::testing::TemporaryFolder;
using qv::testing::TestServer;
using qv::testing::write_file;
namespace fs = std::filesystem;

const std::string pki = QV_TEST_PKI_DIR;
// A pre-release, so that the feed cases can lie on both sides of it: 0.3.0-beta.4 sorts below,
// 0.3.0-beta.10 and 0.3.0 above.
const std::string running_version = "0.3.0-beta.5";
// The two scripts differ in the word they print, so a test can tell which program is in place both
// by its bytes and by running it.
const std::string installed_program = "#!/bin/sh\necho installed\n";
const std::string update_program = "#!/bin/sh\necho updated\n";

// What a program prints when it is run.
std::string output_of(const fs::path& program) {
  // The string stays empty when the program cannot be started, for example because it lost its
  // execute permission, so a comparison with the expected word then fails.
  std::string output;
  if (FILE* pipe = ::popen(program.c_str(), "r")) {
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

// Sorted because a directory iterator promises no order. Names that start with a dot are listed
// too, which is how a temporary download left beside the program shows up; subfolders are named
// but not entered.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The server and the keys are made once and shared by the tests of the suite, while each test gets
// an install folder and a staging folder of its own. What the shared server remembers, its routes
// and its request log, is therefore cleared by reset() before each test.
class AppUpdater : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<TestServer>(TestServer::Options{QV_SOURCE_DIR, pki + "/localhost.pem",
                                                               pki + "/localhost.key"});
    keys_ = std::make_unique<TemporaryFolder>();
    key_ = qv::testing::test_app_update_key(QV_SOURCE_DIR);
    // A second working key that does not belong to the public key in settings(), for signatures
    // that are well formed but made by the wrong signer.
    other_key_ = qv::testing::generate_minisign_key(keys_->path(), "other");
  }
  static void TearDownTestSuite() {
    server_.reset();
    keys_.reset();
  }

  void SetUp() override {
    // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
    // with a dead server or without the second key.
    ASSERT_TRUE(server_->running()) << server_->error();
    ASSERT_FALSE(other_key_.secret_key.empty()) << "minisign could not make a key";
    reset();
  }

  // An empty server and the installed program as it was first put there.
  void reset() const {
    // Clearing the request log matters as much as clearing the routes: tests read from it whether
    // a download was asked for, and a request of an earlier case would answer for a later one.
    ASSERT_TRUE(server_->clear_routes());
    ASSERT_TRUE(server_->clear_requests());
    write_file(executable(), installed_program);
    fs::permissions(executable(), fs::perms(0755));
  }

  fs::path executable() const { return install_ / "velstane"; }
  // What the address template in settings() must become once {{target}} and {{arch}} are filled
  // in. Feeds are routed at this path, so an updater that fills them in differently never reaches
  // them.
  std::string feed_path() const { return "/velstane/app-updates/v1/linux-" + UpdaterPlugin::arch() + ".json"; }

  // The result is valid as it stands; tests that need something else change a copy.
  UpdaterPlugin::Settings settings(bool require_signed_version = true) const {
    return {.endpoints = {server_->url("/velstane/app-updates/v1/{{target}}-{{arch}}.json")},
            .pubkey = std::string(settings::app_update_pubkey),
            .require_signed_version = require_signed_version,
            .windows_install_mode = "passive"};
  }

  // The executable is named here because an empty one stands for the running process, which would
  // be the test program itself.
  UpdaterOptions options(std::size_t download_cap = update_download_cap) const {
    UpdaterOptions o;
    o.timeout = 5s;
    o.current_version = running_version;
    o.executable = executable().string();
    o.download_cap = download_cap;
    return o;
  }

  Updater updater(bool require_signed_version = true, std::size_t download_cap = update_download_cap) const {
    auto made = Updater::make(settings(require_signed_version), options(download_cap));
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
  }

  // A file with these bytes to sign and serve; its path.
  fs::path stage(std::string_view name, std::string_view bytes) const {
    // Staged files stay out of the install folder, so that names_in(install_) shows just the
    // program and whatever the updater leaves there.
    const auto path = staging_ / name;
    write_file(path, bytes);
    return path;
  }

  static inline std::unique_ptr<TestServer> server_;
  static inline std::unique_ptr<TemporaryFolder> keys_;
  static inline MinisignKey key_;
  static inline MinisignKey other_key_;
  TemporaryFolder install_folder_;
  TemporaryFolder staging_folder_;
  // These refer into the two folder objects above. Members are initialized in the order of their
  // declaration, so the folders must stay declared first.
  const fs::path& install_ = install_folder_.path();
  const fs::path& staging_ = staging_folder_.path();
};

TEST_F(AppUpdater, OffersOnlyAValidVersionAboveTheRunningOne) {
  struct Case {
    const char* name;
    json route;
    std::optional<std::string> offered;  // the version offered; nothing for no update
    std::optional<std::string> notes;
  };
  // Members in `extra` are merged over the basic feed, adding to it or replacing what is there.
  // The document is served as text, as a real feed would be.
  const auto feed = [](std::string version, json extra = json::object()) {
    json document = {{"version", std::move(version)}, {"url", "https://localhost/velstane/app.bin"},
                     {"signature", "untrusted comment: …"}};
    document.update(extra);
    return json{{"body", document.dump()}};
  };
  // By semantic versioning, build metadata does not count in a comparison, so beta.5+build.2
  // equals the running beta.5. Numeric parts compare as numbers, so beta.10 is above beta.5
  // although it would sort below it as text, and a release is above its own pre-releases.
  const Case cases[] = {
      {"no content", {{"status", 204}}, std::nullopt, std::nullopt},
      {"an older version", feed("0.3.0-beta.4"), std::nullopt, std::nullopt},
      {"the running version", feed("0.3.0-beta.5"), std::nullopt, std::nullopt},
      {"the running version with build metadata", feed("0.3.0-beta.5+build.2"), std::nullopt, std::nullopt},
      {"a pre-release that sorts above by number", feed("0.3.0-beta.10"), "0.3.0-beta.10", std::nullopt},
      {"the release", feed("0.3.0", {{"notes", "Faster forms"}}), "0.3.0", "Faster forms"},
      {"notes given as null", feed("1.0.0", {{"notes", nullptr}}), "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(server_->route(feed_path(), c.route));
    const auto answer = updater().check();
    // The answer has two layers: the outer one tells an error from a feed that was understood, the
    // inner one is empty when that feed offers nothing newer. Having no update must not come out
    // as an error.
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    ASSERT_EQ(answer->has_value(), c.offered.has_value()) << c.name;
    if (!c.offered) continue;
    EXPECT_EQ((*answer)->version, *c.offered) << c.name;
    EXPECT_EQ((*answer)->notes, c.notes) << c.name;
    EXPECT_EQ((*answer)->url, "https://localhost/velstane/app.bin") << c.name;
    // This text is no real signature, yet the update is offered: check() passes the signature on,
    // and judging it is left to the install.
    EXPECT_EQ((*answer)->signature, "untrusted comment: …") << c.name;
  }
  // The placeholders were filled in for this machine.
  const json log = server_->requests();
  // Without this check an empty log would let the loop below pass without comparing a single path.
  ASSERT_FALSE(log.empty());
  for (const auto& request : log) EXPECT_EQ(request["path"], feed_path());
  EXPECT_TRUE(UpdaterPlugin::arch() == "x86_64" || UpdaterPlugin::arch() == "aarch64") << UpdaterPlugin::arch();
}

TEST_F(AppUpdater, AnyOtherAnswerOfTheFeedIsAnError) {
  // A complete feed that would be offered. The member cases remove or replace one member of it, so
  // a refusal can be put down to that member alone.
  const json good = {{"version", "1.0.0"}, {"url", "https://localhost/velstane/app.bin"}, {"signature", "s"}};
  const auto without = [&](const char* member) {
    json document = good;
    document.erase(member);
    return document.dump();
  };
  const auto with = [&](const char* member, json value) {
    json document = good;
    document[member] = std::move(value);
    return document.dump();
  };
  // The notes alone are as long as the cap, so the other members and the punctuation push the
  // document over it while it remains valid JSON.
  json oversized = good;
  oversized["notes"] = std::string(update_feed_cap, 'n');
  struct Case {
    const char* name;
    json route;
  };
  // The 201 answer carries the good feed, so its status is the one thing to refuse. The versions
  // "v1.0.0" and "1.0" fail because a semantic version is three numbers without a prefix.
  const Case cases[] = {
      {"not found", {{"status", 404}}},
      {"a server failure", {{"status", 500}}},
      {"a redirect", {{"status", 302}, {"headers", {{"location", "/elsewhere"}}}}},
      {"another success status", {{"status", 201}, {"body", good.dump()}}},
      {"not JSON", {{"body", "version=1.0.0"}}},
      {"a JSON array", {{"body", "[]"}}},
      {"no version", {{"body", without("version")}}},
      {"no url", {{"body", without("url")}}},
      {"no signature", {{"body", without("signature")}}},
      {"a version that is a number", {{"body", with("version", 1)}}},
      {"a version with a v", {{"body", with("version", "v1.0.0")}}},
      {"a version with two numbers", {{"body", with("version", "1.0")}}},
      {"notes that are no text", {{"body", with("notes", json::array({"a"}))}}},
      {"a feed over its cap", {{"body", oversized.dump()}}},
      {"a feed cut off", {{"body", good.dump()}, {"destroyAfter", 10}}},
  };
  for (const auto& c : cases) {
    // Each case routes the same path again and relies on the new route taking the place of the
    // last one.
    ASSERT_TRUE(server_->route(feed_path(), c.route)) << c.name;
    const auto answer = updater().check();
    EXPECT_FALSE(answer) << c.name;
  }
}

TEST_F(AppUpdater, AsksTheEndpointsInOrderUntilOneAnswers) {
  // The first endpoint answers 503 and only the second has a feed, so version 1.0.0 can come from
  // nowhere but the second: a failed endpoint must not end the check.
  auto two = settings();
  two.endpoints = {server_->url("/first.json"), server_->url("/second.json")};
  ASSERT_TRUE(server_->route("/first.json", {{"status", 503}}));
  ASSERT_TRUE(server_->route("/second.json", {{"body", R"({"version":"1.0.0","url":"https://x/","signature":"s"})"}}));
  auto made = Updater::make(two, options());
  ASSERT_TRUE(made) << made.error();
  const auto answer = made->check();
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_EQ((*answer)->version, "1.0.0");
}

TEST_F(AppUpdater, RefusesSettingsItCannotWorkWith) {
  struct Case {
    const char* name;
    std::function<void(UpdaterPlugin::Settings&, UpdaterOptions&)> change;
  };
  // Each change spoils one thing in settings and options that are otherwise valid. The bare key
  // line consists of base64 characters only, so looking at the alphabet would not be enough to
  // refuse it.
  const Case cases[] = {
      {"no endpoint", [](auto& s, auto&) { s.endpoints.clear(); }},
      {"a public key that is no base64", [](auto& s, auto&) { s.pubkey = "not base64!"; }},
      {"the bare key line in place of the key file",
       [](auto& s, auto&) { s.pubkey = "RWQDXwfJF95+00piE5h2cgu7Mp2Iq7DYTFt72+g+yKbS5tpmnvE+vlL7"; }},
      {"a running version that is no semantic version", [](auto&, auto& o) { o.current_version = "0.3"; }},
      {"no executable there", [this](auto&, auto& o) { o.executable = (install_ / "missing").string(); }},
      {"no time to wait", [](auto&, auto& o) { o.timeout = 0ms; }},
  };
  for (const auto& c : cases) {
    // Taken fresh for each case, so that one case's damage does not carry over and make the next
    // one fail for the wrong reason.
    auto s = settings();
    auto o = options();
    c.change(s, o);
    EXPECT_FALSE(Updater::make(s, o)) << c.name;
  }
  // The application's own updater works on the running executable.
  auto own = Updater::make(settings(), UpdaterOptions{.timeout = 1s, .current_version = running_version,
                                                      .executable = {}, .download_cap = update_download_cap});
  ASSERT_TRUE(own) << own.error();
  // /proc/self/exe is a link to the program of the calling process, here the test program. An
  // empty executable must resolve to that same path with links followed.
  EXPECT_EQ(own->executable(), fs::canonical("/proc/self/exe").string());
}

TEST_F(AppUpdater, InstallsOnlyADownloadItsSignatureSpeaksFor) {
  const auto update = stage("update", update_program);
  const auto other_bytes = stage("other", "#!/bin/sh\necho other\n");
  // The padding follows the script's last newline and starts with '#', so the shell takes it for a
  // comment and the program still prints "updated". With 23 bytes of script, 977 and 978
  // characters are added, giving files of exactly 1000 and 1001 bytes for the cap of 1000.
  const auto at_cap = stage("at-cap", update_program + std::string(1000 - update_program.size(), '#'));
  const auto over_cap = stage("over-cap", update_program + std::string(1001 - update_program.size(), '#'));
  const std::string version = "0.4.0";
  // The signed comment has to name the version that is offered, 0.4.0 in these cases; the cases
  // below vary it to 0.4.1 or leave it out.
  const std::string comment = "version:0.4.0 timestamp:1";
  const std::string good = minisign_sign(key_, update, comment);
  // The defaults describe a download that is asked for and then refused, so a row states just what
  // differs from that.
  struct Case {
    const char* name;
    json route;          // how the download is served
    std::string signature;
    bool require_signed_version = true;
    std::size_t cap = update_download_cap;
    bool installs = false;
    // False for what can be refused before any bytes are fetched: a wrong key, a wrong or absent
    // version in the signed comment, a legacy or malformed signature, plain http. A signature of
    // other bytes stays true, because the mismatch shows only against the downloaded file.
    bool downloads = true;  // the file was asked for at all
    std::string url_path = "/velstane/downloads/app";
    // The download address as the feed writes it, "{host}" standing for the
    // server's "localhost:<port>"; the path the server must then be asked for.
    std::string address = {};
    std::string asked = {};
  };
  const json served = {{"body", {{"file", update.string()}}}};
  const Case cases[] = {
      {.name = "a valid update", .route = served, .signature = good, .installs = true},
      {.name = "exactly at the cap",
       .route = {{"body", {{"file", at_cap.string()}}}},
       .signature = minisign_sign(key_, at_cap, comment),
       .cap = 1000,
       .installs = true},
      {.name = "no version required and none stated",
       .route = served,
       .signature = minisign_sign(key_, update, "timestamp:1"),
       .require_signed_version = false,
       .installs = true},
      {.name = "a signature of other bytes", .route = served, .signature = minisign_sign(key_, other_bytes, comment)},
      {.name = "a signature by another key",
       .route = served,
       .signature = minisign_sign(other_key_, update, comment),
       .downloads = false},
      {.name = "a trusted comment with another version",
       .route = served,
       .signature = minisign_sign(key_, update, "version:0.4.1 timestamp:1"),
       .downloads = false},
      {.name = "a trusted comment without a version",
       .route = served,
       .signature = minisign_sign(key_, update, "timestamp:1"),
       .downloads = false},
      {.name = "a legacy signature",
       .route = served,
       .signature = minisign_sign(key_, update, comment, true),
       .downloads = false},
      {.name = "no signature file", .route = served, .signature = "RUQ=", .downloads = false},
      {.name = "a body over the cap",
       .route = {{"body", {{"file", over_cap.string()}}}},
       .signature = minisign_sign(key_, over_cap, comment),
       .cap = 1000},
      {.name = "a download that breaks off",
       .route = {{"body", {{"file", update.string()}}}, {"destroyAfter", 12}},
       .signature = good},
      {.name = "a download that is not found", .route = {{"status", 404}}, .signature = good},
      {.name = "a redirect", .route = {{"status", 302}, {"headers", {{"location", "/elsewhere"}}}}, .signature = good},
      {.name = "plain http", .route = served, .signature = good, .downloads = false, .url_path = "http"},
      {.name = "a scheme in capitals",
       .route = served,
       .signature = good,
       .installs = true,
       .address = "HTTPS://{host}/velstane/downloads/app"},
      // A URL parser takes the backslashes for path separators, so the address
      // names the download host; a parser that ends the host only at "/"
      // reads the part before the "@" as a user name, at another host (here the
      // server's own address), which serves the signed file.
      {.name = "a backslash path that another parser reads as a user name",
       .route = served,
       .signature = good,
       .address = "https://{host}\\velstane\\@127.0.0.1:{port}/velstane/downloads/app",
       .asked = "/velstane/@127.0.0.1:{port}/velstane/downloads/app"},
  };
  // With port 8443, "{host}" becomes "localhost:8443" and "{port}" becomes "8443". The search
  // starts again from the front after each replacement and comes to an end because no value
  // contains its own placeholder.
  const auto filled = [&](std::string text) {
    for (const auto& [placeholder, value] :
         {std::pair<std::string, std::string>{"{host}", "localhost:" + std::to_string(server_->port())},
          {"{port}", std::to_string(server_->port())}}) {
      for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder)) {
        text.replace(at, placeholder.size(), value);
      }
    }
    return text;
  };
  for (const auto& c : cases) {
    // An empty signature would be refused too, so a failed signing tool could make the refusal
    // cases pass without testing what they name.
    ASSERT_FALSE(c.signature.empty()) << c.name << ": minisign could not sign";
    // All cases share one install folder. After a case that installs, the old program has to be
    // put back and the log emptied before the next one.
    reset();
    ASSERT_TRUE(server_->route(c.url_path, c.route)) << c.name;
    // Taken after reset(), which writes the program file anew, and before the install, so the
    // inode number belongs to the file the updater finds.
    const struct stat before = [&] {
      struct stat s{};
      ::stat(executable().c_str(), &s);
      return s;
    }();
    // An address written out in the case comes first; the plain http case is built by hand with
    // the test server's own port; the others use the server's https address.
    const std::string url = !c.address.empty()     ? filled(c.address)
                            : c.url_path == "http" ? "http://localhost:" + std::to_string(server_->port()) + "/http"
                                                   : server_->url(c.url_path);
    const AppUpdate offered{.version = version, .notes = std::nullopt, .url = url, .signature = c.signature};

    // The offer is built by hand and no feed is asked, so any request in the log comes from the
    // download.
    const auto installed = updater(c.require_signed_version, c.cap).download_and_install(offered);

    EXPECT_EQ(installed.has_value(), c.installs) << c.name << (installed ? "" : ": " + installed.error());
    // Checked for successes and refusals alike: the temporary file must have become the program or
    // be gone.
    EXPECT_EQ(names_in(install_), std::vector<std::string>{"velstane"}) << c.name << ": no file left beside it";
    const json log = server_->requests();
    EXPECT_EQ(!log.empty(), c.downloads) << c.name;
    if (!c.asked.empty() && !log.empty()) {
      // The path and the Host header together show how the address was read: the request went to
      // localhost, with the backslashes turned into slashes and the "@" part kept in the path.
      // Nothing is routed at that path, so nothing is installed.
      EXPECT_EQ(log[0]["path"], filled(c.asked)) << c.name;
      EXPECT_EQ(log[0]["headers"]["host"], filled("{host}")) << c.name;
    }
    struct stat after{};
    ASSERT_EQ(::stat(executable().c_str(), &after), 0) << c.name;
    if (c.installs) {
      // Running the program shows more than its bytes would: the installed file also has to be
      // executable.
      EXPECT_EQ(output_of(executable()), "updated\n") << c.name;
      EXPECT_EQ(after.st_mode & 0777, 0755u) << c.name;
    } else {
      EXPECT_EQ(read_file(executable()), installed_program) << c.name;
      // Equal bytes would not tell an untouched program from one moved away and written back. An
      // unchanged inode number does.
      EXPECT_EQ(after.st_ino, before.st_ino) << c.name << ": the same file, not a copy";
      EXPECT_EQ(output_of(executable()), "installed\n") << c.name;
    }
  }
}

// The transfer goes on after a write fails, so the reason must be taken from
// the write itself, not read later.
TEST_F(AppUpdater, AWriteThatFailsIsReportedWithTheSystemsReason) {
  // The padding makes the body 65,559 bytes long, far over the 4096 byte limit set below, so the
  // write fails with most of the transfer still to come.
  const auto update = stage("update", update_program + std::string(64 * 1024, '#'));
  ASSERT_TRUE(server_->route("/velstane/app", {{"body", {{"file", update.string()}}}}));
  const AppUpdate offered{.version = "0.4.0", .notes = std::nullopt, .url = server_->url("/velstane/app"),
                          .signature = minisign_sign(key_, update, "version:0.4.0")};
  ASSERT_FALSE(offered.signature.empty());
  // Everything that needs to write files normally, staging and signing included, is done before
  // the limit is lowered, as the limit holds for the whole process.
  auto made = updater();
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again afterwards without privileges.
  rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto installed = made.download_and_install(offered);
  ::setrlimit(RLIMIT_FSIZE, &before);
  // Put back after the limit, so that no write can run into the small limit while the signal's
  // default action, which ends the process, is in force.
  std::signal(SIGXFSZ, old_handler);

  // The checks wait until limit and handler are restored: a failing ASSERT leaves the test at once
  // and would otherwise hand the small limit on to the tests after it.
  ASSERT_FALSE(installed);
  // Only the fixed start of the temporary name is compared, since the part after "update-" differs
  // from one download to the next.
  EXPECT_TRUE(installed.error().starts_with("updater: cannot write " + (install_ / ".velstane.update-").string()))
      << installed.error();
  EXPECT_TRUE(installed.error().ends_with(": " + std::string(std::strerror(EFBIG)))) << installed.error();
  EXPECT_EQ(read_file(executable()), installed_program);
  EXPECT_EQ(names_in(install_), std::vector<std::string>{"velstane"});
}

TEST_F(AppUpdater, ReplacesTheFileALinkPointsToAndKeepsTheLink) {
  const auto update = stage("update", update_program);
  ASSERT_TRUE(server_->route("/velstane/app", {{"body", {{"file", update.string()}}}}));
  const auto link = staging_ / "launcher";
  // The link lies in another folder than the program, so the updater has to follow it to find the
  // file to replace.
  fs::create_symlink(executable(), link);
  auto o = options();
  o.executable = link.string();
  auto made = Updater::make(settings(), o);
  ASSERT_TRUE(made) << made.error();
  ASSERT_TRUE(made->download_and_install({.version = "0.4.0",
                                          .notes = std::nullopt,
                                          .url = server_->url("/velstane/app"),
                                          .signature = minisign_sign(key_, update, "version:0.4.0")}));
  // Renaming the new file over the link's own path would leave a regular file here and the old
  // program untouched in the install folder.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(executable()), update_program);
  EXPECT_EQ(names_in(install_), std::vector<std::string>{"velstane"});
}

TEST_F(AppUpdater, RemovesOnlyTheDownloadsThatAnEarlierProcessLeftBesideTheProgram) {
  const auto started = fs::file_time_type::clock::now();
  const auto before = started - 1h;
  // The time is set after the write, because writing would set it to the present again.
  const auto make = [&](const fs::path& path, fs::file_time_type written) {
    write_file(path, "part of a download");
    fs::last_write_time(path, written);
  };
  // The pattern is ".velstane.update-" followed by exactly six letters or digits; both names fit
  // and are an hour older than the start.
  const std::vector<std::string> removed = {".velstane.update-Ab12Cd", ".velstane.update-zzzzzz"};
  for (const auto& name : removed) make(install_ / name, before);
  // Each name misses the pattern: five characters, seven, a dash among the six, no leading dot,
  // another program's name, an added ending, or no likeness at all. They are as old as the removed
  // ones, so it is the name that keeps them.
  const std::vector<std::string> others = {
      ".velstane.update-Ab12C",   ".velstane.update-Ab12Cde", ".velstane.update-Ab-2Cd", "velstane.update-Ab12Cd",
      ".other.update-Ab12Cd",     ".velstane.update-Ab12Cd.part", "notes.txt",
  };
  for (const auto& name : others) make(install_ / name, before);
  // From here on the names fit the pattern and something else must protect the entry: this one its
  // time, the next ones being a folder, a link, or a file one level down.
  make(install_ / ".velstane.update-Newer1", started + 1s);  // a download begun after the start
  fs::create_directory(install_ / ".velstane.update-Folder");
  fs::last_write_time(install_ / ".velstane.update-Folder", before);
  // The target is an old regular file, so a cleanup that looked through the link would take the
  // link for a leftover. Both have to stay.
  make(staging_ / "target", before);
  fs::create_symlink(staging_ / "target", install_ / ".velstane.update-Link12");
  fs::create_directory(install_ / "sub");
  make(install_ / "sub" / ".velstane.update-Ab12Cd", before);

  remove_leftover_downloads(executable().string(), started);

  // Comparing the full listing covers both directions: the two leftovers must be gone and nothing
  // else may be missing.
  std::vector<std::string> kept = others;
  kept.insert(kept.end(), {".velstane.update-Newer1", ".velstane.update-Folder", ".velstane.update-Link12", "sub",
                           "velstane"});
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(install_), kept);
  // Neither this file nor the one in "sub" appears in the listing of the install folder, so they
  // are checked on their own.
  EXPECT_TRUE(fs::exists(staging_ / "target"));
  EXPECT_TRUE(fs::exists(install_ / "sub" / ".velstane.update-Ab12Cd"));
  EXPECT_EQ(read_file(executable()), installed_program);
}

}  // namespace
}  // namespace qv::shell
