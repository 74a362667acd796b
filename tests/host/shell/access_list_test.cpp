/*
 * Checks how capabilities and permission manifests are resolved into a list that tells whether a
 * command may run for a window label and a page URL. Small builders supply the inputs; resolution
 * joins them by permission name and gives either a list or an error, so the tests that query a
 * list assert it first. The URL patterns that remote capabilities rest on are tested separately
 * before that.
 */
#include "shell/access_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/settings.h"

namespace qv::shell {
namespace {

const std::string local_page = std::string(settings::local_scheme) + "://localhost/pages/popup.html";

// Two manifests, so that lookup by name can be told apart: the application's own under
// `app_manifest_key` and one under "tool". "allow-run" and "deny-run" concern the same command,
// which lets one capability hold both.
std::vector<PermissionManifest> manifests() {
  return {{.key = std::string(app_manifest_key),
           .permissions = {{.identifier = "allow-run", .description = "", .allow = {"run"}, .deny = {}},
                           {.identifier = "deny-run", .description = "", .allow = {}, .deny = {"run"}}},
           .default_set = std::nullopt},
          {.key = "tool",
           .permissions = {{.identifier = "allow-poke", .description = "", .allow = {"tool.poke"}, .deny = {}}},
           .default_set = std::nullopt}};
}

// Grants permissions on the application's own pages; with no remote URLs, a web page in the same
// window gets nothing.
Capability local(std::vector<std::string> windows, std::vector<std::string> permissions) {
  return {.identifier = "local", .description = "", .local = true, .remote_urls = {}, .windows = std::move(windows),
          .webviews = {}, .permissions = std::move(permissions)};
}

// The counterpart for web pages: one URL pattern and the fixed permission "allow-run". As `local`
// is false, the application's own pages are not covered.
Capability remote(std::string pattern, std::vector<std::string> windows) {
  return {.identifier = "remote", .description = "", .local = false, .remote_urls = {std::move(pattern)},
          .windows = std::move(windows), .webviews = {}, .permissions = {"allow-run"}};
}

// A pattern without a port stands for the default port of its scheme, so ":443" matches and
// ":8443" does not. User info, query and fragment are ignored. The star covers the path only; it
// does not reach to subdomains.
TEST(UrlPattern, MatchesSchemeHostPortAndPathGlob) {
  const auto pattern = UrlPattern::parse("https://site.test/*");
  ASSERT_TRUE(pattern);
  struct Case {
    const char* url;
    bool matches;
  };
  for (const auto& c : std::vector<Case>{
           {"https://site.test/", true},
           {"https://site.test/apply_1.aspx?x=1#f", true},
           {"https://site.test:443/a", true},
           {"https://user:pw@site.test/a", true},
           {"https://site.test:8443/a", false},
           {"http://site.test/a", false},
           {"https://sub.site.test/a", false},
           {"https://site.test./a", false},
           {"https://other.test/a", false},
       }) {
    auto url = support::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(pattern->matches(*url), c.matches) << c.url;
  }
}

// Without a star the path must be equal in full, so "/only/more" fails. A URL without a port means
// 443 here and so does not match 8443.
TEST(UrlPattern, KeepsAPortOtherThanTheDefaultAndAFixedPath) {
  const auto pattern = UrlPattern::parse("https://site.test:8443/only");
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->matches(*support::parse_url("https://site.test:8443/only")));
  EXPECT_FALSE(pattern->matches(*support::parse_url("https://site.test:8443/only/more")));
  EXPECT_FALSE(pattern->matches(*support::parse_url("https://site.test/only")));
}

// In order: no scheme, an empty host, a port above 65535 and a port that is no number.
TEST(UrlPattern, RefusesTextThatIsNoPattern) {
  for (const char* text : {"site.test/*", "https:///x", "https://site.test:99999/", "https://site.test:x/"}) {
    EXPECT_FALSE(UrlPattern::parse(text)) << text;
  }
}

// Both capabilities are in one list, so the rows also show that they do not mix: "main" may not
// run the command on site.test, nor "remote" on a local page. Command and label must be equal to
// the letter, trailing space included. An empty or unparsable URL gives false.
TEST(AccessList, AllowsACommandOnlyForItsWindowsAndContext) {
  const auto list = resolve_access_list({local({"main"}, {"allow-run"}), remote("https://site.test/*", {"remote"})},
                                        manifests());
  ASSERT_TRUE(list);
  struct Case {
    const char* command;
    const char* label;
    std::string url;
    bool allowed;
  };
  for (const auto& c : std::vector<Case>{
           {"run", "main", local_page, true},
           {"run", "main", std::string(settings::local_scheme) + "://localhost/", true},
           {"Run", "main", local_page, false},
           {"run ", "main", local_page, false},
           {"other", "main", local_page, false},
           {"run", "Main", local_page, false},
           {"run", "other", local_page, false},
           {"run", "main", std::string(settings::local_scheme) + "://elsewhere/pages/popup.html", false},
           {"run", "main", "https://site.test/a", false},
           {"run", "main", "", false},
           {"run", "remote", "https://site.test/a", true},
           {"run", "remote", "https://site.test:444/a", false},
           {"run", "remote", local_page, false},
           {"run", "remote", "not a url", false},
       }) {
    EXPECT_EQ(list->allows(c.command, c.label, c.url), c.allowed) << c.command << " " << c.label << " " << c.url;
  }
}

// A name with a prefix is looked up in the manifest of that key, one without in the application's.
// Granting "tool:allow-poke" opens nothing else, so "run" stays refused.
TEST(AccessList, NamesPermissionsOfOtherManifestsByTheirKey) {
  const auto list = resolve_access_list({local({"main"}, {"tool:allow-poke"})}, manifests());
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->allows("tool.poke", "main", local_page));
  EXPECT_FALSE(list->allows("run", "main", local_page));
}

// Both permissions apply to the same window and page, and the denial decides.
TEST(AccessList, LetsADenialWin) {
  const auto list = resolve_access_list({local({"main"}, {"allow-run", "deny-run"})}, manifests());
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->allows("run", "main", local_page));
}

// One bad entry fails the whole resolution instead of being dropped. "tool:allow-run" fails
// although "allow-run" exists, because the search does not go beyond the named manifest.
TEST(AccessList, RefusesUnknownPermissionsAndBadPatterns) {
  EXPECT_FALSE(resolve_access_list({local({"main"}, {"allow-nothing"})}, manifests()));
  EXPECT_FALSE(resolve_access_list({local({"main"}, {"tool:allow-run"})}, manifests()));
  EXPECT_FALSE(resolve_access_list({remote("no pattern", {"remote"})}, manifests()));
}

}  // namespace
}  // namespace qv::shell
