#pragma once
// The shell's own state behind the application and window handles. Everything
// here is touched on the main thread only, unless marked otherwise.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/gobject.h"
#include "shell/navigation_guard.h"
#include "shell/restart.h"

namespace qv::shell {

struct WindowCore {
  WindowCore() = default;
  WindowCore(const WindowCore&) = delete;
  WindowCore& operator=(const WindowCore&) = delete;
  // The last handle may go on a worker; WebKit objects are let go on the main thread.
  ~WindowCore();

  std::string label;  // fixed at build; read from any thread
  std::weak_ptr<AppCore> app;
  GtkWindow* window = nullptr;
  GObjectPtr<WebKitWebView> view;
  GObjectPtr<WebKitUserContentManager> manager;
  NavigationFilter navigation_filter;
  NewWindowHandler new_window;
  std::vector<WindowEventHandler> handlers;
  bool alive = true;
  // The navigation the top-level document announced it starts next (navigation_guard.h).
  std::string announced_navigation;
};

struct AppCore : std::enable_shared_from_this<AppCore> {
  Context context;  // read-only after build; read from any thread
  UpdaterPlugin updater;
  PageLoadHook page_load;
  WindowEventHandler window_event;
  SetupHook setup;
  InvokeHandler invoke;
  bool automation = false;
  std::string trusted_certificate;  // a PEM file trusted for `trusted_host` alone
  std::string trusted_host;
  ManagedState state;  // locked by itself

  GObjectPtr<GtkApplication> gtk_app;
  WebKitWebContext* web_context = nullptr;      // the default context, never freed
  WebKitNetworkSession* network_session = nullptr;
  std::vector<std::shared_ptr<WindowCore>> windows;
  int exit_status = 0;
  bool activated = false;  // the first activation built the declared windows
  // What a restart starts again; taken when the application is built, while
  // the executable's path still names the running file.
  std::expected<ProcessImage, std::string> process_image = std::unexpected(std::string("not taken"));
  bool restart_requested = false;
  GObjectPtr<GDBusConnection> restart_bus;  // where the name is given up before the restart
  // The web-process module's handler on the context, and the refusals of the
  // last moments for web processes yet to start.
  NavigationGuard navigation_guard;

  // Last, so that it goes first: the context outlives the application.
  SignalConnection automation_started;

  std::shared_ptr<WindowCore> find(std::string_view label) const;
  std::shared_ptr<WindowCore> find(WebKitWebView* view) const;
  // `core` while it is one of the application's windows; null once it is gone
  // (another window may carry its label by then).
  std::shared_ptr<WindowCore> window_of(const WindowCore& core) const;
  std::expected<std::shared_ptr<WindowCore>, std::string> build_window(WindowSpec spec);
  void emit(const std::shared_ptr<WindowCore>& window, WindowEventKind kind);
  // Labels of the windows whose capabilities name the local context.
  bool is_local_window(std::string_view label) const;
};

// The answer to a page call from a web view that belongs to no window of the
// application (its window gone while the call was on its way).
inline constexpr std::string_view not_a_window_message = "current webview is not a WebviewWindow";

// Makes a page URL of a window spec absolute: asset paths go under the
// local-page scheme on "localhost".
std::string resolve_page_url(std::string_view url);

// Makes the context's icon the default icon of every window (before any is built).
void install_default_icon(const AppCore& core);

// Serves the embedded assets under the local-page scheme.
void register_asset_scheme(AppCore& core);

// The page API bridge of one window: its scripts and its message handler.
void install_page_api(WindowCore& window, const std::shared_ptr<WindowCore>& self);

}  // namespace qv::shell
