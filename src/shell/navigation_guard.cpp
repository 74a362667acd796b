#include "shell/navigation_guard.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "shell/app_core.h"
#include "shell/gobject.h"
#include "shell/web_process/navigation_messages.h"

namespace qv::shell {

namespace {

using namespace std::chrono;

namespace messages = navigation_messages;
constexpr std::size_t most_remembered = 64;
constexpr seconds carried_for{messages::carried_for_seconds};

// A fragment never reaches the network, and the two sides may keep it or not.
std::string without_fragment(std::string_view uri) { return std::string(uri.substr(0, uri.find('#'))); }

WebKitUserMessage* uri_message(const char* name, const char* uri) {
  return webkit_user_message_new(name, g_variant_new_string(uri));
}

// Beside the program in the build tree, or where an install put it.
std::filesystem::path module_directory() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const auto folder = program.parent_path();
  for (const auto& candidate : {folder / QV_WEB_PROCESS_BESIDE_PROGRAM, folder / QV_WEB_PROCESS_FROM_PROGRAM}) {
    if (std::filesystem::is_regular_file(candidate / QV_WEB_PROCESS_MODULE, error)) {
      return candidate.lexically_normal();
    }
  }
  return {};
}

// The refusals of the last moments, each with its age in milliseconds (the
// two processes need not share a clock).
GVariant* recent_refusals(NavigationGuard& guard) {
  const auto now = steady_clock::now();
  while (!guard.recent.empty() && now - guard.recent.front().at > carried_for) guard.recent.pop_front();
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(sx)"));
  for (const auto& refusal : guard.recent) {
    g_variant_builder_add(&builder, "(sx)", refusal.uri.c_str(),
                          static_cast<gint64>(duration_cast<milliseconds>(now - refusal.at).count()));
  }
  return g_variant_builder_end(&builder);
}

// A navigation to another site may go on in a web process launched for it.
void on_initialize_web_process(WebKitWebContext* context, gpointer data) {
  webkit_web_context_set_web_process_extensions_initialization_user_data(
      context, recent_refusals(*static_cast<NavigationGuard*>(data)));
}

}  // namespace

void install_navigation_guard(AppCore& core) {
  const auto directory = module_directory();
  if (directory.empty()) {
    std::fprintf(stderr, "%s: the navigation module %s was not found; refused pages are stopped at their response\n",
                 core.context.identity.product_name.c_str(), QV_WEB_PROCESS_MODULE);
    return;
  }
  webkit_web_context_set_web_process_extensions_directory(core.web_context, directory.c_str());
  auto& guard = core.navigation_guard;
  guard.initialize_handler = SignalConnection(
      core.web_context, g_signal_connect(core.web_context, "initialize-web-process-extensions",
                                         G_CALLBACK(on_initialize_web_process), &guard));
}

void guard_window_settings(WebKitSettings* settings) {
  const GPtr<WebKitFeatureList, webkit_feature_list_unref> features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    const std::string_view id = webkit_feature_get_identifier(feature);
    // The `navigate` event, which the module listens to.
    if (id == "NavigationAPI") webkit_settings_set_feature_enabled(settings, feature, TRUE);
    // A link click would open a connection to its host before the navigation
    // is decided (and <link rel=preconnect> one at any time).
    if (id == "LinkPreconnect") webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
}

void mark_window_page(WebKitWebView* view) {
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(messages::window_page, nullptr), nullptr, nullptr,
                                       nullptr);
}

bool take_module_message(WindowCore& window, WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), messages::top_level_navigation) != 0) return false;
  GVariant* uri = webkit_user_message_get_parameters(message);
  window.announced_navigation =
      uri && g_variant_is_of_type(uri, G_VARIANT_TYPE_STRING) ? without_fragment(g_variant_get_string(uri, nullptr)) : "";
  return true;
}

bool take_announced_navigation(WindowCore& window, const char* uri) {
  const std::string announced = std::exchange(window.announced_navigation, std::string());
  return uri && !announced.empty() && announced == without_fragment(uri);
}

void refuse_navigation(AppCore& core, WebKitWebView* view, const char* uri) {
  if (!uri) return;
  auto& recent = core.navigation_guard.recent;
  if (recent.size() >= most_remembered) recent.pop_front();
  recent.push_back({uri, steady_clock::now()});
  // Both go out before WebKit is answered, on the connections that carry the
  // navigation on: the window's page, and every process, one of which may
  // make a page to carry it on.
  webkit_web_view_send_message_to_page(view, uri_message(messages::refused, uri), nullptr, nullptr, nullptr);
  webkit_web_context_send_message_to_all_extensions(core.web_context, uri_message(messages::refused_elsewhere, uri));
}

bool is_refused_navigation_failure(const char* failing_uri) {
  return failing_uri && std::string_view(failing_uri).starts_with(messages::dead_end_uri);
}

}  // namespace qv::shell
