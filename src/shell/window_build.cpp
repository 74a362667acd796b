// Building a window: its web view, its page API bridge and the signal handlers
// that carry out its filters and report its events.
#include <utility>

#include "shell/app_core.h"
#include "shell/invoke_channel.h"
#include "shell/navigation_guard.h"
#include "shell/page_api.h"

namespace qv::shell {

namespace {

using UserScriptPtr = GPtr<WebKitUserScript, webkit_user_script_unref>;

bool allowed_by_filter(const WindowCore& core, const char* uri) {
  return !core.navigation_filter || core.navigation_filter(uri ? uri : "");
}

// Navigation decisions carry no frame, so the filter is asked there for every
// navigation and redirect, and what the decision lacks comes from the
// web-process module (navigation_guard.h). A refused navigation that the
// top-level document announced just before is ignored: the engine never starts
// it. Any other refusal goes to the module, which stops the top-level
// document's request before it is sent and lets a frame's go on. Should that
// fail (the module missing), the top-level document is still held to the filter
// where WebKit tells it apart: its response is ignored, a redirect stops the
// load, and a document that commits without a response is left again for the
// page before.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& core = *static_cast<WindowCore*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A redirect goes on with a load already started, and is never announced.
      const bool top_level = !webkit_navigation_action_is_redirect(action) && take_announced_navigation(core, uri);
      if (allowed_by_filter(core, uri)) return FALSE;
      if (top_level) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (auto app = core.app.lock()) refuse_navigation(*app, core.view.get(), uri);
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (core.new_window) core.new_window(uri ? uri : "");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
      if (allowed_by_filter(core, uri)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// window.open (and a new-window request that got past the decision) ends here.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto& core = *static_cast<WindowCore*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (core.new_window) core.new_window(uri ? uri : "");
  return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& core = *static_cast<WindowCore*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  // At the start the URI is still the page being left; from a redirect on it is
  // the one being loaded.
  if (event == WEBKIT_LOAD_REDIRECTED && !allowed_by_filter(core, uri)) {
    webkit_web_view_stop_loading(view);
    return;
  }
  if (event == WEBKIT_LOAD_COMMITTED && !allowed_by_filter(core, uri)) {
    if (webkit_web_view_can_go_back(view)) {
      webkit_web_view_go_back(view);
    } else {
      webkit_web_view_stop_loading(view);
    }
    return;
  }
  auto app = core.app.lock();
  if (!app || !app->page_load || !core.alive) return;
  PageLoad::Stage stage;
  switch (event) {
    case WEBKIT_LOAD_STARTED: stage = PageLoad::Stage::started; break;
    case WEBKIT_LOAD_COMMITTED: stage = PageLoad::Stage::committed; break;
    case WEBKIT_LOAD_FINISHED: stage = PageLoad::Stage::finished; break;
    default: return;
  }
  if (auto self = app->find(core.label)) app->page_load(Window(self), PageLoad{stage, uri ? uri : ""});
}

// A top-level request the web process stopped fails without an error page: the
// window keeps the page it shows.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* failing_uri, GError*, gpointer) {
  return is_refused_navigation_failure(failing_uri) ? TRUE : FALSE;
}

gboolean on_view_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  return take_module_message(*static_cast<WindowCore*>(data), message) ? TRUE : FALSE;
}

gboolean on_close_request(GtkWindow*, gpointer data) {
  auto& core = *static_cast<WindowCore*>(data);
  if (auto app = core.app.lock()) {
    if (auto self = app->find(core.label)) app->emit(self, WindowEventKind::close_requested);
  }
  return FALSE;  // handlers cannot veto: the window closes
}

// The engine asks to close the view when its automation closes the browsing
// context (or a page closes a window that script opened); that is the same
// request as the user's, so it takes the same road through close-request.
void on_view_close(WebKitWebView*, gpointer data) {
  auto& core = *static_cast<WindowCore*>(data);
  if (core.alive && core.window) gtk_window_close(core.window);
}

