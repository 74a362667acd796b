// Real windows on pages of the HTTPS test servers: a window's navigation filter
// acts on the top-level document only, a refused navigation sends nothing and
// changes nothing (not the page, its frames, the navigation after it, or any
// other window), nothing opens a window of its own, and the init script runs
// on every page a window shows, one brought back from history too. These run
// with the web-process module loaded, as the program does.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/test_server.h"
#include "shell/app.h"
#include "shell/app_core.h"
#include "shell/main_thread.h"
#include "window_testing.h"

namespace qv::shell {
namespace {

using namespace std::chrono_literals;
using window_testing::wait_until;

// The frame is an opaque data: document; the filter refuses its URL, and it
// must load all the same.
const char* top_page =
    "<!doctype html><title>top</title><script>"
    "addEventListener('message', (e) => { if (e.data === 'frame ok') document.title += ', frame ok'; });"
    "</script><iframe src=\"data:text/html,<script>parent.postMessage('frame ok', '*')</script>\"></iframe>";

// `sessionStorage` outlives a page change within the same window and origin, so each run of the
// script adds one to a shared count. A missing count is turned into 0, so the first page shown
// becomes "top #1".
const char* count_loads =
    "addEventListener('DOMContentLoaded', () => {"
    "  sessionStorage.n = (+sessionStorage.n || 0) + 1; document.title += ' #' + sessionStorage.n; });";

std::string titled(const std::string& title) { return "<!doctype html><title>" + title + "</title><p>" + title; }

struct Seen {
  std::string uri;
  std::string title;
};

// WebKit may be used only on the main thread, so the worker has both values read there. They are
// copied into strings before returning because the pointers belong to the view, and null, as
// before a first load, becomes an empty string.
Seen seen(const Window& window) {
  return run_on_main([&] {
    auto* view = window.core()->view.get();
    const char* uri = webkit_web_view_get_uri(view);
    const char* title = webkit_web_view_get_title(view);
    return Seen{uri ? uri : "", title ? title : ""};
  });
}

// How many requests for `path` a server has had.
int requests_for(testing::TestServer& server, const std::string& path) {
  int n = 0;
  for (const auto& request : server.requests()) n += request.value("path", "") == path;
  return n;
}

// Scripts that lead a page away, each its own way.
std::string script_to(const std::string& url) { return "location.href = '" + url + "';"; }
std::string post_to(const std::string& url) {
  return "{ const f = document.createElement('form'); f.method = 'post'; f.action = '" + url + "';"
         " const i = document.createElement('input'); i.name = 'idNumber'; i.value = 'A123456789'; f.append(i);"
         " document.body.append(f); f.submit(); }";
}
std::string link_to(const std::string& url, const std::string& target = "") {
  return "{ const a = document.createElement('a'); a.href = '" + url + "'; a.target = '" + target + "';"
         " a.textContent = 'away'; document.body.append(a); a.click(); }";
}

// A bare TCP listener on loopback that counts the connections made to it (and
// closes each at once, so that no TLS handshake can go on).
class ConnectionCounter {
 public:
  ConnectionCounter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++count_;
        ::close(client);
      }
    });
  }
  ~ConnectionCounter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  int count() const { return count_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

class NavigationWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.error();
    ASSERT_TRUE(elsewhere.running()) << elsewhere.error();
    server.route("/top", {{"headers", html}, {"body", top_page}});
    for (const char* page : {"next", "refused", "other"}) {
      server.route(std::string("/") + page, {{"headers", html}, {"body", titled(page)}});
    }
    server.route("/redirect", {{"status", 302}, {"headers", {{"location", server.url("/refused")}}}});
    server.route("/redirect-away", {{"status", 302}, {"headers", {{"location", other_site("/away")}}}});
    elsewhere.route("/away", {{"headers", html}, {"body", titled("away")}});
  }

  // The other server under another site than localhost, so that a top-level
  // navigation there moves to another web process.
  std::string other_site(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(elsewhere.port()) + path;
  }

  // Runs `scenario` on a worker while the event loop runs here.
  void run(const std::function<void(const AppHandle&)>& scenario) {
    Context context;
    context.identity = {.product_name = "shell test", .version = "1.0.0", .identifier = "org.quorvel.shelltest"};
    Builder builder;
    builder.trust_certificate_for_host(pki("localhost.pem"), "localhost");
    window_testing::run_app(std::move(builder), std::move(context), scenario, [](const AppHandle& app) {
      // The test certificate stands for the other site too.
      const auto certificate =
          GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(pki("localhost.pem").c_str(), nullptr));
      webkit_network_session_allow_tls_certificate_for_host(app.core()->network_session, certificate.get(),
                                                            "127.0.0.1");
    });
  }

  // A window whose filter allows this server's pages but those named "refused".
  Window open(const AppHandle& app, std::optional<std::string> init_script = std::nullopt,
              const std::string& label = "w") {
    const std::string base = server.url("/");
    return open_on(app, label, server.url("/top"), [base](const std::string& url) {
      return url.starts_with(base) && url.find("refused") == std::string::npos;
    }, std::move(init_script));
  }

  Window open_on(const AppHandle& app, const std::string& label, const std::string& url, NavigationFilter filter,
                 std::optional<std::string> init_script = std::nullopt) {
    auto window = app.build_window({.label = label, .url = url, .title = label, .width = 400, .height = 300,
                                    .init_script = std::move(init_script), .navigation_filter = std::move(filter),
                                    .new_window = [this](const std::string& url) {
                                      std::lock_guard lock(mutex);
                                      new_window_requests.push_back(url);
                                      return NewWindowAnswer::deny;
                                    }});
    EXPECT_TRUE(window) << window.error();
    return *window;
  }

  static std::string pki(const std::string& file) { return std::string(QV_TEST_PKI_DIR) + "/" + file; }

  const nlohmann::json html = {{"content-type", "text/html"}};
  testing::TestServer server{{.source_dir = QV_SOURCE_DIR, .cert = pki("localhost.pem"), .key = pki("localhost.key")}};
  testing::TestServer elsewhere{{.source_dir = QV_SOURCE_DIR, .cert = pki("localhost.pem"), .key = pki("localhost.key")}};
  std::mutex mutex;
  std::vector<std::string> new_window_requests;
};

