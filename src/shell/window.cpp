/*
 * Carries out window operations on the main thread, whichever thread calls them. A handle shares
 * the window's core, which can outlive the window itself, so the operations that touch the view
 * first check the core's alive flag. They do so inside the same main-thread call that does the
 * work.
 */
#include "shell/window.h"

#include <utility>

#include "shell/app_core.h"
#include "shell/main_thread.h"
#include "shell/page_api.h"
#include "quorvel/settings.h"

namespace qv::shell {

namespace {

std::string gone(const WindowCore& core) { return "window " + core.label + " is gone"; }

// Runs `op` on the main thread while the window is alive.
template <class F>
std::expected<void, std::string> on_live_window(const std::shared_ptr<WindowCore>& core, F op) {
  // Capturing by reference works because the caller waits for the result. Checking `alive` in
  // here, not before, leaves no gap in which the main thread could destroy the window.
  return run_on_main([&]() -> std::expected<void, std::string> {
    if (!core->alive) return std::unexpected(gone(*core));
    return op(*core);
  });
}

}  // namespace

// The last handle may be dropped on any thread, but the view and its manager must be released on
// the main one. The posted function does nothing; it owns both until it is destroyed there.
WindowCore::~WindowCore() {
  if (is_main_thread()) return;
  post_to_main([view = std::move(view), manager = std::move(manager)] {});
}

Window::Window(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}

const std::string& Window::label() const { return core_->label; }

bool Window::alive() const {
  return run_on_main([&] { return core_->alive; });
}

AppHandle Window::app() const { return AppHandle(core_->app.lock()); }

std::expected<std::string, std::string> Window::url() const {
  return run_on_main([&]() -> std::expected<std::string, std::string> {
    if (!core_->alive) return std::unexpected(gone(*core_));
    const char* uri = webkit_web_view_get_uri(core_->view.get());
    // WebKit gives null before a first page is loaded, and a std::string cannot be built from
    // null.
    return std::string(uri ? uri : "");
  });
}

std::expected<void, std::string> Window::navigate(const std::string& url) const {
  return on_live_window(core_, [&](WindowCore& core) -> std::expected<void, std::string> {
    webkit_web_view_load_uri(core.view.get(), resolve_page_url(url).c_str());
    return {};
  });
}

std::expected<void, std::string> Window::close() const {
  return on_live_window(core_, [](WindowCore& core) -> std::expected<void, std::string> {
    gtk_window_close(core.window);
    return {};
  });
}

std::expected<void, std::string> Window::focus() const {
  return on_live_window(core_, [](WindowCore& core) -> std::expected<void, std::string> {
    gtk_window_present(core.window);
    gtk_widget_grab_focus(GTK_WIDGET(core.view.get()));
    return {};
  });
}

std::expected<void, std::string> Window::eval(const std::string& script) const {
  return on_live_window(core_, [&](WindowCore& core) -> std::expected<void, std::string> {
    // The null callback means that neither the script's result nor its errors are reported back.
    webkit_web_view_evaluate_javascript(core.view.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

std::expected<void, std::string> Window::on_event(WindowEventHandler handler) const {
  return on_live_window(core_, [&](WindowCore& core) -> std::expected<void, std::string> {
    core.handlers.push_back(std::move(handler));
    return {};
  });
}

std::string resolve_page_url(std::string_view url) {
  const auto colon = url.find(':');
  const auto slash = url.find('/');
  // A colon before the first slash marks a scheme, so "about:blank" is returned unchanged, while
  // "docs/a:b" is a path. Leading slashes are dropped from paths: "/index.html" and "index.html"
  // give the same address.
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) return std::string(url);
  while (url.starts_with('/')) url.remove_prefix(1);
  return std::string(settings::local_scheme) + "://localhost/" + std::string(url);
}

}  // namespace qv::shell
