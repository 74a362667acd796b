#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/app_handle.h"
#include "shell/context.h"
#include "shell/invoke.h"
#include "shell/updater_plugin.h"
#include "shell/window.h"

namespace qv::shell {

// Runs once when the event loop is ready, after the declared windows exist and
// before any page call or window event is handled. An error ends the start.
using SetupHook = std::function<std::expected<void, std::string>(const AppHandle&)>;
// Sees every page call that the access list lets through. It takes the call
// (moving the reply out) and returns true, or returns false and the shell
// rejects the call as an unknown command.
using InvokeHandler = std::function<bool(InvokeCall&)>;

class App;

// Collects the hooks; `build` makes the application from them and a context.
class Builder {
 public:
  Builder& plugin(UpdaterPlugin updater);
  Builder& on_page_load(PageLoadHook hook);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(InvokeHandler handler);
  // Lets a WebDriver session drive the windows (test builds only).
  Builder& automation(bool allowed);
  // Accepts this one server certificate (a PEM file) for `host`, and for no
  // other host; every other check stays as it is.
  Builder& trust_certificate_for_host(std::string pem_file, std::string host);

  // Opens the display and checks the context. On failure a description.
  std::expected<App, std::string> build(Context context);

 private:
  UpdaterPlugin updater_;
  bool has_updater_ = false;
  PageLoadHook page_load_;
  WindowEventHandler window_event_;
  SetupHook setup_;
  InvokeHandler invoke_;
  bool automation_ = false;
  std::string trusted_certificate_;
  std::string trusted_host_;
};

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core);
  AppHandle handle() const;
  // Runs the event loop on this (the main) thread until the last window is
  // gone or `exit` is called; returns the exit status.
  int run();

 private:
  std::shared_ptr<AppCore> core_;
};

}  // namespace qv::shell