// A refused redirect is never announced by the page: only the web-process
// module stops its request, so this fails when the module is not loaded.
TEST_F(NavigationWindow, KeepsTheTopDocumentOnAllowedPagesWhileFramesLoad) {
  std::vector<Seen> steps;
  run([&](const AppHandle& app) {
    auto window = open(app);
    wait_until([&] { return seen(window).title == "top, frame ok"; });
    steps.push_back(seen(window));
    for (const std::string& script : {script_to(server.url("/refused")), script_to(server.url("/redirect")),
                                      script_to("about:blank"), script_to("data:text/html,<title>data</title>")}) {
      (void)window.eval(script);
      std::this_thread::sleep_for(700ms);
      // A document that was left again shows the page before once more.
      wait_until([&] { return seen(window).title == "top, frame ok"; }, 5s);
      steps.push_back(seen(window));
    }
    (void)window.eval(script_to(server.url("/next")));
    wait_until([&] { return seen(window).title == "next"; });
    steps.push_back(seen(window));
  });
  ASSERT_EQ(steps.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(steps[i].uri, server.url("/top")) << i;
    EXPECT_EQ(steps[i].title, "top, frame ok") << i;
  }
  EXPECT_EQ(steps[5].uri, server.url("/next"));
  EXPECT_EQ(requests_for(server, "/redirect"), 1) << "the redirect within the site was followed";
  const int refused_requests = requests_for(server, "/refused");
  EXPECT_EQ(refused_requests, 0)
      << "a refused page was requested: the web-process module is not loaded, or let it through";
  if (refused_requests == 0) std::printf("the web-process module is loaded: a refused redirect sent nothing\n");
}

