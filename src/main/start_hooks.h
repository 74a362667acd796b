#pragma once

#include <expected>
#include <string>

#include "shell/app_handle.h"
#include "shell/invoke.h"
#include "shell/window.h"

namespace qv::app {

// Lets exactly the command "helper" through (byte for byte) and runs it as a
// task of its own on the async runtime. Any other name is left unhandled.
bool invoke_handler(shell::InvokeCall& call);

// Page loads have no effect on the host.
void ignore_page_load(const shell::Window& window, const shell::PageLoad& load);

// A close request of "main" ends the session and asks "official" and then
// "members" to close. It never vetoes.
void on_main_window_event(const shell::Window& window, const shell::WindowEvent& event);

// Registers the stores in the shell's managed state.
std::expected<void, std::string> setup_app(const shell::AppHandle& app);

}  // namespace qv::app
