#include "main/run_methods.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "main/app_context.h"
#include "main/notify.h"
#include "main/official_init_script.h"
#include "main/update_tasks.h"
#include "main/window_policies.h"
#include "main/workflow_rules.h"
#include "quorvel/settings.h"
#include "shell/main_thread.h"
#include "support/url.h"

namespace qv::app {

using support::Json;

namespace {

constexpr std::string_view official_window_open = "請先關閉之前的官方申請視窗";
constexpr std::string_view run_stopped = "填表已停止";
constexpr std::string_view product_path = "/velstane";

std::unexpected<std::string> failure(std::string_view message) { return std::unexpected(std::string(message)); }

Json tab_id() { return Json{{"id", 1}}; }

// Turns a window call's empty success into JSON null, which the page's promise resolves with; an
// error message passes through unchanged.
HelperAnswer null_or_error(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return Json(nullptr);
}

// The request's `url` as a parsed URL, or the message for what is wrong with it.
std::expected<support::Url, std::string> requested_url(const Json& request) {
  const Json& url = support::member_or_null(request, "url");
  // A url of another type, such as a number, is answered like a missing one.
  if (!url.is_string()) return failure("Missing URL");
  auto parsed = support::parse_url(url.get_ref<const std::string&>());
  if (!parsed) return failure("Invalid URL");
  return std::move(*parsed);
}

// A link may leave for the user's browser only to the maker's product pages:
// https on the maker's web domain exactly, the path a plain prefix match.
bool is_allowed_external_url(const support::Url& url) {
  return url.scheme == "https" && url.host && *url.host == settings::maker_web_domain &&
         url.path.starts_with(product_path);
}

}  // namespace

HelperAnswer current_tab(const HelperCall&, Json) { return tab_id(); }

namespace {

// The end of create, once its flow check has ended: the run starts with the
// script only if its reservation still stands.
HelperAnswer finish_run(const HelperCall& call, std::uint64_t run, FlowScriptOutcome script) {
  {
    auto data = call.data.lock();
    if (!data) return failure(storage_unavailable);
    if (!(*data)->start_pending || (*data)->run_counter != run) return failure(run_stopped);
    if (!script) {
      (*data)->start_pending = false;
      return std::unexpected(std::move(script.error()));
    }
    (*data)->flow_script = std::move(*script);
  }
  notify_data_changed(call.app);
  return tab_id();
}

}  // namespace

void create_run(const HelperCall& call, Json, HelperReply reply) {
  // One window per run: the window keeps the script it was built with.
  if (call.app.get_window(official_window_label)) return reply(failure(official_window_open));
  std::uint64_t run = 0;
  {
    auto data = call.data.lock();
    if (!data) return reply(failure(storage_unavailable));
    auto reserved = begin_workflow(**data);
    if (!reserved) return reply(std::unexpected(std::move(reserved.error())));
    run = *reserved;
  }
  // Data stays unlocked while the check runs: a stop or a clear meanwhile
  // ends the reservation, and the run must then not start. The call goes on
  // where the check ends, so no worker waits for the download.
  spawn_flow_script_task(call.app, [call, run, reply = std::move(reply)](FlowScriptOutcome script) mutable {
    reply(finish_run(call, run, std::move(script)));
  });
}

HelperAnswer navigate_official(const HelperCall& call, Json request) {
  auto url = requested_url(request);
  if (!url) return std::unexpected(std::move(url.error()));
  if (!is_official_url(*url)) return failure("Invalid official URL");

  // The script is copied before the window step, so that the main thread
  // never waits for Data's lock; poisoned data only matters to a new window.
  const shell::AppHandle app = call.app;
  std::optional<std::string> flow_script;
  {
    auto data = call.data.lock();
    if (data) flow_script = (*data)->flow_script;
  }
  // Looked up and built in one step on the main thread: of two calls at once,
  // the first builds the window and the second moves it.
  return shell::run_on_main([&]() -> HelperAnswer {
    if (auto window = app.get_window(official_window_label)) return null_or_error(window->navigate(url->href));
    if (!flow_script) return failure(storage_unavailable);
    auto window = app.build_window({.label = std::string(official_window_label),
                                    .url = url->href,
                                    .title = std::string(official_window_title),
                                    .width = 1200,
                                    .height = 850,
                                    .init_script = official_init_script(*flow_script),
                                    .navigation_filter = official_navigation_filter,
                                    .new_window = deny_new_window,
                                    .event_handler = [app](const shell::Window& official,
                                                           const shell::WindowEvent& event) {
                                      on_official_window_event(app, official, event);
                                    }});
    if (!window) return std::unexpected(std::move(window.error()));
    return Json(nullptr);
  });
}

HelperAnswer close_official(const HelperCall& call, Json) {
  auto window = call.app.get_window(official_window_label);
  if (!window) return Json(nullptr);
  return null_or_error(window->close());
}

HelperAnswer reload_official(const HelperCall& call, Json) {
  auto window = call.app.get_window(official_window_label);
  if (!window) return Json(nullptr);
  return null_or_error(window->eval("location.reload()"));
}

HelperAnswer open_members(const HelperCall& call, Json) {
  // Looked up and built in one step on the main thread: of two calls at once
  // (a double click), the first builds the window and the second focuses it.
  return shell::run_on_main([&]() -> HelperAnswer {
    if (auto window = call.app.get_window(members_window_label)) return null_or_error(window->focus());
    auto window = call.app.build_window({.label = std::string(members_window_label),
                                         .url = std::string(members_page_path),
                                         .title = std::string(members_window_title),
                                         .width = 1100,
                                         .height = 850,
                                         .init_script = std::nullopt,
                                         .navigation_filter = members_navigation_filter,
                                         .new_window = nullptr});
    if (!window) return std::unexpected(std::move(window.error()));
    return Json(nullptr);
  });
}

HelperAnswer open_external(const HelperCall&, Json request) {
  auto url = requested_url(request);
  if (!url) return std::unexpected(std::move(url.error()));
  if (!is_allowed_external_url(*url)) return failure("External URL is not allowed");
  // The parser's text, not the page's: what was checked is what opens.
  return null_or_error(open_external_url(url->href));
}

}  // namespace qv::app