// A page that leads its window away and then somewhere allowed a moment later
// moves to the allowed page, every time. The page stays busy for a moment after
// asking for the second navigation, as pages do: an engine that had started the
// refused navigation would then have dropped the second one.
TEST_F(NavigationWindow, AnAllowedNavigationRightAfterARefusedOneLoads) {
  struct Way {
    std::string name;
    std::string refused;
  };
  const std::vector<Way> ways{{"a script navigation to another host", script_to(elsewhere.url("/away"))},
                              {"a form post to another host", post_to(elsewhere.url("/away"))},
                              {"about:blank", script_to("about:blank")}};
  constexpr int tries = 5;
  std::vector<std::string> lost;
  run([&](const AppHandle& app) {
    auto window = open(app);
    for (const auto& way : ways) {
      for (const int busy_ms : {0, 20}) {
        for (int i = 0; i < tries; ++i) {
          (void)window.eval(script_to(server.url("/top")));
          wait_until([&] { return seen(window).title == "top, frame ok"; });
          const int before = requests_for(server, "/next");
          (void)window.eval(way.refused + "setTimeout(() => {" + script_to(server.url("/next")) +
                            " const t = Date.now(); while (Date.now() - t < " + std::to_string(busy_ms) + "); }, 0);");
          if (!wait_until([&] { return seen(window).title == "next"; }, 3s) ||
              requests_for(server, "/next") != before + 1) {
            lost.push_back(way.name + ", busy " + std::to_string(busy_ms) + " ms, try " + std::to_string(i + 1));
          }
        }
      }
    }
  });
  EXPECT_EQ(lost, std::vector<std::string>{});
  EXPECT_EQ(elsewhere.requests(), nlohmann::json::array());
}

// A page that embeds frames (the site's human check on another host, which
// embeds one of its own, and a frame of the site) and leaves at once, before
// they load: the refused navigation is refused before the engine starts it, so
// the frames load, and the page is not told it is being left.
TEST_F(NavigationWindow, ARefusedNavigationLeavesThePageAndItsFramesLoading) {
  const auto frame_page = [](const std::string& name, const std::string& inner = "") {
    return "<!doctype html><title>" + name + "</title><script>top.postMessage('loaded " + name + "', '*')</script>" +
           (inner.empty() ? "" : "<iframe src=\"" + inner + "\"></iframe>");
  };
  elsewhere.route("/check", {{"headers", html}, {"delayMs", 300},
                             {"body", frame_page("check", elsewhere.url("/check-inner"))}});
  elsewhere.route("/check-inner", {{"headers", html}, {"delayMs", 100}, {"body", frame_page("check-inner")}});
  server.route("/site-frame", {{"headers", html}, {"delayMs", 300}, {"body", frame_page("site-frame")}});
  const std::vector<std::pair<std::string, std::string>> ways{
      {"a script navigation", script_to(elsewhere.url("/away"))},
      {"a link", link_to(elsewhere.url("/away"))},
      {"a form post", post_to(elsewhere.url("/away"))},
      {"about:blank", script_to("about:blank")},
      {"navigation.navigate", "navigation.navigate('" + elsewhere.url("/away") + "');"}};
  std::map<std::string, std::string> titles;
  run([&](const AppHandle& app) {
    auto window = open(app);
    for (const auto& [way, leave] : ways) {
      server.route("/frames", {{"headers", html},
                               {"body", "<!doctype html><title>frames</title><script>"
                                        "let loaded = 0, unloads = 0;"
                                        "const show = () => { document.title = `frames ${loaded}, beforeunload ${unloads}`; };"
                                        "addEventListener('message', (e) => { if (String(e.data).startsWith('loaded')) { loaded++; show(); } });"
                                        "addEventListener('beforeunload', () => { unloads++; show(); });"
                                        "</script><iframe src=\"" + elsewhere.url("/check") + "\"></iframe>"
                                        "<iframe src=\"/site-frame\"></iframe><script>" + leave + "</script>"}});
      (void)window.eval(script_to(server.url("/next")));
      wait_until([&] { return seen(window).title == "next"; });
      (void)window.eval(script_to(server.url("/frames")));
      wait_until([&] { return seen(window).title == "frames 3, beforeunload 0"; }, 4s);
      std::this_thread::sleep_for(300ms);
      titles[way] = seen(window).title;
    }
  });
  for (const auto& [way, leave] : ways) EXPECT_EQ(titles[way], "frames 3, beforeunload 0") << way;
  EXPECT_EQ(requests_for(elsewhere, "/away"), 0);
}

