/*
 * Checks the rules that decide where each window may navigate and how far the page in it is
 * trusted, and the call that hands a link to an outside program. Most tests run a table of cases
 * through one function and print the URL on a mismatch, so a failure names its row. The URLs are
 * built from the host and scheme constants in settings, so the tables follow a change of those
 * values. The last test reads its result from a log file that another process writes, so the log
 * path must be in the environment before the call.
 */
#include "main/window_policies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main/helper_command.h"
#include "quorvel/settings.h"

namespace qv::app {
namespace {

const std::string official(settings::official_host);
const std::string scheme(settings::local_scheme);
const std::string http_host(settings::local_http_host);

struct UrlCase {
  std::string url;
  bool expected;
};

// User info, path, query and fragment play no part, and the scheme may be in capitals. A missing
// port counts as 443, so the first three rows agree while 8443 fails. The host must match in full:
// a subdomain or a trailing dot makes it another host.
TEST(IsOfficialUrl, HoldsForHttpsOnTheOfficialHostAndPort443Only) {
  for (const auto& c : std::vector<UrlCase>{
           {"https://" + official + "/apply_1.aspx", true},
           {"https://" + official + ":443/apply_1.aspx", true},
           {"https://" + official, true},
           {"https://user:pass@" + official + "/apply_1.aspx?x=1#y", true},
           {"HTTPS://" + official + "/", true},
           {"https://" + official + ":8443/apply_1.aspx", false},
           {"http://" + official + "/apply_1.aspx", false},
           {"https://sub." + official + "/", false},
           {"https://" + official + "./", false},
           {"https://127.0.0.1/", false},
           {"https://[::1]/", false},
           {"wss://" + official + "/", false},
       }) {
    // The function takes a parsed URL, so a row that does not parse must stop the test here,
    // before the result is dereferenced.
    auto url = support::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(is_official_url(*url), c.expected) << c.url;
  }
}

// This filter takes raw text, so it must also answer false for an empty string or text that is no
// URL. The application's own pages are refused as well.
TEST(OfficialNavigationFilter, LetsTheWindowGoOnlyToOfficialPages) {
  for (const auto& c : std::vector<UrlCase>{
           {"https://" + official + "/apply_1_2.aspx", true},
           {"https://" + official + ":443/", true},
           {"http://" + official + "/", false},
           {"https://" + official + ":444/", false},
           {"https://elsewhere.test/", false},
           {"about:blank", false},
           {"data:text/html,x", false},
           {"javascript:alert(1)", false},
           {scheme + "://localhost/pages/popup.html", false},
           {"http://" + http_host + "/pages/popup.html", false},
           {"", false},
           {"not a url", false},
       }) {
    EXPECT_EQ(official_navigation_filter(c.url), c.expected) << c.url;
  }
}

// The filter is looser than `caller_kind`: under the local scheme any host passes, and on the
// local HTTP host both http and https pass with any port. A page may thus be shown in a window and
// still not be trusted as a caller.
TEST(MembersNavigationFilter, KeepsTheWindowOnTheApplicationsOwnPages) {
  for (const auto& c : std::vector<UrlCase>{
           {scheme + "://localhost/pages/members.html", true},
           {scheme + "://any-host/pages/members.html", true},
           {"http://" + http_host + "/pages/members.html", true},
           {"http://" + http_host + ":8080/x", true},
           {"https://" + http_host + "/x", true},
           {"about:blank", false},
           {"https://" + official + "/", false},
           {"https://elsewhere.test/pages/members.html", false},
           {"http://sub." + http_host + "/", false},
           {"", false},
       }) {
    EXPECT_EQ(members_navigation_filter(c.url), c.expected) << c.url;
  }
}

TEST(DenyNewWindow, DeniesWhateverTheUrl) {
  for (const char* url : {"", "https://elsewhere.test/", "about:blank"}) {
    EXPECT_EQ(deny_new_window(url), shell::NewWindowAnswer::deny);
  }
}

// The label decides which pages count, and neither kind of trust carries over: "main" on an
// official page is untrusted, and so is "official" on a local page. Labels are compared with case,
// so "Main" gets nothing even on a local page.
TEST(CallerKind, TrustsEachWindowOnlyOnItsOwnPages) {
  struct Case {
    const char* label;
    std::string url;
    CallerKind kind;
  };
  for (const auto& c : std::vector<Case>{
           {"main", scheme + "://localhost/pages/popup.html", CallerKind::local},
           {"members", scheme + "://localhost/pages/members.html?x#y", CallerKind::local},
           {"members", "http://" + http_host + ":1234/pages/members.html", CallerKind::local},
           {"main", scheme + "://other/pages/popup.html", CallerKind::untrusted},
           {"main", "https://" + http_host + "/", CallerKind::untrusted},
           {"main", "https://" + official + "/apply_1.aspx", CallerKind::untrusted},
           {"main", "", CallerKind::untrusted},
           {"official", "https://" + official + "/apply_1.aspx", CallerKind::official},
           {"official", "https://" + official + ":8443/", CallerKind::untrusted},
           {"official", scheme + "://localhost/pages/popup.html", CallerKind::untrusted},
           {"Main", scheme + "://localhost/pages/popup.html", CallerKind::untrusted},
           {"other", scheme + "://localhost/pages/popup.html", CallerKind::untrusted},
       }) {
    EXPECT_EQ(caller_kind(c.label, c.url), c.kind) << c.label << " " << c.url;
  }
}

// Polls for about four seconds (200 rounds of 20 ms) and opens the file anew in each round, as it
// may not exist yet. On a timeout the result is empty, which makes the caller's comparison fail.
std::string wait_for_file(const std::filesystem::path& path) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // The closing newline marks the text as complete; without this check a half-written log could
    // be returned.
    if (!text.str().empty() && text.str().back() == '\n') return text.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

TEST(OpenExternalUrl, HandsTheUrlOverAsOneArgumentAndDoesNotWait) {
  // Test builds open links with a stand-in that writes its one argument to a file.
  const auto dir = std::filesystem::temp_directory_path() / ("qv-open-" + std::to_string(::getpid()));
  // The process id in the name keeps test runs that overlap from reading each other's log.
  std::filesystem::create_directories(dir);
  const auto log = dir / "opened.log";
  ::setenv("QV_OPEN_LOG", log.c_str(), 1);
  // Spaces, quotes, `;`, `$( )` and `|` would be split or run by a shell, so the log equals this
  // text only if the URL arrives as one untouched argument.
  const std::string url = "https://quorvel.example/velstane?a=1;b='2' \"three\" $(four) | five";
  ASSERT_TRUE(open_external_url(url));
  // The call may return before the log is written, hence the polling.
  EXPECT_EQ(wait_for_file(log), url + "\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qv::app
