#include "main/start_hooks.h"

#include <memory>

#include "main/app_context.h"
#include "main/data.h"
#include "main/helper_command.h"
#include "shell/app_handle.h"
#include "shell/runtime.h"

namespace qv::app {

bool invoke_handler(shell::InvokeCall& call) {
  if (call.command != "helper") return false;
  // The task owns the call; nothing here waits for it or keeps it.
  auto task = std::make_shared<shell::InvokeCall>(std::move(call));
  shell::spawn([task] { run_helper_command(std::move(*task)); });
  return true;
}

void ignore_page_load(const shell::Window&, const shell::PageLoad&) {}

void on_main_window_event(const shell::Window& window, const shell::WindowEvent& event) {
  if (window.label() != main_window_label || event.kind != shell::WindowEventKind::close_requested) return;
  const shell::AppHandle app = window.app();
  if (auto* store = app.state<DataStore>()) {
    // Held for the two assignments only; a poisoned lock skips them.
    if (auto data = store->lock()) {
      (*data)->session = support::Json::object();
      (*data)->start_pending = false;
    }
  }
  for (const auto label : {official_window_label, members_window_label}) {
    if (auto other = app.get_window(label)) (void)other->close();
  }
}

std::expected<void, std::string> setup_app(const shell::AppHandle& app) {
  app.manage<DataStore>();
  return {};
}

}  // namespace qv::app
