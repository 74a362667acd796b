#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/locked.h"

namespace qv::flow_updates {

// The version name reported while the built-in flow is in use.
inline constexpr std::string_view BUILTIN_FLOW_VERSION = "2026.11.12.1";
// The built-in flow: the assembled engine.js, compiled in.
extern const std::string_view& BUILTIN_FLOW_SCRIPT;

// The flow-update state as it lies in flow-updates.json: a JSON object with
//   "active"    the downloaded flow in use (an envelope), or null/absent for the built-in one;
//   "previous"  the flow active before the last adoption, what a rollback returns to;
//   "highWater" the highest sequence ever accepted, at least 1;
//   "paused"    automatic checks off (only the JSON value true counts);
// and whatever else was stored, carried along untouched.
using FlowState = support::Json;

// The flow store. Every operation below expects the caller to hold its lock.
struct Updater {
  std::filesystem::path path;  // flow-updates.json in the application-data folder
  FlowState flow_state = FlowState::object();
  std::string message;  // the last status text, shown in the flow update box
};

using SharedUpdater = std::shared_ptr<support::Locked<Updater>>;

// The answer of the status, check and rollback calls.
struct FlowStatus {
  std::string version;
  bool bundled = true;
  bool paused = false;
  std::string message;

  support::Json to_json() const;
};

// Whether automatic checks are paused: only the JSON value true says so.
bool is_paused(const FlowState& state);

// Writes the new state compactly and atomically; only then does it become
// `flow_state`. On failure the store is unchanged and the message names the
// step that failed. A temporary file already written stays for the next save.
std::expected<void, std::string> save_flow_updates(Updater& updater, FlowState new_state);

// The script a new run injects: the active flow's when it still verifies, else
// the built-in one. Paused or not makes no difference.
std::string active_flow_script(const Updater& updater);

// Verifies the active flow again; never fails.
FlowStatus flow_status(const Updater& updater);

// Makes the previous flow (or, without one, the built-in flow) active and
// pauses automatic checks. On a failed save nothing changes and the save's
// message is returned.
std::expected<void, std::string> rollback_flow(Updater& updater);

}  // namespace qv::flow_updates
