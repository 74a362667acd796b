/*
 * Decides where windows may navigate, ends the session when the official window is destroyed, and
 * hands addresses to an external program. The filters parse an address first and refuse one that
 * does not parse, so they compare its parts, not text prefixes. The session is shared with the
 * storage and update methods through DataStore's lock.
 */
#include "main/window_policies.h"

#include <glib.h>

#include "main/data.h"
#include "main/notify.h"
#include "quorvel/settings.h"

namespace qv::app {

bool is_official_url(const support::Url& url) {
  // The parser drops a port equal to the scheme's default, so an absent port is 443.
  return url.scheme == "https" && url.host && *url.host == settings::official_host && !url.port;
}

bool official_navigation_filter(const std::string& url) {
  auto parsed = support::parse_url(url);
  return parsed && is_official_url(*parsed);
}

bool members_navigation_filter(const std::string& url) {
  auto parsed = support::parse_url(url);
  if (!parsed) return false;
  // The local scheme passes whatever the host; for other schemes the host alone decides.
  if (parsed->scheme == settings::local_scheme) return true;
  return parsed->host && *parsed->host == settings::local_http_host;
}

shell::NewWindowAnswer deny_new_window(const std::string&) { return shell::NewWindowAnswer::deny; }

void on_official_window_event(const shell::AppHandle& app, const shell::Window&, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::destroyed) return;
  if (auto* store = app.state<DataStore>()) {
    // The lock ends before the pages are told, because window work can wait for the main thread,
    // whose handlers take this lock.
    if (auto data = store->lock()) {
      (*data)->session = support::Json::object();
      (*data)->start_pending = false;
    }
  }
  notify_data_changed(app);
}

std::expected<void, std::string> open_external_url(std::string_view url) {
  const std::string program(settings::external_opener);
  const std::string argument(url);
  // The entries point into the two strings above, which must outlive the spawn call; the null ends
  // the list.
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
  GError* error = nullptr;
  // Without DO_NOT_REAP_CHILD GLib reaps the child itself; nothing waits for it.
  const gboolean started = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr, nullptr,
                                         nullptr, &error);
  if (started) return {};
  // Copied first, since freeing the error also frees its message.
  std::string message = error ? error->message : "cannot start " + program;
  if (error) g_error_free(error);
  return std::unexpected(message);
}

}  // namespace qv::app
