#include "main/app_context.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "quorvel/settings.h"
#include "shell/assets.h"
#include "support/signature.h"

namespace qv::app {
namespace {

// Built once, at the first call; callers may keep references into it for the rest of the run.
// Should value() throw, the static stays unset and the next call tries the build again.
const shell::Context& context() {
  static const shell::Context built = build_app_context(embedded_asset_record()).value();
  return built;
}

// Every path the web folder can embed, in the table's order.
const std::vector<std::string> asset_paths = {
    "/pages/popup.html", "/pages/members.html", "/bridge.js", "/scripts/validation.js", "/scripts/popup.js",
    "/scripts/members.js", "/flow-ui.js", "/update-ui.js", "/assets/styles/popup.css", "/assets/styles/pages.css",
    "/official-bridge.js", "/official.js", "/engine.js", "/scripts/background.js", "/scripts/helpers.js",
    "/scripts/content.js", "/scripts/steps/index.js", "/scripts/steps/route.js", "/scripts/steps/agreements.js",
    "/scripts/steps/itinerary.js", "/scripts/steps/people.js", "/data/routes.json", "/assets/icons/icon-16.png",
    "/assets/icons/icon-32.png", "/assets/icons/icon-48.png", "/assets/icons/icon-128.png"};

// Gives a script's hash in the form a script-src list takes: the base64 text of the 32 raw digest
// bytes, not of their hex digits, after sha256- and inside single quotes.
std::string csp_hash(const std::string& bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return "'sha256-" + support::encode_base64({reinterpret_cast<const char*>(digest.data()), digest.size()}) + "'";
}

TEST(AppContext, CarriesTheIdentityAndTheDeclaredWindow) {
  EXPECT_EQ(context().identity.product_name, "quorvel velstane");
  EXPECT_EQ(context().identity.version, "0.3.0-beta.5");
  EXPECT_TRUE(context().identity.identifier.ends_with(".tarnwick"));
  ASSERT_EQ(context().windows.size(), 1u);
  const auto& main = context().windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "pages/popup.html");
  EXPECT_EQ(main.title, "quorvel | velstane");
  EXPECT_EQ(main.width, 540);
  EXPECT_EQ(main.height, 850);
  EXPECT_TRUE(main.create && main.resizable && main.focus && main.visible && main.decorations);
  EXPECT_FALSE(main.fullscreen || main.maximized);
  const auto& package = context().package;
  EXPECT_EQ(package.name, "quorvel velstane");
  EXPECT_EQ(package.package_name, "quorvel-velstane");
  EXPECT_EQ(package.version.pre_release, "beta.5");
  EXPECT_EQ(package.version.minor, 3u);
  EXPECT_TRUE(package.authors.empty() && package.description.empty());
}

TEST(AppContext, GivesTheWindowsThe1024PixelApplicationIcon) {
  const auto& icon = context().default_icon;
  EXPECT_EQ(icon.width, 1024);
  EXPECT_EQ(icon.height, 1024);
  // A PNG whose header says 1024 × 1024, 8 bits a channel, RGBA.
  ASSERT_GT(icon.png.size(), 26u);
  EXPECT_EQ(icon.png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(icon.png.substr(12, 4), "IHDR");
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(icon.png[i]); };
  const auto word = [&](std::size_t i) { return byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3); };
  EXPECT_EQ(word(16), 1024);
  EXPECT_EQ(word(20), 1024);
  EXPECT_EQ(byte(24), 8);
  EXPECT_EQ(byte(25), 6);
}

TEST(AppContext, ServesEveryPageUnderThePolicyInItsOrder) {
  // The hashes follow 'self' in the table's own order, each after one space, so two hashes H1 and
  // H2 give script-src 'self' H1 H2. The policy is compared as one text, and another order would
  // fail.
  std::string script_src = "script-src 'self'";
  for (const auto hash : context().assets.script_hashes()) script_src.append(" ").append(hash);
  const std::string expected = "default-src 'self'; " + script_src +
                               "; connect-src ipc: http://ipc.localhost; img-src 'self' data:; style-src 'self'; "
                               "object-src 'none'; base-uri 'none'; form-action 'none'";
  for (const char* page : {"/pages/popup.html", "/pages/members.html"}) {
    EXPECT_EQ(context().assets.content_security_policy(page), expected) << page;
  }
  const auto& pages = context().assets.page_hashes();
  ASSERT_EQ(pages.size(), 2u);
  // Both pages have an entry, though an empty one. at() throws for an absent page, so the size and
  // these two lines fix the exact set of keys.
  EXPECT_TRUE(pages.at("/pages/popup.html").empty());
  EXPECT_TRUE(pages.at("/pages/members.html").empty());
}

