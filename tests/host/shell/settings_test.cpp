// The shell's parsing of what the context gives it: versions and the
// application-update plug-in's section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/semver.h"
#include "shell/updater_plugin.h"

namespace qv::shell {
namespace {

TEST(SemanticVersion, SplitsNumbersPreReleaseAndBuild) {
  const auto version = parse_semantic_version("0.3.0-beta.5+build.7");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 0u);
  EXPECT_EQ(version->minor, 3u);
  EXPECT_EQ(version->patch, 0u);
  EXPECT_EQ(version->pre_release, "beta.5");
  EXPECT_EQ(version->build, "build.7");
  EXPECT_TRUE(parse_semantic_version("10.20.30"));
}

TEST(SemanticVersion, RefusesWhatIsNoSemanticVersion) {
  // Leading zeros are refused in the numbers and in numeric pre-release parts alike, and so are
  // empty parts. The last patch number does not fit in 64 bits.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-beta..1", "1.2.3-01", "1.2.3+",
                           "v1.2.3", "1.2.3-be ta", "1.-2.3", "1.2.99999999999999999999"}) {
    EXPECT_FALSE(parse_semantic_version(text)) << text;
  }
}

// Numeric parts compare by value, so beta.10 stands above beta.5, and a number ranks below a word,
// so beta.a stands above beta.10.1. The twenty-digit pre-release number must parse and sort above
// 10, although a number of that size is refused as a patch number.
TEST(SemanticVersion, OrdersByPrecedence) {
  // Each one above the one before it.
  const char* ascending[] = {"0.3.0-beta.4", "0.3.0-beta.5", "0.3.0-beta.10", "0.3.0-beta.10.1", "0.3.0-beta.a",
                             "0.3.0-rc", "0.3.0-rc.1", "0.3.0", "0.3.1", "0.10.0", "1.0.0-0", "1.0.0-0.0",
                             "1.0.0-9", "1.0.0-10", "1.0.0-99999999999999999999", "1.0.0-A", "1.0.0-a",
                             "1.0.0-a-b", "1.0.0", "2.0.0", "10.0.0"};
  for (std::size_t i = 1; i < std::size(ascending); ++i) {
    const auto lower = parse_semantic_version(ascending[i - 1]);
    const auto higher = parse_semantic_version(ascending[i]);
    ASSERT_TRUE(lower && higher) << ascending[i];
    EXPECT_TRUE(compare_precedence(*lower, *higher) < 0) << ascending[i - 1] << " < " << ascending[i];
    // Asked both ways round, so that a comparison with one fixed answer cannot pass.
    EXPECT_TRUE(compare_precedence(*higher, *lower) > 0) << ascending[i] << " > " << ascending[i - 1];
  }
  // Build metadata plays no part.
  for (const auto& [a, b] : {std::pair{"0.3.0-beta.5", "0.3.0-beta.5+build.9"}, std::pair{"1.0.0+a", "1.0.0+b"}}) {
    EXPECT_TRUE(compare_precedence(*parse_semantic_version(a), *parse_semantic_version(b)) == 0) << a << " " << b;
  }
}

// A complete section that the plug-in accepts. The refusal test spoils copies of it in one place
// each, so a refusal can be put down to that place.
support::Json section() {
  return {{"endpoints", {"https://host.test/{{target}}-{{arch}}.json"}},
          {"pubkey", "RWQ="},
          {"requireSignedVersion", true},
          {"windows", {{"installMode", "passive"}}}};
}

TEST(UpdaterPlugin, TakesItsSettingsFromItsSection) {
  UpdaterPlugin plugin;
  ASSERT_TRUE(plugin.initialise(section()));
  // The placeholders come through as written; reading the settings does not fill them in.
  EXPECT_EQ(plugin.settings().endpoints, std::vector<std::string>{"https://host.test/{{target}}-{{arch}}.json"});
  EXPECT_EQ(plugin.settings().pubkey, "RWQ=");
  EXPECT_TRUE(plugin.settings().require_signed_version);
  EXPECT_EQ(plugin.settings().windows_install_mode, "passive");
}

TEST(UpdaterPlugin, RefusesASectionItCannotUse) {
  // One copy for each fault. The first is replaced by an empty value, the others keep every member
  // but the one changed or erased.
  std::vector<support::Json> broken(7, section());
  broken[0] = support::Json();
  broken[1]["endpoints"] = support::Json::array();
  broken[2]["endpoints"] = {"http://host.test/feed.json"};
  broken[3].erase("pubkey");
  broken[4]["pubkey"] = "";
  broken[5]["requireSignedVersion"] = "yes";
  broken[6]["windows"] = {{"installMode", 1}};
  for (const auto& s : broken) {
    // A new plug-in each time, so no settings carry over from the section before.
    UpdaterPlugin plugin;
    EXPECT_FALSE(plugin.initialise(s)) << s.dump();
  }
}

}  // namespace
}  // namespace qv::shell
