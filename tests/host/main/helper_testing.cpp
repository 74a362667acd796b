#include "helper_testing.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "main/app_context.h"
#include "main/helper_command.h"
#include "main/setup.h"
#include "shell/app_core.h"
#include "shell/runtime.h"

namespace qv::app::testing {

Json json(std::string_view text) {
  auto value = support::parse_json(text);
  if (!value) throw std::invalid_argument("bad JSON in a test: " + std::string(text));
  return std::move(*value);
}

DataHomeAt::DataHomeAt(const std::filesystem::path& folder) {
  // A variable set to an empty text still counts as set, so the destructor puts the empty text
  // back instead of unsetting it.
  if (const char* value = std::getenv("XDG_DATA_HOME")) {
    previous_ = value;
    had_previous_ = true;
  }
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
}

DataHomeAt::~DataHomeAt() {
  if (had_previous_) {
    ::setenv("XDG_DATA_HOME", previous_.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

HelperApp::HelperApp(Files files, AppUpdates app_updates)
    : folder_(scratch_.path() / "Tarnwick"), app_(std::make_shared<shell::AppCore>()) {
  if (app_updates == AppUpdates::compiled_in) {
    auto context = build_app_context(embedded_asset_record());
    if (!context) throw std::runtime_error("no context: " + context.error());
    const auto section = context->plugins.find(shell::UpdaterPlugin::section);
    if (section == context->plugins.end() || !app_.core()->updater.initialise(*section)) {
      throw std::runtime_error("the updater's settings do not serve");
    }
    app_.core()->context = std::move(*context);
  }
  std::filesystem::create_directories(folder_);
  for (const auto& [name, text] : files) update_testing::write_file(folder_ / name, text);
  DataHomeAt home(scratch_.path());
  if (auto ok = setup_app(app_); !ok) throw std::runtime_error("setup failed: " + ok.error());
}

HelperAnswer HelperApp::call(CallerKind caller, const Json& request) const {
  auto answer = std::make_shared<std::promise<HelperAnswer>>();
  auto future = answer->get_future();
  dispatch_helper(HelperCall{caller, app_, store()}, request,
                  [answer](HelperAnswer settled) { answer->set_value(std::move(settled)); });
  // A waiting method answers from a worker, which may ask the main thread for a window first.
  if (!answered_within(future, std::chrono::seconds(60))) throw std::runtime_error("the call never answered");
  return future.get();
}

HelperAnswer HelperApp::local(std::string_view request_text) const {
  return call(CallerKind::local, json(request_text));
}

HelperAnswer HelperApp::official(std::string_view request_text) const {
  return call(CallerKind::official, json(request_text));
}

std::future<HelperAnswer> HelperApp::start(CallerKind caller, std::string_view request_text) const {
  auto answer = std::make_shared<std::promise<HelperAnswer>>();
  auto future = answer->get_future();
  shell::spawn([call = HelperCall{caller, app_, store()}, request = json(request_text), answer] {
    dispatch_helper(call, request, [answer](HelperAnswer settled) { answer->set_value(std::move(settled)); });
  });
  return future;
}

bool wait_with_main_loop(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

bool answered_within(const std::future<HelperAnswer>& answer, std::chrono::milliseconds limit) {
  return wait_with_main_loop(
      [&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, limit);
}

DataStore& HelperApp::store() const { return *app_.state<DataStore>(); }

Data HelperApp::data() const {
  auto guard = store().lock();
  if (!guard) throw std::runtime_error("Data is poisoned");
  return **guard;
}

void HelperApp::change(const std::function<void(Data&)>& edit) const {
  auto guard = store().lock();
  if (!guard) throw std::runtime_error("Data is poisoned");
  edit(**guard);
  // An edit made here is no save: the local area's text no longer stands for it.
  (*guard)->local_text_current = false;
}

std::string HelperApp::team_text() const { return update_testing::read_file(team_file()); }

Json value_of(const AnswerValue& value) {
  if (const auto* written = std::get_if<WrittenAnswer>(&value)) return json(written->text);
  return std::get<Json>(value);
}

std::string outcome(const HelperAnswer& answer) {
  return answer ? "ok " + answer_text(*answer) : "error " + answer.error();
}

}  // namespace qv::app::testing
