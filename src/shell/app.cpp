#include "shell/app.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

#include "shell/app_core.h"
#include "shell/main_thread.h"
#include "shell/navigation_guard.h"

namespace qv::shell {

namespace {

// Options that this shell gives every window and cannot change.
std::expected<void, std::string> check_window_config(const WindowConfig& w) {
  // A default-constructed config is the reference: an option is refused only when it differs from
  // its default, so writing the default out explicitly is accepted.
  const WindowConfig defaults;
  const auto refuse = [&](const char* option) {
    return std::unexpected("window " + w.label + ": option " + option + " is not supported");
  };
  if (w.label.empty()) return std::unexpected("a declared window needs a label");
  if (w.maximizable != defaults.maximizable) return refuse("maximizable");
  if (w.minimizable != defaults.minimizable) return refuse("minimizable");
  if (w.closable != defaults.closable) return refuse("closable");
  if (w.center != defaults.center) return refuse("center");
  if (w.transparent != defaults.transparent) return refuse("transparent");
  if (w.always_on_top != defaults.always_on_top) return refuse("always_on_top");
  if (w.always_on_bottom != defaults.always_on_bottom) return refuse("always_on_bottom");
  if (w.skip_taskbar != defaults.skip_taskbar) return refuse("skip_taskbar");
  if (w.width <= 0 || w.height <= 0) return std::unexpected("window " + w.label + ": bad size");
  return {};
}

// A later activation is a second start of the application, handed over by the
// session bus: it brings the first declared window forward and builds nothing.
void present_first_window(AppCore& core) {
  if (core.context.windows.empty()) return;
  if (auto window = core.find(core.context.windows.front().label)) gtk_window_present(window->window);
}

// The declared windows first, then the setup hook: it runs before any page
// call or window event is handled, since all of them come through this loop.
void on_activate(GApplication*, gpointer data) {
  auto& core = *static_cast<AppCore*>(data);
  if (core.activated) {
    present_first_window(core);
    return;
  }
  core.activated = true;
  install_default_icon(core);
  for (const auto& config : core.context.windows) {
    if (!config.create) continue;
    WindowSpec spec{.label = config.label, .url = config.url, .title = config.title, .width = config.width,
                    .height = config.height, .init_script = std::nullopt, .navigation_filter = nullptr,
                    .new_window = nullptr};
    auto window = core.build_window(std::move(spec));
    if (!window) {
      std::fprintf(stderr, "%s: cannot create window %s: %s\n", core.context.identity.product_name.c_str(),
                   config.label.c_str(), window.error().c_str());
      core.exit_status = 101;
      g_application_quit(G_APPLICATION(core.gtk_app.get()));
      return;
    }
    auto* gtk_window = (*window)->window;
    gtk_window_set_resizable(gtk_window, config.resizable);
    gtk_window_set_decorated(gtk_window, config.decorations);
    if (config.maximized) gtk_window_maximize(gtk_window);
    if (config.fullscreen) gtk_window_fullscreen(gtk_window);
    if (!config.visible) gtk_widget_set_visible(GTK_WIDGET(gtk_window), FALSE);
  }
  if (core.setup) {
    auto result = core.setup(AppHandle(core.shared_from_this()));
    if (!result) {
      std::fprintf(stderr, "error while running setup hook: %s\n", result.error().c_str());
      core.exit_status = 101;
      for (auto& window : std::vector(core.windows)) gtk_window_destroy(window->window);
      g_application_quit(G_APPLICATION(core.gtk_app.get()));
    }
  }
}

// Handlers on objects that may outlive the application (the process-wide web
// context, its automation sessions) reach it through a weak handle, which goes
// with the handler.
using WeakCore = std::weak_ptr<AppCore>;

gulong connect_to_core(gpointer object, const char* signal, GCallback callback, AppCore& core) {
  return g_signal_connect_data(
      object, signal, callback, new WeakCore(core.weak_from_this()),
      [](gpointer data, GClosure*) { delete static_cast<WeakCore*>(data); }, GConnectFlags{});
}

std::shared_ptr<AppCore> core_of(gpointer data) { return static_cast<WeakCore*>(data)->lock(); }

// A WebDriver session drives the application's own windows: the first
// browsing context it asks for is the first declared window.
GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto core = core_of(data);
  if (!core || core->context.windows.empty()) return nullptr;
  auto window = core->find(core->context.windows.front().label);
  return window ? GTK_WIDGET(window->view.get()) : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto core = core_of(data);
  if (!core) return;
  const GPtr<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), core->context.identity.product_name.c_str());
  if (auto version = parse_semantic_version(core->context.identity.version)) {
    webkit_application_info_set_version(info.get(), static_cast<guint64>(version->major),
                                        static_cast<guint64>(version->minor), static_cast<guint64>(version->patch));
  }
  webkit_automation_session_set_application_info(session, info.get());
  // The session belongs to the context and ends with the WebDriver's session.
  connect_to_core(session, "create-web-view", G_CALLBACK(on_automation_create_view), *core);
}

