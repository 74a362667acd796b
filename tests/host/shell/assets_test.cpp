/*
 * Checks how embedded assets are looked up, unpacked and given a content type and security policy.
 * The fixtures are compressed when the program starts and listed in one table, from which
 * provider() builds a fresh AssetProvider for each lookup. The content type and decompression
 * functions are also tested directly, without a provider.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "brotli_pack.h"

namespace qv::shell {
namespace {

using testing_assets::pack;

const std::string page = "<!doctype html><title>x</title>";
// The three escaped bytes are one UTF-8 character, so sizes must be counted in bytes; the long run
// of spaces makes the unpacked text far larger than the packed one.
const std::string script = std::string("console.log('\xe5\xa4\xa9');\n") + std::string(5000, ' ');
const std::string packed_page = pack(page);
const std::string packed_script = pack(script);
const std::string packed_wrong = pack("something else entirely");

// Must stay below the strings it refers to, since globals in one file are initialized in order.
// The damaged entry is valid Brotli, but unpacks to 23 bytes where 5 are recorded.
const std::array<support::EmbeddedAsset, 3> table{{
    {"/pages/a.html", packed_page, page.size()},
    {"/scripts/a.js", packed_script, script.size()},
    {"/damaged.js", packed_wrong, 5},
}};
const std::array<std::string_view, 2> hashes{{"'sha256-one'", "'sha256-two'"}};

AssetProvider provider() {
  return AssetProvider(table, hashes, {{"/pages/a.html", {"'sha256-page'"}}, {"/pages/b.html", {}}},
                       {"default-src 'self'", "script-src 'self'", "style-src 'self'"});
}

TEST(AssetProvider, ServesDecompressedBytesWithTheirTypeAndPolicy) {
  const auto served = provider().get("/scripts/a.js");
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(served->bytes, script);
  EXPECT_EQ(served->content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(served->content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-one' 'sha256-two'; style-src 'self'");
}

// The page's own hash follows the shared ones in script-src; the script served above does not get
// it.
TEST(AssetProvider, AddsAPagesOwnHashesToItsPolicy) {
  const auto served = provider().get("/pages/a.html");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->bytes, page);
  EXPECT_EQ(served->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(served->content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-one' 'sha256-two' 'sha256-page'; style-src 'self'");
}

TEST(AssetProvider, FindsOnlyExactPathsAndRefusesDamagedBytes) {
  for (const char* path : {"/pages/A.html", "pages/a.html", "/pages/a.html/", "/pages/a.html?x", "/", ""}) {
    EXPECT_FALSE(provider().get(path)) << path;
  }
  EXPECT_FALSE(provider().get("/damaged.js"));
}

// Only the last extension counts, so a.js.map is not served as JavaScript.
TEST(ContentType, FollowsTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  for (const auto& c : std::vector<Case>{{"/a.html", "text/html; charset=utf-8"},
                                         {"/a.css", "text/css; charset=utf-8"},
                                         {"/data/routes.json", "application/json"},
                                         {"/assets/icons/icon-16.png", "image/png"},
                                         {"/a.js.map", "application/octet-stream"},
                                         {"/noextension", "application/octet-stream"}}) {
    EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
  }
}

// The page has 31 bytes, so 30 and 32 must both fail.
TEST(BrotliDecompress, WantsExactlyTheRecordedSize) {
  EXPECT_EQ(brotli_decompress(packed_page, page.size()).value(), page);
  EXPECT_FALSE(brotli_decompress(packed_page, page.size() - 1));
  EXPECT_FALSE(brotli_decompress(packed_page, page.size() + 1));
  EXPECT_FALSE(brotli_decompress("not brotli", 3));
}

}  // namespace
}  // namespace qv::shell
