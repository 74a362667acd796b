#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/app_handle.h"
#include "shell/window.h"
#include "support/url.h"

namespace qv::app {

// https on the official host, port 443 (written or left out). User name,
// password, path, query and fragment do not matter.
bool is_official_url(const support::Url& url);

// The official window may go only to official pages.
bool official_navigation_filter(const std::string& url);
// The members window stays on the application's own pages, in either form.
bool members_navigation_filter(const std::string& url);
// Nothing the official page asks to open in a new window opens.
shell::NewWindowAnswer deny_new_window(const std::string& url);
// When the official window is gone the run is over: the session goes and the
// pages are told.
void on_official_window_event(const shell::AppHandle& app, const shell::Window& window,
                              const shell::WindowEvent& event);
// Starts the external opener with the URL as its one argument, no shell in
// between, and does not wait for it. Fails only when it cannot be started.
std::expected<void, std::string> open_external_url(std::string_view url);

}  // namespace qv::app
