/*
 * Tests the built-in route catalog and how the program picks between it and a catalog stored on
 * disk. BUILTIN_CATALOG is read as raw JSON for its contents, then signed and put through
 * verify_catalog_update, so it has to meet the rules set for downloads. Later tests ask
 * catalog_routes with and without a held document, and the CatalogLoading fixture writes a file
 * into a temporary folder before calling load_catalog. The returned Catalog then shows which
 * source is in use.
 */
#include "catalog_updates/route_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_updates/catalog_document.h"
#include "catalog_updates/catalog_loading.h"
#include "update_testing.h"

namespace qv::catalog_updates {
namespace {

namespace fs = std::filesystem;
using support::Json;
using update_testing::catalog_content;
using update_testing::read_file;
using update_testing::route_template;
using update_testing::TempFolder;
using update_testing::write_file;

TEST(BuiltInCatalog, HoldsTheNineTemplatesInOrderWithTheirMembersInOrder) {
  // Parsed keeping the member order as written in the file.
  const auto written = nlohmann::ordered_json::parse(BUILTIN_CATALOG);
  const std::vector<std::string> ids = {
      "vadoro-main-two-days",      "dajian-two-days",           "qilai-main-north-three-days",
      "qilai-main-north-two-days", "taoshan-day-hike",          "vadoro-main-east-two-days",
      "xueshan-main-east-three-days", "vadoro-main-three-days", "qilai-south-nanhua-two-days"};
  ASSERT_EQ(written.size(), ids.size());
  // Members a template may have, in their required order. The loop keeps those the template really
  // has, so a missing notice is fine, but an unlisted member or a swapped pair makes the
  // comparison fail.
  const std::vector<std::string> order = {"id", "label", "org", "route", "destination", "numOfDays", "notice", "plan"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(written[i]["id"], ids[i]);
    std::vector<std::string> expected;
    for (const std::string& member : order) {
      if (written[i].contains(member)) expected.push_back(member);
    }
    std::vector<std::string> members;
    for (const auto& [member, value] : written[i].items()) members.push_back(member);
    EXPECT_EQ(members, expected) << ids[i];
    EXPECT_EQ(written[i]["plan"].size(), written[i]["numOfDays"]) << ids[i];
  }
  // A spot may come twice on one day; each occurrence is one click.
  EXPECT_EQ(written[2]["plan"][1]["spots"],
            nlohmann::ordered_json({"奇萊北峰", "奇萊山屋(宿)", "奇萊主峰", "奇萊山屋(宿)"}));
  EXPECT_EQ(written[8]["notice"], "本範本辦理奇萊南峰入園；天池山莊住宿需另行申請。");
  EXPECT_EQ(written[0]["destination"], "玉山群峰(嘉義縣-阿里山鄉)");
}

TEST(BuiltInCatalog, PassesTheChecksOfADownloadedCatalog) {
  const Json routes = *support::parse_json(BUILTIN_CATALOG);
  const auto verified =
      verify_catalog_update(update_testing::sign({{"content", support::to_compact_json(catalog_content(1, routes))}}));
  ASSERT_TRUE(verified.has_value()) << verified.error();
  EXPECT_EQ((*verified)["routes"], routes);
}

TEST(CatalogRoutes, AnswersTheBuiltInCatalogOrTheHeldDocumentsRoutesAsStored) {
  Catalog catalog{.path = "/nowhere", .document = std::nullopt, .sequence = 0, .message = ""};
  const auto builtin = catalog_routes(catalog);
  ASSERT_TRUE(builtin.has_value());
  EXPECT_EQ(*builtin, *support::parse_json(BUILTIN_CATALOG));
  EXPECT_EQ(builtin->size(), 9u);

  Json second = route_template("second");
  // A null destination and an empty notice must come back as they are, with the second template
  // still ahead of the first.
  second["destination"] = nullptr;
  second["notice"] = "";
  const Json routes = Json::array({second, route_template("first")});
  catalog.document = catalog_content(3, routes);
  catalog.sequence = 3;
  EXPECT_EQ(catalog_routes(catalog).value_or(Json()), routes);
}

class CatalogLoading : public ::testing::Test {
 protected:
  fs::path catalog_file() const { return folder / "itinerary-catalog.json"; }

  // The message is the same as for a stored catalog in use, so only the absent document and
  // sequence 0 tell that the built-in one applies.
  static void expect_builtin(const Catalog& catalog) {
    EXPECT_FALSE(catalog.document.has_value());
    EXPECT_EQ(catalog.sequence, 0u);
    EXPECT_EQ(catalog.message, "使用已儲存的行程清單");
  }

  TempFolder folder;
};

TEST_F(CatalogLoading, AStoredCatalogThatPassesIsInUse) {
  const Json document = catalog_content(12, Json::array({route_template()}));
  // Both the content and the envelope are indented here, so loading must not count on the compact
  // form.
  write_file(catalog_file(), update_testing::sign({{"content", document.dump(2)}, {"pretty", true}}));
  const Catalog catalog = load_catalog(folder.path());
  EXPECT_EQ(catalog.path, catalog_file());
  EXPECT_EQ(catalog.document, document);
  EXPECT_EQ(catalog.sequence, 12u);
  EXPECT_EQ(catalog.message, "使用已儲存的行程清單");
}

TEST_F(CatalogLoading, AnythingElseLeavesTheBuiltInCatalogAndTheFileUntouched) {
  expect_builtin(load_catalog(folder / "missing-folder"));
  expect_builtin(load_catalog(folder.path()));

  const std::string untrusted = update_testing::sign(
      {{"content", support::to_compact_json(catalog_content(12, Json::array({route_template()})))}, {"key", "other"}});
  // Signed with an untrusted key, not JSON, and two bytes over the size limit. Reading the file
  // back shows that a refused one is neither deleted nor rewritten.
  for (const std::string& text : {untrusted, std::string("not json"), std::string(max_catalog_bytes + 2, ' ')}) {
    write_file(catalog_file(), text);
    expect_builtin(load_catalog(folder.path()));
    EXPECT_EQ(read_file(catalog_file()), text);
  }

  fs::remove(catalog_file());
  // A directory under the catalog's name exists but can't be read as a file. The plain file left
  // by the loop had to go first.
  fs::create_directory(catalog_file());
  expect_builtin(load_catalog(folder.path()));
}

}  // namespace
}  // namespace qv::catalog_updates
