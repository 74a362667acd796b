#include "main/helper_command.h"

#include "main/app_context.h"
#include "main/data.h"
#include "main/window_policies.h"
#include "quorvel/settings.h"

namespace qv::app {

CallerKind caller_kind(std::string_view label, std::string_view page_url) {
  auto url = support::parse_url(page_url);
  if (!url) return CallerKind::untrusted;
  if (label == main_window_label || label == members_window_label) {
    const bool local_scheme = url->scheme == settings::local_scheme && url->host && *url->host == "localhost";
    const bool local_http = url->scheme == "http" && url->host && *url->host == settings::local_http_host;
    return local_scheme || local_http ? CallerKind::local : CallerKind::untrusted;
  }
  if (label == official_window_label) return is_official_url(*url) ? CallerKind::official : CallerKind::untrusted;
  return CallerKind::untrusted;
}

void run_helper_command(shell::InvokeCall call) {
  // The inputs in their order: the calling window, the application, Data, and
  // the request argument.
  const shell::Window& window = call.window;
  const shell::AppHandle& app = call.app;
  if (!app.state<DataStore>()) {
    call.reply.reject("the helper command has no Data store");
    return;
  }
  auto request = call.argument("request");
  if (!request) {
    call.reply.reject(request.error());
    return;
  }
  auto url = window.url();
  if (!url || caller_kind(window.label(), *url) == CallerKind::untrusted) {
    call.reply.reject("Unauthorized window");
    return;
  }
  call.reply.reject("Unknown operation");
}

}  // namespace qv::app
