/*
 * Builds a bare application over a scratch folder and lets tests call its helper and read or edit
 * its stored data. The HelperApp constructor writes the given files, points XDG_DATA_HOME at the
 * scratch folder and then runs setup_app, so the files are in place before the stores load. Later
 * calls go through dispatch_helper with the same DataStore that data() and change() lock.
 */
#include "helper_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "main/helper_command.h"
#include "main/setup.h"
#include "shell/app_core.h"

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

HelperApp::HelperApp(Files files)
    : folder_(scratch_.path() / "Tarnwick"), app_(std::make_shared<shell::AppCore>()) {
  std::filesystem::create_directories(folder_);
  for (const auto& [name, text] : files) update_testing::write_file(folder_ / name, text);
  // The guard lasts to the end of the constructor, so the earlier XDG_DATA_HOME is back once the
  // object exists, and also when the throw below leaves.
  DataHomeAt home(scratch_.path());
  if (auto ok = setup_app(app_); !ok) throw std::runtime_error("setup failed: " + ok.error());
}

HelperAnswer HelperApp::call(CallerKind caller, const Json& request) const {
  return dispatch_helper(HelperCall{caller, app_, store()}, request);
}

HelperAnswer HelperApp::local(std::string_view request_text) const {
  return call(CallerKind::local, json(request_text));
}

HelperAnswer HelperApp::official(std::string_view request_text) const {
  return call(CallerKind::official, json(request_text));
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
}

std::string HelperApp::team_text() const { return update_testing::read_file(team_file()); }

std::string outcome(const HelperAnswer& answer) {
  return answer ? "ok " + support::to_compact_json(*answer) : "error " + answer.error();
}

}  // namespace qv::app::testing
