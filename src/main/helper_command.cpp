#include "main/helper_command.h"

#include <utility>

#include "main/app_context.h"
#include "main/helper_methods.h"
#include "main/window_policies.h"
#include "quorvel/settings.h"
#include "support/json.h"
#include "support/url.h"

namespace qv::app {

CallerKind caller_kind(std::string_view label, std::string_view page_url) {
  auto url = support::parse_url(page_url);
  if (!url) return CallerKind::untrusted;
  // The label alone is not enough: the main window showing a page that is not local counts as
  // untrusted.
  if (label == main_window_label || label == members_window_label) {
    const bool local_scheme = url->scheme == settings::local_scheme && url->host && *url->host == "localhost";
    const bool local_http = url->scheme == "http" && url->host && *url->host == settings::local_http_host;
    return local_scheme || local_http ? CallerKind::local : CallerKind::untrusted;
  }
  if (label == official_window_label) return is_official_url(*url) ? CallerKind::official : CallerKind::untrusted;
  return CallerKind::untrusted;
}

std::string_view helper_method_name(const support::Json& request) {
  const support::Json& method = support::member_or_null(request, "method");
  // The view points into request, which must outlive it. A method that is not a string gives an
  // empty name, which matches no table entry.
  return method.is_string() ? std::string_view(method.get_ref<const std::string&>()) : std::string_view();
}

namespace {

void run_method(const HelperMethod& method, const HelperCall& call, support::Json request, HelperReply reply) {
  if (method.waiting) {
    method.waiting(call, std::move(request), std::move(reply));
  } else {
    reply(method.body(call, std::move(request)));
  }
}

}  // namespace

void dispatch_helper(const HelperCall& call, support::Json request, HelperReply reply) {
  const HelperMethod* method = find_helper_method(helper_method_name(request));
  const bool available = method && (method->body || method->waiting);
  if (call.caller == CallerKind::official) {
    const auto unauthorized = std::unexpected(std::string("Unauthorized operation"));
    if (!available) return reply(unauthorized);
    switch (method->official) {
      case OfficialUse::always:
        return run_method(*method, call, std::move(request), std::move(reply));
      case OfficialUse::session_area: {
        const support::Json& area = support::member_or_null(request, "area");
        if (!area.is_string() || area.get_ref<const std::string&>() != "session") return reply(unauthorized);
        return run_method(*method, call, std::move(request), std::move(reply));
      }
      case OfficialUse::never:
        return reply(unauthorized);
    }
    return reply(unauthorized);
  }
  if (call.caller != CallerKind::local || !available || !method->local) {
    return reply(std::unexpected(std::string("Unknown operation")));
  }
  run_method(*method, call, std::move(request), std::move(reply));
}

void answer_helper_command(shell::InvokeCall& call, HelperReply reply) {
  // The inputs in their order: the calling window, the application, Data, and
  // the request argument.
  const shell::Window& window = call.window;
  const shell::AppHandle& app = call.app;
  DataStore* data = app.state<DataStore>();
  if (!data) return reply(std::unexpected(std::string("the helper command has no Data store")));
  if (auto argument = call.argument("request"); !argument) return reply(std::unexpected(std::move(argument.error())));
  support::Json request = std::move(call.args["request"]);
  // The page the window showed at the moment of the call decides.
  const CallerKind caller = caller_kind(window.label(), call.page_url);
  if (caller == CallerKind::untrusted) return reply(std::unexpected(std::string("Unauthorized window")));
  dispatch_helper(HelperCall{caller, app, *data}, std::move(request), std::move(reply));
}

void run_helper_command(shell::InvokeCall call) {
  answer_helper_command(call, [reply = std::move(call.reply)](HelperAnswer answer) mutable {
    if (answer) {
      reply.resolve(answer_text(std::move(*answer)));
    } else {
      reply.reject(std::move(answer.error()));
    }
  });
}

}  // namespace qv::app
