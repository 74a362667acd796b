/*
 * Runs catalog_update_task against a local TLS test server and compares the status it answers, the
 * catalog held in the shared Locked store and the file on disk. The suite starts one server and
 * signs its envelopes once, and before each test the server's routes and request log are cleared
 * and a store with sequence 0 and no document is built on a folder of its own. A test serves an
 * envelope or a broken answer at the feed path, runs a check and compares. The store carries over
 * from one check to the next within a test, so the order of the checks matters.
 */
#include "catalog_updates/catalog_update.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog_updates/catalog_document.h"
#include "server/test_server.h"
#include "support/atomic_write.h"
#include "update_testing.h"

namespace qv::catalog_updates {
namespace {

namespace fs = std::filesystem;
using support::Json;
using update_testing::catalog_content;
using update_testing::read_file;
using update_testing::route_template;
using update_testing::TempFolder;

constexpr std::string_view up_to_date = "行程清單已是最新版";
constexpr std::string_view unavailable = "目前無法更新，保留已儲存的行程";

struct Catalogs {
  Json c5_content;
  std::string c3, c5, c5_resigned, c5_changed, c5_null_member, c7, untrusted_9, flow_9;
};

class CatalogUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string pki = QV_TEST_PKI_DIR;
    server_ = std::make_unique<qv::testing::TestServer>(
        qv::testing::TestServer::Options{QV_SOURCE_DIR, pki + "/localhost.pem", pki + "/localhost.key"});
    const auto catalog = [](std::uint64_t sequence, std::string_view id = "sample-route") {
      return catalog_content(sequence, Json::array({route_template(id)}));
    };
    catalogs_.c5_content = catalog(5);
    // Catalog 5 with a member the stored one lacks, null here.
    Json c5_null_member = catalogs_.c5_content;
    // A comparison that reads a missing member as null would take this content for catalog 5
    // itself. The sequence test expects the two to be told apart.
    c5_null_member["routes"][0]["destination"] = nullptr;
    // The envelopes come back in the order of these requests, and the assignments below go by
    // index, so a new request belongs at the end or the indexes must move with it.
    const auto envelopes = update_testing::sign_all(Json::array({
        {{"content", support::to_compact_json(catalog(3))}},
        {{"content", support::to_compact_json(catalogs_.c5_content)}, {"pretty", true}},
        // The same content written another way: new payload bytes, new signature.
        {{"content", catalogs_.c5_content.dump(4)}},
        {{"content", support::to_compact_json(catalog(5, "another-route"))}},
        {{"content", support::to_compact_json(c5_null_member)}},
        {{"content", support::to_compact_json(catalog(7))}},
        {{"content", support::to_compact_json(catalog(9))}, {"key", "other"}},
        {{"content", support::to_compact_json(update_testing::flow_content(9))}},
    }));
    ASSERT_EQ(envelopes.size(), 8u);
    catalogs_.c3 = envelopes[0];
    catalogs_.c5 = envelopes[1];
    catalogs_.c5_resigned = envelopes[2];
    catalogs_.c5_changed = envelopes[3];
    catalogs_.c5_null_member = envelopes[4];
    catalogs_.c7 = envelopes[5];
    catalogs_.untrusted_9 = envelopes[6];
    catalogs_.flow_9 = envelopes[7];
  }
  // Stops the shared server when the suite ends rather than at static destruction on process exit.
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(server_->running()) << server_->error();
    ASSERT_TRUE(server_->clear_routes());
    ASSERT_TRUE(server_->clear_requests());
    // With sequence 0 and no document, the tests expect a status of sequence 0 with "bundled"
    // true. Sequence 5 or 7 is above 0, so a first download can be taken.
    catalog_ = std::make_shared<support::Locked<Catalog>>(
        Catalog{.path = catalog_file(), .document = std::nullopt, .sequence = 0, .message = "使用已儲存的行程清單"});
  }

  fs::path catalog_file() const { return folder_ / "itinerary-catalog.json"; }
  static std::string base() { return "https://localhost:" + std::to_string(server_->port()); }
  // A failed ASSERT returns from this helper only, so the calling test still goes on and runs its
  // check.
  static void serve(const Json& answer) { ASSERT_TRUE(server_->route(catalog_feed_path, answer)); }

  // One check; the status it answered as JSON.
  Json check(const std::string& feed_base = base()) {
    // The base address is an argument of the task, which lets a test aim it at the local server or
    // at a port that refuses connections.
    const auto status = catalog_update_task(catalog_, feed_base);
    EXPECT_TRUE(status.has_value()) << status.error();
    // A failed task gives null here, which equals no expected status object, so the caller's
    // comparison fails too and no absent value is read.
    return status ? status->to_json() : Json();
  }
  Json check_serving(const std::string& body) {
    serve({{"body", body}});
    return check();
  }
  static Json status(std::uint64_t sequence, bool bundled, std::string_view message) {
    return {{"sequence", sequence}, {"bundled", bundled}, {"message", message}};
  }

  static inline std::unique_ptr<qv::testing::TestServer> server_;
  static inline Catalogs catalogs_;
  TempFolder folder_;
  SharedCatalog catalog_;
};

