// A small application on the shell that updates itself, as the real one does:
// it asks the feed named on its command line, installs what is offered over
// its own executable and restarts into it. A run that finds nothing newer
// ends. Built twice, as an old and a new version; each says what it does on
// standard output, one line at a time.
//
//   restart_probe <feed URL> <public key setting>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "shell/app.h"
#include "shell/runtime.h"
#include "shell/updater.h"

namespace {

using namespace qv::shell;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void update_or_end(const AppHandle& app) {
  auto updater = make_updater(app, std::chrono::seconds(30));
  if (!updater) {
    say("cannot update: " + updater.error());
    return app.exit(3);
  }
  auto update = updater->check();
  if (!update) {
    say("check failed: " + update.error());
    return app.exit(4);
  }
  if (!*update) {
    say("no update");
    return app.exit(0);
  }
  say("installing " + (*update)->version);
  if (auto installed = updater->download_and_install(**update); !installed) {
    say("install failed: " + installed.error());
    return app.exit(5);
  }
  app.restart();
}

// The descriptors open in this process (the listing's own not counted).
int open_descriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count - 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  say(std::string("started ") + QV_PROBE_VERSION + " pid " + std::to_string(::getpid()) + " descriptors " +
      std::to_string(open_descriptors()));

  Context context;
  context.identity = {.product_name = "restart probe", .version = QV_PROBE_VERSION,
                      .identifier = "org.quorvel.restartprobe"};
  WindowConfig window;
  window.label = "main";
  window.url = "about:blank";
  window.title = "restart probe";
  window.width = 320;
  window.height = 200;
  context.windows.push_back(window);
  context.plugins = {{UpdaterPlugin::section,
                      {{"endpoints", {argv[1]}}, {"pubkey", argv[2]}, {"requireSignedVersion", true}}}};

  Builder builder;
  builder.plugin(UpdaterPlugin{});
  builder.on_window_event([](const Window& w, const WindowEvent& event) {
    if (event.kind == WindowEventKind::destroyed) say("window " + w.label() + " destroyed");
  });
  builder.setup([](const AppHandle& app) -> std::expected<void, std::string> {
    // As a page call would: off the main thread, which keeps its windows.
    spawn([app] { update_or_end(app); });
    return {};
  });
  auto app = builder.build(std::move(context));
  if (!app) {
    say("cannot start: " + app.error());
    return 101;
  }
  return app->run();
}