std::expected<void, std::string> trust_certificate(AppCore& core) {
  if (core.trusted_certificate.empty()) return {};
  ErrorPtr error;
  const auto certificate = GObjectPtr<GTlsCertificate>::adopt(
      g_tls_certificate_new_from_file(core.trusted_certificate.c_str(), error.out()));
  if (!certificate) {
    return std::unexpected("cannot read " + core.trusted_certificate + ": " + (error ? error->message : ""));
  }
  // An exception for this one certificate on this one host; every other host
  // keeps the strict checks.
  webkit_network_session_allow_tls_certificate_for_host(core.network_session, certificate.get(),
                                                        core.trusted_host.c_str());
  return {};
}

// The connection on which the application holds its name, taken while it is
// registered: once the loop has ended it is not, and no longer tells.
GObjectPtr<GDBusConnection> bus_of(const AppCore& core) {
  auto* application = G_APPLICATION(core.gtk_app.get());
  if (!g_application_get_is_registered(application)) return {};
  return GObjectPtr<GDBusConnection>::retain(g_application_get_dbus_connection(application));
}

// Gives up the application's name on the session bus, waiting for the bus to
// confirm it: the program started in this process's place then finds the name
// free, and does not take itself for a second start.
void release_bus_name(const AppCore& core) {
  if (!core.restart_bus) return;
  const VariantPtr reply(g_dbus_connection_call_sync(
      core.restart_bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", core.context.identity.identifier.c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
}

}  // namespace

// Returns shared ownership, so the window's core outlives its removal from the list while a caller
// still uses it. An unknown label gives null.
std::shared_ptr<WindowCore> AppCore::find(std::string_view label) const {
  for (const auto& window : windows) {
    if (window->label == label) return window;
  }
  return nullptr;
}

std::shared_ptr<WindowCore> AppCore::find(WebKitWebView* view) const {
  for (const auto& window : windows) {
    if (window->view.get() == view) return window;
  }
  return nullptr;
}

std::shared_ptr<WindowCore> AppCore::window_of(const WindowCore& core) const {
  auto window = find(core.label);
  return window.get() == &core ? window : nullptr;
}

void AppCore::emit(const std::shared_ptr<WindowCore>& window, WindowEventKind kind) {
  const Window handle(window);
  const WindowEvent event{kind};
  // The application-wide handler runs before the copy below is taken, so a handler it adds to this
  // window already sees the current event. One added by a window's own handler waits for the next.
  if (window_event) window_event(handle, event);
  // A handler may add handlers; walk a copy.
  for (const auto& handler : std::vector(window->handlers)) handler(handle, event);
}

// Only allow rules are read, and any command will do. A local capability whose permissions allow
// no command leaves no such rule, so its windows do not count as local and the asset scheme
// refuses them.
bool AppCore::is_local_window(std::string_view label) const {
  return std::ranges::any_of(context.access_list.allowed, [&](const AccessRule& rule) {
    return rule.context.local && std::ranges::find(rule.windows, label) != rule.windows.end();
  });
}

// ---- Builder

Builder& Builder::plugin(UpdaterPlugin updater) {
  updater_ = std::move(updater);
  // A default-constructed updater looks like any other member, so the flag tells `build` whether
  // there is one to initialise.
  has_updater_ = true;
  return *this;
}
// Like the other setters, this replaces the earlier value: a second hook of the same kind is not
// chained to the first.
Builder& Builder::on_page_load(PageLoadHook hook) {
  page_load_ = std::move(hook);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  window_event_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}
Builder& Builder::automation(bool allowed) {
  automation_ = allowed;
  return *this;
}
Builder& Builder::trust_certificate_for_host(std::string pem_file, std::string host) {
  trusted_certificate_ = std::move(pem_file);
  trusted_host_ = std::move(host);
  return *this;
}

std::expected<App, std::string> Builder::build(Context context) {
  if (!g_application_id_is_valid(context.identity.identifier.c_str())) {
    return std::unexpected("invalid application identifier " + context.identity.identifier);
  }
  for (const auto& window : context.windows) {
    if (auto ok = check_window_config(window); !ok) return std::unexpected(ok.error());
  }
  if (has_updater_) {
    const auto section = context.plugins.find(UpdaterPlugin::section);
    if (auto ok = updater_.initialise(section == context.plugins.end() ? support::Json() : *section); !ok) {
      return std::unexpected(ok.error());
    }
  }
  if (!gtk_init_check()) return std::unexpected("cannot open the display");

  auto core = std::make_shared<AppCore>();
  core->context = std::move(context);
  core->updater = std::move(updater_);
  core->page_load = std::move(page_load_);
  core->window_event = std::move(window_event_);
  core->setup = std::move(setup_);
  core->invoke = std::move(invoke_);
  core->automation = automation_;
  core->trusted_certificate = std::move(trusted_certificate_);
  core->trusted_host = std::move(trusted_host_);
  core->process_image = current_process_image();

  g_set_prgname(core->context.identity.identifier.c_str());
  // GLib takes the name once per process; a later application keeps the first.
  static std::once_flag named;
  std::call_once(named, [&] { g_set_application_name(core->context.identity.product_name.c_str()); });
  // One running copy per session: a second start hands its activation to the
  // first over the session bus and ends. A WebDriver session starts the copy it
  // drives itself, so under automation each copy stands alone.
  core->gtk_app = GObjectPtr<GtkApplication>::adopt(gtk_application_new(
      core->context.identity.identifier.c_str(),
      core->automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS));
  core->web_context = webkit_web_context_get_default();
  if (core->automation) {
    webkit_web_context_set_automation_allowed(core->web_context, TRUE);
    core->automation_started = SignalConnection(
        core->web_context,
        connect_to_core(core->web_context, "automation-started", G_CALLBACK(on_automation_started), *core));
    core->network_session = webkit_web_context_get_network_session_for_automation(core->web_context);
  } else {
    core->network_session = webkit_network_session_get_default();
  }
  if (!core->network_session) return std::unexpected("no network session");
  if (auto ok = shell::trust_certificate(*core); !ok) return std::unexpected(ok.error());
  register_asset_scheme(*core);
  install_navigation_guard(*core);
  g_signal_connect(core->gtk_app.get(), "activate", G_CALLBACK(on_activate), core.get());
  return App(std::move(core));
}

// ---- App

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

AppHandle App::handle() const { return AppHandle(core_); }

int App::run() {
  // The shipped application has no command line of its own, so GApplication
  // is given none either.
  const int status = g_application_run(G_APPLICATION(core_->gtk_app.get()), 0, nullptr);
  // The loop has let go of the windows; the new program starts from here.
  if (core_->restart_requested) {
    release_bus_name(*core_);
    const std::string failure =
        core_->process_image ? exec_process_image(*core_->process_image) : core_->process_image.error();
    std::fprintf(stderr, "%s: cannot restart: %s\n", core_->context.identity.product_name.c_str(), failure.c_str());
    return 1;
  }
  return core_->exit_status != 0 ? core_->exit_status : status;
}

// ---- AppHandle

AppHandle::AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  // The list of windows belongs to the main thread, so the lookup happens there. Capturing by
  // reference is sound because the call waits for its result.
  return run_on_main([&]() -> std::optional<Window> {
    if (auto window = core_->find(label)) return Window(window);
    return std::nullopt;
  });
}