// What a refusal still costs, measured: the engine has begun these
// navigations before the host is asked, so it has already let go of what the
// page had pending. A navigation that another site's frame starts for the top
// (the top document does not announce it) empties the page's frames that had
// not loaded yet; a refused navigation drops an allowed one still in flight.
// Neither sends anything, and the window keeps its page.
TEST_F(NavigationWindow, ARefusalTheEngineBeganSendsNothingAndKeepsThePage) {
  server.route("/slow", {{"headers", html}, {"delayMs", 600}, {"body", titled("slow")}});
  server.route("/site-frame", {{"headers", html}, {"delayMs", 500},
                               {"body", "<!doctype html><script>top.postMessage('loaded', '*')</script>"}});
  elsewhere.route("/leader", {{"headers", html},
                              {"body", "<!doctype html><script>top.location.href = '" + server.url("/refused") + "';</script>"}});
  server.route("/led-away", {{"headers", html},
                             {"body", "<!doctype html><title>frames 0</title><script>let loaded = 0;"
                                      "addEventListener('message', (e) => { if (e.data === 'loaded') document.title = 'frames ' + ++loaded; });"
                                      "</script><iframe src=\"/site-frame\"></iframe><iframe src=\"" + elsewhere.url("/leader") + "\"></iframe>"}});
  Seen led_away;
  Seen in_flight;
  run([&](const AppHandle& app) {
    auto window = open(app);
    wait_until([&] { return seen(window).title == "top, frame ok"; });
    (void)window.eval(script_to(server.url("/slow")) + "setTimeout(() => {" + script_to(elsewhere.url("/away")) + "}, 100);");
    std::this_thread::sleep_for(1500ms);
    in_flight = seen(window);
    (void)window.eval(script_to(server.url("/led-away")));
    wait_until([&] { return seen(window).uri == server.url("/led-away"); });
    std::this_thread::sleep_for(1500ms);
    led_away = seen(window);
  });
  EXPECT_EQ(requests_for(server, "/refused"), 0);
  EXPECT_EQ(requests_for(elsewhere, "/away"), 0);
  EXPECT_EQ(led_away.uri, server.url("/led-away"));
  EXPECT_TRUE(in_flight.uri == server.url("/top") || in_flight.uri == server.url("/slow")) << in_flight.uri;
  std::printf("measured: the allowed navigation in flight %s; the page led away by another site's frame shows %s of 1\n",
              in_flight.title == "slow" ? "loaded" : ("was dropped (the window shows " + in_flight.title + ")").c_str(),
              led_away.title.c_str());
}

// One window refuses a page that another window shows: the refusal, whether
// the page's script asked (refused before the engine starts it) or a redirect
// led there (stopped at its request, also when the navigation moves to another
// web process), is that window's alone. A window built later on that page shows
// it, also after it is closed and built again.
TEST_F(NavigationWindow, ARefusalStaysWithTheWindowThatMadeIt) {
  struct Way {
    std::string name;
    std::string leave;
    std::string page;
    std::string title;
  };
  const std::vector<Way> ways{
      {"a script navigation", script_to(server.url("/refused")), server.url("/refused"), "refused"},
      {"a redirect", script_to(server.url("/redirect")), server.url("/refused"), "refused"},
      {"a redirect to another site", script_to(server.url("/redirect-away")), other_site("/away"), "away"}};
  struct Outcome {
    Seen refusing;
    int requested_while_refused = 0;
    std::vector<Seen> later_windows;
  };
  std::map<std::string, Outcome> outcomes;
  run([&](const AppHandle& app) {
    for (const auto& way : ways) {
      auto& outcome = outcomes[way.name];
      server.clear_requests();
      elsewhere.clear_requests();
      auto refusing = open(app, std::nullopt, "refusing");
      wait_until([&] { return seen(refusing).title == "top, frame ok"; });
      (void)refusing.eval(way.leave);
      std::this_thread::sleep_for(800ms);
      outcome.refusing = seen(refusing);
      outcome.requested_while_refused = requests_for(server, "/refused") + requests_for(elsewhere, "/away");
      for (int i = 0; i < 2; ++i) {
        auto showing = open_on(app, "showing", way.page, [](const std::string&) { return true; });
        wait_until([&] { return seen(showing).title == way.title; }, 5s);
        outcome.later_windows.push_back(seen(showing));
        (void)showing.close();
        wait_until([&] { return !app.get_window("showing"); });
      }
      (void)refusing.close();
      wait_until([&] { return !app.get_window("refusing"); });
    }
  });
  for (const auto& way : ways) {
    const auto& outcome = outcomes[way.name];
    EXPECT_EQ(outcome.refusing.uri, server.url("/top")) << way.name;
    EXPECT_EQ(outcome.requested_while_refused, 0) << way.name << ": the refused page was requested";
    ASSERT_EQ(outcome.later_windows.size(), 2u) << way.name;
    for (const auto& later : outcome.later_windows) {
      EXPECT_EQ(later.uri, way.page) << way.name;
      EXPECT_EQ(later.title, way.title) << way.name;
    }
  }
}