TEST(AppContext, ResolvesTheAccessListToHelperForItsThreeWindows) {
  const std::string local = std::string(settings::local_scheme) + "://localhost/pages/popup.html";
  const std::string official = "https://" + std::string(settings::official_host) + "/apply_1.aspx";
  struct Case {
    const char* command;
    const char* label;
    std::string url;
    bool allowed;
  };
  // The three allowed rows come first. The others depart from them: a window on the other side's
  // origin, http for https, a foreign host, an undeclared label, a command in another case, and
  // commands that neither capability grants.
  for (const auto& c : std::vector<Case>{
           {"helper", "main", local, true},
           {"helper", "members", local, true},
           {"helper", "official", official, true},
           {"helper", "main", official, false},
           {"helper", "official", local, false},
           {"helper", "official", "http://" + std::string(settings::official_host) + "/", false},
           {"helper", "official", "https://elsewhere.test/", false},
           {"helper", "other", local, false},
           {"Helper", "main", local, false},
           {"updater.check", "main", local, false},
           {"window.close", "main", local, false},
       }) {
    EXPECT_EQ(context().access_list.allows(c.command, c.label, c.url), c.allowed)
        << c.command << " " << c.label << " " << c.url;
  }
  // The refusals above thus come from the lack of an allowing entry, not from a deny rule.
  EXPECT_TRUE(context().access_list.denied.empty());
}

TEST(AppContext, DeclaresTheTwoCapabilitiesAndTheAppManifest) {
  const auto& capabilities = context().security.capabilities;
  ASSERT_EQ(capabilities.size(), 2u);
  EXPECT_EQ(capabilities[0].identifier, "local-helper");
  EXPECT_TRUE(capabilities[0].local);
  EXPECT_EQ(capabilities[0].windows, (std::vector<std::string>{"main", "members"}));
  EXPECT_EQ(capabilities[1].identifier, "official-session");
  EXPECT_FALSE(capabilities[1].local);
  EXPECT_EQ(capabilities[1].remote_urls,
            std::vector<std::string>{"https://" + std::string(settings::official_host) + "/*"});
  EXPECT_EQ(capabilities[1].windows, std::vector<std::string>{"official"});
  for (const auto& capability : capabilities) {
    EXPECT_EQ(capability.permissions, std::vector<std::string>{"allow-helper"});
    EXPECT_TRUE(capability.description.empty() && capability.webviews.empty());
  }
  ASSERT_EQ(context().manifests.size(), 1u);
  const auto& manifest = context().manifests.front();
  EXPECT_EQ(manifest.key, "__app-acl__");
  EXPECT_FALSE(manifest.default_set);
  ASSERT_EQ(manifest.permissions.size(), 2u);
  EXPECT_EQ(manifest.permissions[0].identifier, "allow-helper");
  EXPECT_EQ(manifest.permissions[0].allow, std::vector<std::string>{"helper"});
  EXPECT_EQ(manifest.permissions[1].identifier, "deny-helper");
  EXPECT_EQ(manifest.permissions[1].deny, std::vector<std::string>{"helper"});
}

TEST(AppContext, GivesTheUpdaterItsSettings) {
  // In these nested braces a list made up of pairs that start with a text becomes an object,
  // another list an array: endpoints is an array of one text, windows an object. The target and
  // arch placeholders must arrive unfilled.
  const support::Json expected = {
      {"endpoints", {"https://" + std::string(settings::download_host) +
                     "/velstane/app-updates/v1/{{target}}-{{arch}}.json"}},
      {"pubkey", std::string(settings::app_update_pubkey)},
      {"requireSignedVersion", true},
      {"windows", {{"installMode", "passive"}}}};
  EXPECT_EQ(context().plugins, (support::Json{{"updater", expected}}));
  // The comparison above takes the key from the same constant and would hold for a shortened one
  // too, so the length is fixed by itself.
  EXPECT_EQ(std::string(settings::app_update_pubkey).size(), 152u);
}

TEST(AssetTable, HoldsTheWebFilesInTheirFixedOrder) {
  const auto assets = context().assets.assets();
  std::vector<std::string> paths;
  for (const auto& asset : assets) paths.emplace_back(asset.path);
  // The files that exist in this build, in the order of the full table.
  std::vector<std::string> expected;
  // Filtering the full list keeps its order and leaves out files this build lacks. A path unknown
  // to asset_paths, or one embedded twice, makes paths longer than expected and fails the
  // comparison.
  std::ranges::copy_if(asset_paths, std::back_inserter(expected),
                       [&](const std::string& p) { return std::ranges::find(paths, p) != paths.end(); });
  EXPECT_EQ(paths, expected);
  // Without this an empty table would pass, as both lists would be empty.
  EXPECT_NE(std::ranges::find(paths, "/pages/popup.html"), paths.end());
  for (const auto& asset : assets) {
    EXPECT_TRUE(context().assets.get(asset.path)) << asset.path;
  }
}

TEST(AssetTable, HashesEveryEmbeddedScriptAndNothingElse) {
  ASSERT_GE(sodium_init(), 0);
  // A multiset counts repeats: two scripts with the same bytes must give two equal entries in the
  // table.
  std::multiset<std::string> scripts;
  std::size_t js_files = 0;
  for (const auto& asset : context().assets.assets()) {
    if (!asset.path.ends_with(".js")) continue;
    ++js_files;
    scripts.insert(csp_hash(context().assets.get(asset.path).value().bytes));
  }
  const std::multiset<std::string> table(context().assets.script_hashes().begin(),
                                         context().assets.script_hashes().end());
  EXPECT_EQ(table, scripts);
  // 17 of the 26 files are scripts.
  if (context().assets.assets().size() == asset_paths.size()) {
    EXPECT_EQ(js_files, 17u);
  }
}

}  // namespace
}  // namespace qv::app