TEST_F(CatalogUpdate, AsksTheCatalogFeedWithoutUserAgentAndWithoutCaching) {
  // The status is not looked at, because this test reads what the server recorded about the
  // request.
  check_serving(catalogs_.c5);
  const Json requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["path"], "/velstane/catalog/v1/latest.json");
  EXPECT_FALSE(requests[0]["headers"].contains("user-agent"));
  EXPECT_EQ(requests[0]["headers"]["cache-control"], "no-cache");
}

TEST_F(CatalogUpdate, AGoodCatalogIsStoredAsDownloadedAndPutInUse) {
  EXPECT_EQ(check_serving(catalogs_.c5), status(5, false, up_to_date));
  // Envelope 5 was signed with "pretty", so equal bytes show that the downloaded text itself is
  // stored and not a compact rewriting of the parsed value.
  EXPECT_EQ(read_file(catalog_file()), catalogs_.c5);
  auto held = catalog_->lock();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ((*held)->document, catalogs_.c5_content);
  EXPECT_EQ(catalog_routes(**held).value_or(Json()), catalogs_.c5_content["routes"]);
}

TEST_F(CatalogUpdate, TheSameContentAgainWritesNothing) {
  check_serving(catalogs_.c5);
  // With the file gone, a second store would show as a new file. The status still says sequence 5,
  // since it comes from the store in memory.
  fs::remove(catalog_file());
  EXPECT_EQ(check_serving(catalogs_.c5), status(5, false, up_to_date));
  EXPECT_FALSE(fs::exists(catalog_file()));
  update_testing::write_file(catalog_file(), catalogs_.c5);
  // The re-signed envelope has other payload bytes but equal content. It counts as up to date, and
  // the file keeps the bytes of the first download.
  EXPECT_EQ(check_serving(catalogs_.c5_resigned), status(5, false, up_to_date));
  EXPECT_EQ(read_file(catalog_file()), catalogs_.c5);
}

TEST_F(CatalogUpdate, OnlyAHigherSequenceReplacesTheCatalogInUse) {
  check_serving(catalogs_.c5);
  // With 5 in use, another content under 5 is a repeated sequence, 3 is an older catalog, and 7
  // replaces it. Both refusals have their own message and leave the file alone.
  EXPECT_EQ(check_serving(catalogs_.c5_changed), status(5, false, "行程序號重複"));
  EXPECT_EQ(check_serving(catalogs_.c5_null_member), status(5, false, "行程序號重複"));
  EXPECT_EQ(check_serving(catalogs_.c3), status(5, false, "已忽略舊版行程清單"));
  EXPECT_EQ(read_file(catalog_file()), catalogs_.c5);
  EXPECT_EQ(check_serving(catalogs_.c7), status(7, false, up_to_date));
  EXPECT_EQ(read_file(catalog_file()), catalogs_.c7);
}

