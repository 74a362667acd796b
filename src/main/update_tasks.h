#pragma once
// The launch sites of the update tasks: each hands its task to the blocking
// pool with a shared handle of its store and the application's feed base, and
// gives its outcome to `then` on a worker once the task has ended. None holds
// any lock of its own, and no thread waits for the task.

#include <expected>
#include <functional>
#include <string>

#include "catalog_updates/catalog_update.h"
#include "flow_updates/flow_store.h"
#include "shell/app_handle.h"

namespace qv::app {

using FlowScriptOutcome = std::expected<std::string, std::string>;
using FlowStatusOutcome = std::expected<flow_updates::FlowStatus, std::string>;
using CatalogStatusOutcome = std::expected<catalog_updates::CatalogStatus, std::string>;

// What runs once a task has ended. A task that could not be run to its end
// gives the shell's text for that, as a failure of the same kind.
template <class Outcome>
using TaskEnd = std::move_only_function<void(Outcome)>;

void spawn_flow_script_task(const shell::AppHandle& app, TaskEnd<FlowScriptOutcome> then);
void spawn_flow_check_or_rollback_task(const shell::AppHandle& app, bool rollback, TaskEnd<FlowStatusOutcome> then);
void spawn_catalog_update_task(const shell::AppHandle& app, TaskEnd<CatalogStatusOutcome> then);

}  // namespace qv::app
