/*
 * Drives https_get against a scripted HTTPS server on this machine and checks the answer, the kind
 * of failure and, where it matters, the time taken. One server serves the whole suite; before each
 * test its routes and request log are cleared, so a test sees only what it set up itself. A test
 * describes the server's behaviour with serve, builds a request with preset limits through
 * request, overrides what it examines and calls https_get. The cases separate two failures: send,
 * when no acceptable status was obtained, and body, when the answer had begun but could not be
 * completed.
 */
#include "support/https_get.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/test_server.h"

namespace qv::support {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using qv::testing::TestServer;

const std::string pki = QV_TEST_PKI_DIR;

// A listening socket on loopback that never accepts: shows whether anything tried to connect.
class Listener {
 public:
  // The address is zeroed, so bind is asked for port 0 and the kernel picks a free one;
  // getsockname then reads the choice back into the same structure.
  Listener() {
    // Non-blocking, so that accept in was_reached returns at once when nobody has connected
    // instead of hanging the test.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  // A copy would own the same descriptor and close it a second time.
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { close(); }
  int port() const { return port_; }
  // The kernel completes connections up to the backlog by itself, so an attempt made earlier is
  // still queued here. Each call takes one connection off the queue, so asking again does not
  // report the same one.
  bool was_reached() {
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return false;
    ::close(client);
    return true;
  }
  // Setting the descriptor to -1 makes a second call harmless, which the destructor relies on
  // after an explicit close. The port number stays readable afterwards.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class HttpsGet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A proxy from the environment would take loopback requests elsewhere.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    server_ = std::make_unique<TestServer>(
        TestServer::Options{QV_SOURCE_DIR, pki + "/localhost.pem", pki + "/localhost.key"});
  }
  // Ends the server with the suite rather than leaving it to the destruction of static objects at
  // exit.
  static void TearDownTestSuite() { server_.reset(); }

  // A fatal failure here makes the framework skip the test body. Clearing the request log matters
  // as much as clearing the routes, because several tests count its entries or expect it to be
  // empty.
  void SetUp() override {
    ASSERT_TRUE(server_->running()) << server_->error();
    ASSERT_TRUE(server_->clear_routes());
    ASSERT_TRUE(server_->clear_requests());
  }

  // The defaults are generous for loopback, so a test that sets no limit of its own should not run
  // into one. The URL points at the suite's server; tests that aim elsewhere replace it and keep
  // the limits.
  static HttpsRequest request(std::string_view path, std::size_t cap = 1000) {
    HttpsRequest r;
    r.url = server_->url(path);
    r.body_cap = cap;
    r.connect_timeout = 2000ms;
    r.total_timeout = 5000ms;
    return r;
  }

  // A failed ASSERT leaves only this helper, not the calling test, which carries on but is already
  // marked as failed.
  static void serve(std::string_view path, const json& spec) {
    ASSERT_TRUE(server_->route(path, spec)) << path;
  }

  // Static because the framework builds a new fixture object for each test, while the server has
  // to outlive them all.
  static inline std::unique_ptr<TestServer> server_;
};