void on_active_changed(GtkWindow* window, GParamSpec*, gpointer data) {
  auto& core = *static_cast<WindowCore*>(data);
  if (auto app = core.app.lock()) {
    if (auto self = app->find(core.label)) {
      app->emit(self, gtk_window_is_active(window) ? WindowEventKind::focused : WindowEventKind::unfocused);
    }
  }
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* raw = static_cast<WindowCore*>(data);
  auto app = raw->app.lock();
  if (!app) return;
  std::shared_ptr<WindowCore> self = app->find(raw->label);
  if (!self || self.get() != raw) return;
  // Gone before the handlers run: a handler that looks windows up no longer
  // finds this one.
  self->alive = false;
  std::erase(app->windows, self);
  g_signal_handlers_disconnect_by_data(self->view.get(), raw);
  g_signal_handlers_disconnect_by_data(self->manager.get(), raw);
  g_signal_handlers_disconnect_by_data(self->window, raw);
  app->emit(self, WindowEventKind::destroyed);
  // The closures go with the window.
  self->handlers.clear();
  self->navigation_filter = nullptr;
  self->new_window = nullptr;
}

std::string text_of(JSCValue* value) {
  if (!jsc_value_is_string(value)) return {};
  const CharsPtr text(jsc_value_to_string(value));
  return text ? text.get() : "";
}

gboolean on_invoke_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto& raw = *static_cast<WindowCore*>(data);
  InvokeReply answer(std::make_shared<InvokeReply::Channel>(reply, jsc_value_get_context(value)));
  auto app = raw.app.lock();
  auto self = app ? app->window_of(raw) : nullptr;
  if (!self) {
    answer.reject(std::string(not_a_window_message));
    return TRUE;
  }
  auto message = support::parse_json(text_of(value));
  if (!message || !message->is_object() || !support::member_or_null(*message, "command").is_string()) {
    answer.reject("malformed command call");
    return TRUE;
  }
  std::string command = (*message)["command"].get<std::string>();
  const char* uri = webkit_web_view_get_uri(self->view.get());
  std::string page_url = uri ? uri : "";
  // The URL at the moment the call arrives decides, with the window's label.
  if (!app->context.access_list.allows(command, self->label, page_url)) {
    answer.reject(command + " not allowed on window \"" + self->label + "\" for this page");
    return TRUE;
  }
  InvokeCall call{std::move(command), support::member_or_null(*message, "args"), Window(self), AppHandle(app),
                  std::move(answer), std::move(page_url)};
  const bool handled = app->invoke && app->invoke(call);
  if (!handled && !call.reply.answered()) call.reply.reject("command " + call.command + " not found");
  return TRUE;
}

}  // namespace

void install_page_api(WindowCore& window, const std::shared_ptr<WindowCore>&) {
  auto* manager = window.manager.get();
  const std::string main_world(page_api_main_world);
  const std::string bridge_world(page_api_bridge_world);
  const std::string world(page_api_world);
  const UserScriptPtr relay(webkit_user_script_new(main_world.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, relay.get());
  const UserScriptPtr bridge(webkit_user_script_new_for_world(bridge_world.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                              world.c_str(), nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, bridge.get());
  const std::string handler(page_api_handler);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(), world.c_str());
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_invoke_message), &window);
}

std::expected<std::shared_ptr<WindowCore>, std::string> AppCore::build_window(WindowSpec spec) {
  if (spec.label.empty()) return std::unexpected("a window needs a label");
  if (find(spec.label)) return std::unexpected("a window with label `" + spec.label + "` already exists");
  auto core = std::make_shared<WindowCore>();
  core->label = spec.label;
  core->app = weak_from_this();
  core->navigation_filter = std::move(spec.navigation_filter);
  core->new_window = std::move(spec.new_window);
  if (spec.event_handler) core->handlers.push_back(std::move(spec.event_handler));
  core->manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  install_page_api(*core, core);
  if (spec.init_script) {
    const UserScriptPtr script(webkit_user_script_new(spec.init_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(core->manager.get(), script.get());
  }
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  // A page restored from the back/forward cache would not run the init script.
  if (spec.init_script) webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  if (core->navigation_filter) guard_window_settings(settings.get());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "network-session",
                                            network_session, "user-content-manager", core->manager.get(),
                                            "settings", settings.get(), "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  core->view = GObjectPtr<WebKitWebView>::retain(view);  // the window holds the floating one

  auto* window = GTK_WINDOW(gtk_window_new());
  core->window = window;
  gtk_window_set_application(window, gtk_app.get());
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.width, spec.height);
  gtk_window_set_child(window, GTK_WIDGET(view));

  auto* raw = core.get();
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  g_signal_connect(view, "create", G_CALLBACK(on_create), raw);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), raw);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_view_message), raw);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), raw);
  g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), raw);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw);

  // Before its first load, so that the module knows the page is this window's.
  mark_window_page(view);
  windows.push_back(core);
  gtk_window_present(window);
  webkit_web_view_load_uri(view, resolve_page_url(spec.url).c_str());
  return core;
}

}  // namespace qv::shell
