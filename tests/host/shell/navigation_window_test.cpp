// A real window on pages of the HTTPS test server: its navigation filter acts
// on the top-level document only, nothing opens a window of its own, and its
// init script runs on every page it shows, one brought back from history too.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "server/test_server.h"
#include "shell/app.h"
#include "shell/app_core.h"
#include "shell/main_thread.h"

namespace qv::shell {
namespace {

using namespace std::chrono_literals;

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

// Sleeps between checks, so it belongs on the scenario's worker; on the event loop's thread it
// would hold up the very page it waits for. On a timeout it returns false, which the callers
// ignore: the values they record next then fail the comparison.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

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

class NavigationWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.error();
    const auto html = nlohmann::json{{"content-type", "text/html"}};
    server.route("/top", {{"headers", html}, {"body", top_page}});
    server.route("/next", {{"headers", html}, {"body", "<!doctype html><title>next</title>"}});
    server.route("/refused", {{"headers", html}, {"body", "<!doctype html><title>refused</title>"}});
    // The first URL passes the filter and only the target is refused, so this route shows whether
    // redirects are filtered as well.
    server.route("/redirect", {{"status", 302}, {"headers", {{"location", server.url("/refused")}}}});
  }

  // Runs `scenario` on a worker while the event loop runs here.
  void run(const std::function<void(const AppHandle&)>& scenario) {
    Context context;
    context.identity = {.product_name = "shell test", .version = "1.0.0", .identifier = "org.quorvel.shelltest"};
    Builder builder;
    // The server uses a test certificate; unless the system happens to trust it, pages would fail
    // to load without this.
    builder.trust_certificate_for_host(std::string(QV_TEST_PKI_DIR) + "/localhost.pem", "localhost");
    std::thread worker;
    builder.setup([&](const AppHandle& app) -> std::expected<void, std::string> {
      // Keeps the application running while it has no window yet, or none any more. The worker's
      // release at the end balances it and lets `run` return.
      g_application_hold(G_APPLICATION(app.core()->gtk_app.get()));
      // The handle is captured by value because the worker outlives this callback; the rest is
      // captured by reference and lives until the join below.
      worker = std::thread([&, app] {
        scenario(app);
        for (auto& window : app.windows()) (void)window.close();
        // Posted rather than called here, since the application object belongs to the main thread.
        post_to_main([app] { g_application_release(G_APPLICATION(app.core()->gtk_app.get())); });
      });
      return {};
    });
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app) << app.error();
    app->run();
    // After the join the values the scenario recorded can be read without a lock.
    worker.join();
  }

  // The filter lets through the server's own URLs unless they contain "refused": "/next" and
  // "/redirect" pass, while "/refused", "about:blank" and data: URLs do not.
  Window open(const AppHandle& app, std::optional<std::string> init_script = std::nullopt) {
    const std::string base = server.url("/");
    auto window = app.build_window({.label = "w", .url = server.url("/top"), .title = "w", .width = 400,
                                    .height = 300, .init_script = std::move(init_script),
                                    .navigation_filter = [base](const std::string& url) {
                                      return url.starts_with(base) && url.find("refused") == std::string::npos;
                                    },
                                    .new_window = [this](const std::string& url) {
                                      std::lock_guard lock(mutex);
                                      new_window_requests.push_back(url);
                                      return NewWindowAnswer::deny;
                                    }});
    EXPECT_TRUE(window);
    return *window;
  }

  // Uses the same certificate that `run` trusts for localhost.
  testing::TestServer server{{.source_dir = QV_SOURCE_DIR,
                              .cert = std::string(QV_TEST_PKI_DIR) + "/localhost.pem",
                              .key = std::string(QV_TEST_PKI_DIR) + "/localhost.key"}};
  std::mutex mutex;
  std::vector<std::string> new_window_requests;
};

// Records six steps: the first page, the state after each of four navigations that must fail, and
// one that must succeed.
TEST_F(NavigationWindow, KeepsTheTopDocumentOnAllowedPagesWhileFramesLoad) {
  std::vector<Seen> steps;
  run([&](const AppHandle& app) {
    auto window = open(app);
    // The suffix is added only when the frame's script has sent its message, so this title proves
    // that the frame loaded.
    wait_until([&] { return seen(window).title == "top, frame ok"; });
    steps.push_back(seen(window));
    for (const std::string& script : std::vector<std::string>{"location.href = '" + server.url("/refused") + "'",
                                     "location.href = '" + server.url("/redirect") + "'",
                                     std::string("location.href = 'about:blank'"),
                                     std::string("location.href = 'data:text/html,<title>data</title>'")}) {
      (void)window.eval(script);
      // A refused navigation gives no sign to wait for. Checking at once could see the old page
      // before the attempt has even begun.
      std::this_thread::sleep_for(700ms);
      // A document that was left again shows the page before once more.
      wait_until([&] { return seen(window).title == "top, frame ok"; }, 5s);
      steps.push_back(seen(window));
    }
    (void)window.eval("location.href = '" + server.url("/next") + "'");
    // Shows that the window can still navigate, so the earlier steps stayed on the page because of
    // the filter and not because scripts had no effect.
    wait_until([&] { return seen(window).title == "next"; });
    steps.push_back(seen(window));
  });
  ASSERT_EQ(steps.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(steps[i].uri, server.url("/top")) << i;
    EXPECT_EQ(steps[i].title, "top, frame ok") << i;
  }
  EXPECT_EQ(steps[5].uri, server.url("/next"));
}

// Asks in two ways, by `window.open` and by a click on a link with the target "_blank". Both use a
// URL the navigation filter accepts, so the refusal rests on the answer to the new-window request.
TEST_F(NavigationWindow, OpensNoWindowForAPageThatAsksForOne) {
  std::size_t windows = 0;
  run([&](const AppHandle& app) {
    auto window = open(app);
    wait_until([&] { return seen(window).title == "top, frame ok"; });
    (void)window.eval("window.open('" + server.url("/next") + "');"
                      "const a = document.createElement('a'); a.href = '" + server.url("/next") + "';"
                      "a.target = '_blank'; document.body.append(a); a.click();");
    std::this_thread::sleep_for(700ms);
    // Counted inside the scenario, because `run` closes the windows as soon as it ends.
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
    (void)window.eval("location.href = '" + server.url("/next") + "'");
    wait_until([&] { return seen(window).title.starts_with("next"); });
    titles.push_back(seen(window).title);
    (void)window.eval("history.back()");
    // Both ends of the title are checked: it reads "top #3" for a moment before the frame's
    // message completes it.
    wait_until([&] { return seen(window).title.starts_with("top") && seen(window).title.ends_with("frame ok"); }, 5s);
    titles.push_back(seen(window).title);
  });
  ASSERT_EQ(titles.size(), 3u);
  // The pages share one origin and one window, so the count runs on across them: 1 for the first
  // page, 2 for "/next" and 3 after going back.
  EXPECT_EQ(titles[0], "top #1, frame ok");
  EXPECT_EQ(titles[1], "next #2");
  // A page restored from a cache would still show "#1".
  EXPECT_EQ(titles[2], "top #3, frame ok");
}

}  // namespace
}  // namespace qv::shell