// Runs a request and tells how long it took.
struct Timed {
  std::expected<HttpsResponse, HttpsFailure> result;
  std::chrono::milliseconds took;
};
Timed timed_get(const HttpsRequest& r) {
  // The steady clock cannot be set back or forward during the request, so the difference is a true
  // duration.
  const auto start = std::chrono::steady_clock::now();
  auto result = https_get(r);
  return {std::move(result),
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

TEST_F(HttpsGet, AnswersTheStatusAndTheBody) {
  serve("/feed", {{"body", "{\"sequence\":2}\n"}, {"headers", {{"Content-Type", "application/json"}}}});
  const auto got = https_get(request("/feed"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "{\"sequence\":2}\n");
}

TEST_F(HttpsGet, RequestsFromSeveralThreadsAtOnceEachGetTheirOwnAnswer) {
  // The first requests of a process race for the client library's set-up.
  constexpr int count = 6;
  // All routes are in place before the first thread starts, so the threads do nothing but fetch.
  for (int i = 0; i < count; ++i) serve("/thread/" + std::to_string(i), {{"body", "answer " + std::to_string(i)}});
  // Prefilled with a failure, so a slot that no thread wrote would fail the check below.
  std::vector<std::expected<HttpsResponse, HttpsFailure>> results(count, std::unexpected(HttpsFailure::client));
  std::vector<std::jthread> threads;
  for (int i = 0; i < count; ++i) {
    // Each thread writes its own element and the vector is never resized meanwhile, so no lock is
    // needed. The index is captured by value because the loop variable moves on.
    threads.emplace_back([&results, i] { results[i] = https_get(request("/thread/" + std::to_string(i))); });
  }
  // Destroying a jthread joins it, so all results are complete before they are read below.
  threads.clear();
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(results[i].has_value()) << i;
    EXPECT_EQ(results[i]->body, "answer " + std::to_string(i));
  }
}

TEST_F(HttpsGet, ARedirectIsNotFollowedAndItsBodyIsTheAnswer) {
  serve("/moved", {{"status", 302}, {"headers", {{"Location", "/target"}}}, {"body", "moved away"}});
  // The target exists, so a client that followed the redirect would come back with 200 and this
  // body, and the log would hold two requests.
  serve("/target", {{"body", "the target"}});
  const auto got = https_get(request("/moved"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->status, 302);
  EXPECT_EQ(got->body, "moved away");
  EXPECT_EQ(server_->requests().size(), 1u);
}

// The served body is not handed over: the caller gets a failure instead of a response, unlike the
// 302 above, which counts as an answer.
TEST_F(HttpsGet, AFailingStatusIsASendFailure) {
  for (const int status : {400, 404, 500, 503}) {
    const std::string path = "/status-" + std::to_string(status);
    serve(path, {{"status", status}, {"body", "not here"}});
    const auto got = https_get(request(path));
    ASSERT_FALSE(got.has_value()) << status;
    EXPECT_EQ(got.error(), HttpsFailure::send) << status;
  }
}

TEST_F(HttpsGet, AFailingStatusDoesNotWaitForItsBody) {
  // One byte a minute can neither end nor reach the cap of 1000. Reading the body would therefore
  // last until the total time-out of 3000 ms, and an answer within 2500 ms shows that the status
  // alone decided.
  serve("/gone-slowly", {{"status", 503}, {"body", {{"endless", true}}}, {"chunkSize", 1}, {"intervalMs", 60000}});
  HttpsRequest r = request("/gone-slowly");
  r.total_timeout = 3000ms;
  const auto [result, took] = timed_get(r);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), HttpsFailure::send);
  EXPECT_LT(took, 2500ms);
}

// A body longer than the cap is a success cut short, not a failure: 501 bytes under a cap of 500
// give 500. A cap of 0 is valid and gives an empty body.
TEST_F(HttpsGet, TheBodyIsReadUpToTheCapAndCutThere) {
  struct Case {
    const char* name;
    json body;
    std::size_t cap;
    std::size_t expected;
  };
  const Case cases[] = {
      {"below the cap", {{"size", 499}}, 500, 499},
      {"exactly the cap", {{"size", 500}}, 500, 500},
      {"one byte over", {{"size", 501}}, 500, 500},
      {"far over", {{"size", 600000}}, 500001, 500001},
      {"endless", {{"endless", true}}, 500001, 500001},
      {"nothing allowed", {{"size", 10}}, 0, 0},
      {"empty", "", 100, 0},
  };
  for (const auto& c : cases) {
    // The pointer difference is the index of the case, which gives each its own path. It works
    // only because c is a reference into the array.
    const std::string path = std::string("/cap/") + std::to_string(&c - cases);
    serve(path, {{"body", c.body}});
    const auto got = https_get(request(path, c.cap));
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->body.size(), c.expected) << c.name;
    // The server's generated bodies consist of the letter x, so any other byte would be foreign
    // data. An empty body passes this trivially.
    EXPECT_EQ(got->body.find_first_not_of('x'), std::string::npos) << c.name;
  }
}

TEST_F(HttpsGet, ABodyThatReachesTheCapAndThenStallsIsReturnedWithoutWaiting) {
  // The first chunk is exactly the cap of 300 bytes and the next is a minute away. The client must
  // stop on reaching the cap, without waiting for one more byte or for the end of the body.
  serve("/full-then-stall", {{"body", {{"endless", true}}}, {"chunkSize", 300}, {"intervalMs", 60000}});
  HttpsRequest r = request("/full-then-stall", 300);
  r.total_timeout = 4000ms;
  const auto [result, took] = timed_get(r);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->body, std::string(300, 'x'));
  EXPECT_LT(took, 3000ms);
}