// However a page tries to leave for a refused host, nothing connects there:
// the engine's connection set-up ahead of a link's navigation included.
TEST_F(NavigationWindow, OpensNoConnectionToARefusedHost) {
  ConnectionCounter refused_host;
  ASSERT_GT(refused_host.port(), 0);
  const std::string away = "https://127.0.0.1:" + std::to_string(refused_host.port()) + "/away";
  const std::vector<std::pair<std::string, std::string>> ways{
      {"a link", link_to(away)},
      {"a link to a new window", link_to(away, "_blank")},
      {"a script navigation", script_to(away)},
      {"a form post", post_to(away)},
      {"window.open", "window.open('" + away + "');"}};
  std::map<std::string, int> connections;
  std::vector<Seen> after;
  run([&](const AppHandle& app) {
    auto window = open(app);
    wait_until([&] { return seen(window).title == "top, frame ok"; });
    for (const auto& [way, leave] : ways) {
      const int before = refused_host.count();
      (void)window.eval(leave);
      std::this_thread::sleep_for(700ms);
      connections[way] = refused_host.count() - before;
      after.push_back(seen(window));
    }
  });
  for (const auto& [way, leave] : ways) EXPECT_EQ(connections[way], 0) << way;
  for (const auto& page : after) EXPECT_EQ(page.uri, server.url("/top"));
}

TEST_F(NavigationWindow, OpensNoWindowForAPageThatAsksForOne) {
  std::size_t windows = 0;
  run([&](const AppHandle& app) {
    auto window = open(app);
    wait_until([&] { return seen(window).title == "top, frame ok"; });
    (void)window.eval("window.open('" + server.url("/next") + "');" + link_to(server.url("/next"), "_blank"));
    std::this_thread::sleep_for(700ms);
    windows = app.windows().size();
  });
  EXPECT_EQ(windows, 1u);
}

TEST_F(NavigationWindow, RunsTheInitScriptOnEveryPageItShows) {
  std::vector<std::string> titles;
  run([&](const AppHandle& app) {
    auto window = open(app, count_loads);
    wait_until([&] { return seen(window).title.ends_with("frame ok"); });
    titles.push_back(seen(window).title);
    (void)window.eval(script_to(server.url("/next")));
    wait_until([&] { return seen(window).title.starts_with("next"); });
    titles.push_back(seen(window).title);
    (void)window.eval("history.back()");
    wait_until([&] { return seen(window).title.starts_with("top") && seen(window).title.ends_with("frame ok"); }, 5s);
    titles.push_back(seen(window).title);
  });
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(titles[0], "top #1, frame ok");
  EXPECT_EQ(titles[1], "next #2");
  // A page restored from a cache would still show "#1".
  EXPECT_EQ(titles[2], "top #3, frame ok");
}

// The web-process module's handler sits on the process's default web context,
// which outlives every application built in the process: it goes with its
// application, or a later one would run the handler of a freed one.
TEST_F(NavigationWindow, AnApplicationGoneLeavesNoHandlerOnTheDefaultContext) {
  const auto pending = [](const char* name) {
    WebKitWebContext* context = webkit_web_context_get_default();
    const guint signal = g_signal_lookup(name, G_OBJECT_TYPE(context));
    return g_signal_has_handler_pending(context, signal, 0, FALSE) != FALSE;
  };
  // The module's handler, and the one that sets up a WebDriver session.
  for (const char* signal : {"initialize-web-process-extensions", "automation-started"}) {
    for (int i = 0; i < 2; ++i) {
      Context context;
      context.identity = {.product_name = "shell test", .version = "1.0.0", .identifier = "org.quorvel.shelltest"};
      {
        auto app = Builder().automation(true).build(std::move(context));
        ASSERT_TRUE(app) << app.error();
        EXPECT_TRUE(pending(signal)) << signal << ": the handler is in place while the application lives";
      }
      EXPECT_FALSE(pending(signal)) << signal << ": application " << i + 1 << " left its handler behind";
    }
  }
}

}  // namespace
}  // namespace qv::shell
