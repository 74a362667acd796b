#pragma once
// What the helper command's host tests share: a bare application (no display,
// no window) whose stores the real setup hook loaded from a scratch folder, and
// calls made through the real dispatch.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/data.h"
#include "main/helper_call.h"
#include "support/json.h"
#include "update_testing.h"

namespace qv::app::testing {

using support::Json;

// A JSON value from its text, with the number kinds the page's text gives
// (1 is unsigned, 1.0 floating point): values built in code would differ.
Json json(std::string_view text);

// Points the application-data folder at `folder` while it lives.
class DataHomeAt {
 public:
  explicit DataHomeAt(const std::filesystem::path& folder);
  DataHomeAt(const DataHomeAt&) = delete;
  DataHomeAt& operator=(const DataHomeAt&) = delete;
  ~DataHomeAt();

 private:
  std::string previous_;
  bool had_previous_ = false;
};

class HelperApp {
 public:
  // Writes the given files into the application-data folder first.
  using Files = std::initializer_list<std::pair<std::string, std::string>>;
  // Whether the application updater has settings: none (it cannot be made,
  // so appCheck and appInstall fail before any request) or the compiled-in ones.
  enum class AppUpdates { none, compiled_in };
  explicit HelperApp(Files files = {}, AppUpdates app_updates = AppUpdates::none);
  HelperApp(const HelperApp&) = delete;
  HelperApp& operator=(const HelperApp&) = delete;

  // One call through the dispatch, as the caller kind given.
  HelperAnswer call(CallerKind caller, const Json& request) const;
  HelperAnswer local(std::string_view request_text) const;
  HelperAnswer official(std::string_view request_text) const;
  // The call as the invoke handler makes it: a task of its own on the workers.
  std::future<HelperAnswer> start(CallerKind caller, std::string_view request_text) const;

  DataStore& store() const;
  Data data() const;  // a copy, under the lock
  void change(const std::function<void(Data&)>& edit) const;
  // Leaves the lock of a store poisoned, as a holder that failed would.
  template <class Store>
  static void poison(Store& store) {
    try {
      auto guard = store.lock();
      throw std::runtime_error("a holder fails");
    } catch (const std::runtime_error&) {
    }
  }

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path team_file() const { return folder_ / "team.json"; }
  std::string team_text() const;
  const shell::AppHandle& app() const { return app_; }

 private:
  update_testing::TempFolder scratch_;
  std::filesystem::path folder_;
  shell::AppHandle app_;
};

// Waits until `done` holds, running the main loop meanwhile (workers ask it for
// windows). False when it still does not hold after `limit`.
bool wait_with_main_loop(const std::function<bool()>& done, std::chrono::milliseconds limit);
// Waits for a started call, the same way.
bool answered_within(const std::future<HelperAnswer>& answer, std::chrono::milliseconds limit);

// An answer's value as the page reads it: a written answer is parsed.
Json value_of(const AnswerValue& value);

// "ok <compact answer>" or "error <message>", to compare answers in tables.
std::string outcome(const HelperAnswer& answer);

}  // namespace qv::app::testing