TEST_F(HttpsGet, HeadersThatNeverComeAreASendFailureAtTheTotalTimeOut) {
  serve("/silent", {{"delayMs", 60000}, {"body", "late"}});
  HttpsRequest r = request("/silent");
  r.total_timeout = 800ms;
  const auto [result, took] = timed_get(r);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), HttpsFailure::send);
  // The lower bound shows that the time-out itself ended the request; it sits 50 ms under the
  // limit to leave room for timer rounding.
  EXPECT_GE(took, 750ms);
  EXPECT_LT(took, 4000ms);
}

TEST_F(HttpsGet, ABodyThatStallsPastTheTotalTimeOutIsABodyFailure) {
  // The headers and 10 of 100 bytes arrive, then nothing for a minute. Since an answer has begun,
  // the same time-out now counts as a body failure, and the partial body is not returned as if it
  // were whole.
  serve("/stall", {{"body", {{"size", 100}}}, {"chunkSize", 10}, {"intervalMs", 60000}});
  HttpsRequest r = request("/stall");
  r.total_timeout = 800ms;
  const auto [result, took] = timed_get(r);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), HttpsFailure::body);
  EXPECT_GE(took, 750ms);
}

TEST_F(HttpsGet, AConnectionClosedMidBodyIsABodyFailure) {
  struct Case {
    const char* name;
    json spec;
  };
  // The cut must be noticed in different ways: by 900 bytes missing from the announced length, by
  // the missing end of the chunked coding, and with no body byte received at all.
  const Case cases[] = {
      {"with a length", {{"body", {{"size", 1000}}}, {"destroyAfter", 100}}},
      {"chunked", {{"body", {{"size", 1000}}}, {"destroyAfter", 100}, {"contentLength", false}}},
      {"right after the headers", {{"body", {{"size", 1000}}}, {"destroyAfter", 0}}},
  };
  for (const auto& c : cases) {
    const std::string path = std::string("/cut/") + std::to_string(&c - cases);
    serve(path, c.spec);
    // The cap of 5000 lies above the 1000 bytes of the body, so it cannot end the reading before
    // the cut does.
    const auto got = https_get(request(path, 5000));
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), HttpsFailure::body) << c.name;
  }
}

TEST_F(HttpsGet, ACutAfterTheCapIsNoFailure) {
  // The cut comes after 600 bytes, but the client needs just 500, so what happens to the
  // connection later does not spoil the result.
  serve("/cut-late", {{"body", {{"size", 1000}}}, {"destroyAfter", 600}});
  const auto got = https_get(request("/cut-late", 500));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->body.size(), 500u);
}

TEST_F(HttpsGet, ASinkGetsTheWholeBodyUpToTheCapAndCanEndTheTransfer) {
  // Sent as seven pieces of 700 bytes and one of 100, spaced apart so that they are likely to
  // arrive separately.
  serve("/trickle", {{"body", {{"size", 5000}}}, {"chunkSize", 700}, {"intervalMs", 5}, {"contentLength", false}});
  struct Case {
    const char* name;
    std::size_t cap;
    std::size_t refuse_after;  // the sink refuses once it has this many bytes
    bool ok;
  };
  const Case cases[] = {
      {"the whole body in pieces", 10000, 10000, true},
      {"cut at the cap", 1234, 10000, true},
      {"a sink that refuses", 10000, 1400, false},
  };
  for (const auto& c : cases) {
    std::string taken;
    std::size_t pieces = 0;
    HttpsRequest r = request("/trickle", c.cap);
    r.body_sink = [&](std::string_view piece) {
      // Tested before appending, so a refused piece is not counted. If pieces arrive as sent, the
      // third case takes 700 and then 1400 bytes and refuses the next. The limit of 10000 in the
      // other cases is never reached.
      if (taken.size() >= c.refuse_after) return false;
      taken.append(piece);
      ++pieces;
      return true;
    };
    const auto got = https_get(r);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (got) {
      // With a sink set, the bytes go there and the response's own body stays empty.
      EXPECT_TRUE(got->body.empty()) << c.name;
    } else {
      EXPECT_EQ(got.error(), HttpsFailure::body) << c.name;
    }
    if (c.ok) {
      EXPECT_EQ(taken.size(), std::min<std::size_t>(c.cap, 5000)) << c.name;
    } else {
      // A sink that refuses ends the transfer before the body does.
      EXPECT_TRUE(taken.size() >= c.refuse_after && taken.size() < 5000) << c.name;
    }
    EXPECT_EQ(taken.find_first_not_of('x'), std::string::npos) << c.name;
    // Even the cap of 1234 spans two of the server's pieces, so the sink must be called as data
    // comes in, not once at the end.
    EXPECT_GT(pieces, 1u) << c.name;
  }
}

