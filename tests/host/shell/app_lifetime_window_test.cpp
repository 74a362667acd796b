// Two applications built one after the other in one process, each with a real
// window: the second serves its own pages, and nothing the first left on the
// process-wide web context runs for it once it is gone (under the sanitizers a
// handler of the first reading its freed state fails the test).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "server/test_server.h"
#include "shell/app.h"
#include "shell/app_core.h"
#include "shell/main_thread.h"
#include "window_testing.h"
#include "brotli_pack.h"

namespace qv::shell {
namespace {

using namespace std::chrono_literals;
using window_testing::wait_until;

using testing_assets::pack;

const std::string first_page = "<!doctype html><title>first app</title>";
const std::string second_page = "<!doctype html><title>second app</title>";
const std::string packed_first = pack(first_page);
const std::string packed_second = pack(second_page);
const std::array<support::EmbeddedAsset, 1> first_assets{{{"/pages/a.html", packed_first, first_page.size()}}};
const std::array<support::EmbeddedAsset, 1> second_assets{{{"/pages/a.html", packed_second, second_page.size()}}};

std::string title_of(const Window& window) {
  return run_on_main([&] {
    const char* title = webkit_web_view_get_title(window.core()->view.get());
    return std::string(title ? title : "");
  });
}

Context context_with(std::span<const support::EmbeddedAsset> assets, std::string identifier) {
  Context context;
  context.identity = {.product_name = "lifetime test", .version = "1.0.0", .identifier = std::move(identifier)};
  WindowConfig window;
  window.label = "main";
  window.url = "pages/a.html";
  window.title = "main";
  window.width = 400;
  window.height = 300;
  context.windows.push_back(window);
  context.assets = AssetProvider(assets, {}, {}, {"default-src 'self'"});
  context.access_list.allowed.push_back(AccessRule{"none", CallContext{.local = true, .remote = std::nullopt}, {"main"}});
  return context;
}

void run_app(Context context, const std::function<void(const AppHandle&)>& scenario) {
  Builder builder;
  builder.trust_certificate_for_host(std::string(QV_TEST_PKI_DIR) + "/localhost.pem", "localhost");
  window_testing::run_app(std::move(builder), std::move(context), scenario);
}

TEST(AppLifetime, ASecondAppInOneProcessServesItsOwnPagesAndNoHandlerOfTheFirstRuns) {
  testing::TestServer server{{.source_dir = QV_SOURCE_DIR,
                              .cert = std::string(QV_TEST_PKI_DIR) + "/localhost.pem",
                              .key = std::string(QV_TEST_PKI_DIR) + "/localhost.key"}};
  ASSERT_TRUE(server.running()) << server.error();
  server.route("/other", {{"headers", {{"content-type", "text/html"}}}, {"body", "<title>other site</title>"}});

  std::vector<std::string> titles;
  // Each app leaves its page for another site and back: each move may start a
  // web process, which the context's handlers are asked to set up.
  const auto visit = [&](const AppHandle& app) {
    auto window = app.get_window("main");
    ASSERT_TRUE(window);
    wait_until([&] { return title_of(*window).ends_with(" app"); });
    titles.push_back(title_of(*window));
    (void)window->navigate(server.url("/other"));
    wait_until([&] { return title_of(*window) == "other site"; });
    titles.push_back(title_of(*window));
    (void)window->navigate("pages/a.html");
    wait_until([&] { return title_of(*window).ends_with(" app"); });
    titles.push_back(title_of(*window));
  };
  run_app(context_with(first_assets, "org.quorvel.lifetimetest.first"), visit);
  run_app(context_with(second_assets, "org.quorvel.lifetimetest.second"), visit);
  EXPECT_EQ(titles, (std::vector<std::string>{"first app", "other site", "first app", "second app", "other site",
                                              "second app"}));
}

// A call that arrives from a web view once its window is no longer one of the
// application's (as when the window goes while the call is on its way).
TEST(AppLifetime, APageCallFromAWebViewOfNoWindowIsRefused) {
  std::string answer;
  run_app(context_with(first_assets, "org.quorvel.lifetimetest.gone"), [&](const AppHandle& app) {
    auto window = app.get_window("main");
    ASSERT_TRUE(window);
    wait_until([&] { return title_of(*window) == "first app"; });
    const auto core = window->core();
    run_on_main([&] { std::erase(app.core()->windows, core); });
    (void)run_on_main([&] {
      webkit_web_view_evaluate_javascript(
          core->view.get(),
          "shellPageApi.invokeBridge('helper', {request: {}}).then(() => { document.title = 'answered'; },"
          "  (e) => { document.title = 'refused: ' + (e && e.message || e); })",
          -1, nullptr, nullptr, nullptr, nullptr, nullptr);
      return 0;
    });
    wait_until([&] { return title_of(*window).starts_with("refused") || title_of(*window) == "answered"; });
    answer = title_of(*window);
    run_on_main([&] {
      app.core()->windows.push_back(core);  // back, so that it closes as usual
    });
  });
  EXPECT_EQ(answer, "refused: current webview is not a WebviewWindow");
}

}  // namespace
}  // namespace qv::shell
