#include "shell/navigation_guard.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/app_core.h"

namespace qv::shell {

namespace {

// The texts the web-process module answers to (web_process/navigation_guard.cpp).
constexpr const char* refused_message = "navigation-refused";
constexpr const char* dead_end_uri = "velstane-refused-navigation:";
constexpr std::size_t most_remembered = 64;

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

GVariant* recent_refusals(const AppCore& core) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& uri : core.recent_refusals) g_variant_builder_add(&builder, "s", uri.c_str());
  return g_variant_builder_end(&builder);
}

// A navigation to another site may go on in a web process launched for it.
void on_initialize_web_process(WebKitWebContext* context, gpointer data) {
  webkit_web_context_set_web_process_extensions_initialization_user_data(
      context, recent_refusals(*static_cast<AppCore*>(data)));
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
  g_signal_connect(core.web_context, "initialize-web-process-extensions", G_CALLBACK(on_initialize_web_process),
                   &core);
}

void refuse_navigation(AppCore& core, WebKitWebView* view, const char* uri) {
  if (!uri) return;
  if (core.recent_refusals.size() >= most_remembered) core.recent_refusals.pop_front();
  core.recent_refusals.emplace_back(uri);
  // Both go out before WebKit is answered, on the connections that carry the
  // navigation on: the page's own process, and any process it may move to.
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(refused_message, g_variant_new_string(uri)),
                                       nullptr, nullptr, nullptr);
  webkit_web_context_send_message_to_all_extensions(
      core.web_context, webkit_user_message_new(refused_message, g_variant_new_string(uri)));
}

bool is_refused_navigation_failure(const char* failing_uri) {
  return failing_uri && std::string(failing_uri).starts_with(dead_end_uri);
}

}  // namespace qv::shell