TEST_F(HttpsGet, SendsTheGivenHeadersAndAUserAgentOnlyWhenSet) {
  serve("/plain", {{"body", "a"}});
  serve("/named", {{"body", "b"}});
  HttpsRequest plain = request("/plain");
  plain.headers = {{"Cache-Control", "no-cache"}};
  HttpsRequest named = request("/named");
  named.headers = {{"Cache-Control", "no-cache"}};
  named.user_agent = "QuorvelVelstane/0.3.0-beta.5";
  ASSERT_TRUE(https_get(plain).has_value());
  ASSERT_TRUE(https_get(named).has_value());

  const json log = server_->requests();
  // Fatal, because the entries are indexed below. Their order follows from the two requests being
  // made one after the other.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["path"], "/plain");
  EXPECT_EQ(log[0]["headers"]["cache-control"], "no-cache");
  // Asked with contains because indexing a constant JSON object with a missing key is undefined.
  // The log holds header names in lower case.
  EXPECT_FALSE(log[0]["headers"].contains("user-agent"));
  EXPECT_EQ(log[1]["path"], "/named");
  EXPECT_EQ(log[1]["headers"]["cache-control"], "no-cache");
  EXPECT_EQ(log[1]["headers"]["user-agent"], "QuorvelVelstane/0.3.0-beta.5");
}

TEST_F(HttpsGet, AHeaderThatCannotBeSentAsGivenFailsTheSendBeforeAnythingIsSent) {
  serve("/headers", {{"body", "a"}});
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> user_agent;
  };
  // Written out as they stand, these would change the meaning of the request: a value with a line
  // break becomes two header lines, and the name "X-A: b" with value "c" would read as header X-A
  // with value "b: c".
  const Case cases[] = {
      {"a line break in a value", {{"Cache-Control", "no-cache\r\nX-Injected: 1"}}, std::nullopt},
      {"a bare line feed in a value", {{"Cache-Control", "no-cache\nX-Injected: 1"}}, std::nullopt},
      {"a colon in a name", {{"X-A: b", "c"}}, std::nullopt},
      {"a space in a name", {{"Cache Control", "no-cache"}}, std::nullopt},
      {"an empty name", {{"", "no-cache"}}, std::nullopt},
      {"a line break in the user agent", {}, "agent\r\nX-Injected: 1"},
  };
  for (const auto& c : cases) {
    HttpsRequest r = request("/headers");
    r.headers = c.headers;
    r.user_agent = c.user_agent;
    const auto got = https_get(r);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), HttpsFailure::send) << c.name;
  }
  // Checked once after all cases: the route exists, so any request that got through would have
  // left an entry.
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(HttpsGet, ACertificateFromAnotherCaIsASendFailure) {
  TestServer other({QV_SOURCE_DIR, pki + "/other-localhost.pem", pki + "/other-localhost.key"});
  ASSERT_TRUE(other.running()) << other.error();
  ASSERT_TRUE(other.route("/feed", {{"body", "from a stranger"}}));
  // Used for its limits; the URL is replaced on the next line. The suite's own server is not
  // contacted.
  HttpsRequest r = request("/feed");
  r.url = other.url("/feed");
  const auto got = https_get(r);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), HttpsFailure::send);
  // The handshake failed before an HTTP request was written, so the other server has nothing in
  // its log.
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(HttpsGet, AUrlThatIsNotHttpsIsRefusedWithoutConnecting) {
  Listener listener;
  for (const std::string scheme : {"http", "ftp", "file"}) {
    HttpsRequest r = request("/");
    r.url = scheme + "://127.0.0.1:" + std::to_string(listener.port()) + "/feed";
    const auto got = https_get(r);
    ASSERT_FALSE(got.has_value()) << scheme;
    EXPECT_EQ(got.error(), HttpsFailure::send) << scheme;
  }
  // An attempt under any of the three schemes would still be waiting in the listener's queue here.
  EXPECT_FALSE(listener.was_reached());
}

TEST_F(HttpsGet, ARefusedConnectionIsASendFailure) {
  // Binding and then closing yields a port that was free a moment ago, so connecting to it is
  // expected to be refused.
  Listener closed;
  const int port = closed.port();
  closed.close();
  HttpsRequest r = request("/");
  r.url = "https://localhost:" + std::to_string(port) + "/feed";
  const auto got = https_get(r);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), HttpsFailure::send);
}

}  // namespace
}  // namespace qv::support