TEST_F(CatalogUpdate, FailuresKeepTheCatalogInUseAndWriteNothing) {
  check_serving(catalogs_.c5);
  fs::remove(catalog_file());
  struct Case {
    std::string name;
    Json answer;
    std::string expected;
  };
  // The 404 and 503 answers carry the valid catalog 7, so a check that read their bodies would
  // move to sequence 7. A 302 is not refused for its status: its body is read as the document and
  // fails as one. The envelope signed with the other key has sequence 9, above 5, so its sequence
  // would not have stopped it.
  const std::vector<Case> cases = {
      {"404", {{"status", 404}, {"body", catalogs_.c7}}, std::string(unavailable)},
      {"503", {{"status", 503}, {"body", catalogs_.c7}}, std::string(unavailable)},
      {"a redirect without a body", {{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}}, "行程更新格式錯誤"},
      {"a redirect to a login page", {{"status", 302}, {"body", "<html>log in</html>"}}, "行程更新格式錯誤"},
      {"600,000 bytes", {{"body", {{"size", 600'000}, {"fill", " "}}}}, "行程清單過大"},
      {"an endless body stops at the cap", {{"body", {{"endless", true}}}}, "行程清單過大"},
      {"a connection cut in the body", {{"body", catalogs_.c7}, {"destroyAfter", 30}}, "行程下載未完成"},
      {"signed with another key", {{"body", catalogs_.untrusted_9}}, "行程簽章驗證失敗"},
      {"a signed flow served as a catalog", {{"body", catalogs_.flow_9}}, "行程更新不相容"},
  };
  for (const Case& c : cases) {
    serve(c.answer);
    EXPECT_EQ(check(), status(5, false, c.expected)) << c.name;
  }
  EXPECT_FALSE(fs::exists(catalog_file()));
}

TEST_F(CatalogUpdate, AFailedStoreKeepsTheFormerCatalog) {
  const fs::path temporary = support::temporary_path_for(catalog_file());
  // A directory at the temporary path makes opening the file for writing fail, the first of three
  // steps at which the store can fail here.
  fs::create_directory(temporary);
  EXPECT_EQ(check_serving(catalogs_.c5), status(0, true, "無法儲存行程更新"));
  fs::remove(temporary);

  {
    // The temporary file can be opened, but the envelope is longer than 100 bytes, so the write
    // breaks off. The block ends the limit before the next step.
    update_testing::FileSizeLimit limit(100);
    EXPECT_EQ(check_serving(catalogs_.c5), status(0, true, "無法寫入行程更新"));
  }

  // A file cannot be renamed over a directory, so the last step fails after the whole download has
  // been written. The temporary file is left behind complete.
  fs::create_directories(catalog_file() / "inside");
  EXPECT_EQ(check_serving(catalogs_.c5), status(0, true, "無法啟用行程更新"));
  EXPECT_EQ(read_file(temporary), catalogs_.c5);
  fs::remove_all(catalog_file());

  // What an earlier failure left is truncated and written anew.
  update_testing::write_file(temporary, std::string(catalogs_.c7.size() * 2, '#'));
  // The filler is twice as long as the envelope, so writing without truncation would leave '#'
  // bytes after it and the file comparison would fail.
  EXPECT_EQ(check_serving(catalogs_.c7), status(7, false, up_to_date));
  EXPECT_EQ(read_file(catalog_file()), catalogs_.c7);
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(CatalogUpdate, AnUnreachableFeedIsAFailedRequest) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address asks for port 0, so the system picks a free port and getsockname reads it
  // back. The socket never listens, so connections are refused, and it stays open during the check
  // to keep the port taken.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  EXPECT_EQ(check("https://localhost:" + std::to_string(ntohs(address.sin_port))), status(0, true, unavailable));
  ::close(fd);
}

TEST_F(CatalogUpdate, HeadersThatNeverComeAreAFailedRequest) {
  serve({{"delayMs", 9000}, {"body", catalogs_.c5}});
  EXPECT_EQ(check(), status(0, true, unavailable));
}

TEST_F(CatalogUpdate, ABodyThatStallsPastTheTotalTimeOutIsIncomplete) {
  // The headers and the first 100 bytes arrive at once and the next chunk comes 9 seconds later,
  // so the failure is one of the download and not of the request.
  serve({{"body", catalogs_.c5}, {"chunkSize", 100}, {"intervalMs", 9000}});
  EXPECT_EQ(check(), status(0, true, "行程下載未完成"));
}

TEST_F(CatalogUpdate, APoisonedStoreIsUnavailable) {
  try {
    // The guard is destroyed while the exception unwinds, which marks the store as failed, and
    // later locks give an error instead of the catalog.
    auto guard = catalog_->lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  const auto answer = catalog_update_task(catalog_, base());
  EXPECT_EQ(update_testing::message_of(answer), "Catalog unavailable");
  // The lock is tried before the feed is asked, so a store that cannot be used costs no request.
  EXPECT_EQ(server_->requests().size(), 0u);
}

}  // namespace
}  // namespace qv::catalog_updates