std::vector<Window> AppHandle::windows() const {
  return run_on_main([&] {
    std::vector<Window> out;
    for (const auto& window : core_->windows) out.emplace_back(window);
    return out;
  });
}

std::expected<Window, std::string> AppHandle::build_window(WindowSpec spec) const {
  return run_on_main([&]() -> std::expected<Window, std::string> {
    // The spec is moved from the caller's frame, which is still there because this thread waits.
    auto window = core_->build_window(std::move(spec));
    if (!window) return std::unexpected(window.error());
    return Window(*window);
  });
}

// No hop to the main thread is needed here: the context is read-only once built.
const Context& AppHandle::context() const { return core_->context; }
const UpdaterPlugin& AppHandle::updater() const { return core_->updater; }
ManagedState& AppHandle::state_store() const { return core_->state; }

void AppHandle::exit(int status) const {
  auto core = core_;
  // Posted and not waited for, so the caller may be a handler of a window that is about to be
  // destroyed. The windows still exist when this returns. The lambda holds the core itself, as the
  // handle may be gone by the time it runs.
  post_to_main([core, status] {
    core->exit_status = status;
    for (auto& window : std::vector(core->windows)) gtk_window_destroy(window->window);
    g_application_quit(G_APPLICATION(core->gtk_app.get()));
  });
}

void AppHandle::restart() const {
  auto core = core_;
  const auto close_and_quit = [core] {
    core->restart_requested = true;
    core->restart_bus = bus_of(*core);
    for (auto& window : std::vector(core->windows)) gtk_window_destroy(window->window);
    g_application_quit(G_APPLICATION(core->gtk_app.get()));
  };
  // On the main thread the caller may be a handler of one of the windows, which
  // must not be destroyed under it; elsewhere the caller waits for the windows
  // to be gone.
  if (is_main_thread()) {
    post_to_main(close_and_quit);
  } else {
    run_on_main(close_and_quit);
  }
}

}  // namespace qv::shell
