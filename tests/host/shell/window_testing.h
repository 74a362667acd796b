#pragma once
// What the shell's tests with real windows share: an application run with its
// event loop here while a scenario runs on a worker, and waiting for a state.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "shell/app.h"
#include "shell/app_core.h"
#include "shell/main_thread.h"

namespace qv::shell::window_testing {

// Polls `done` until it holds; false when it still does not after `limit`.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Builds the application and runs its loop until `scenario`, on a worker, has
// ended and every window is closed; `prepare` runs first in the setup hook, on
// the main thread. The application is gone when this returns.
inline void run_app(Builder builder, Context context, const std::function<void(const AppHandle&)>& scenario,
                    const std::function<void(const AppHandle&)>& prepare = nullptr) {
  std::thread worker;
  builder.setup([&](const AppHandle& app) -> std::expected<void, std::string> {
    g_application_hold(G_APPLICATION(app.core()->gtk_app.get()));
    if (prepare) prepare(app);
    worker = std::thread([&, app] {
      scenario(app);
      for (auto& window : app.windows()) (void)window.close();
      post_to_main([app] { g_application_release(G_APPLICATION(app.core()->gtk_app.get())); });
    });
    return {};
  });
  {
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app) << app.error();
    app->run();
  }
  worker.join();
}

}  // namespace qv::shell::window_testing
