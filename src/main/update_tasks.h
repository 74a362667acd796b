#pragma once
// The launch sites of the update tasks: each hands its task to the blocking
// pool with a shared handle of its store and the application's feed base, and
// gives the handle to wait on. Neither holds any lock of its own.

#include <expected>
#include <string>

#include "catalog_updates/catalog_update.h"
#include "flow_updates/flow_store.h"
#include "shell/app_handle.h"
#include "shell/runtime.h"

namespace qv::app {

using FlowScriptOutcome = std::expected<std::string, std::string>;
using FlowStatusOutcome = std::expected<flow_updates::FlowStatus, std::string>;
using CatalogStatusOutcome = std::expected<catalog_updates::CatalogStatus, std::string>;

shell::BlockingTask<FlowScriptOutcome> spawn_flow_script_task(const shell::AppHandle& app);
shell::BlockingTask<FlowStatusOutcome> spawn_flow_check_or_rollback_task(const shell::AppHandle& app, bool rollback);
shell::BlockingTask<CatalogStatusOutcome> spawn_catalog_update_task(const shell::AppHandle& app);

// Waits for a task and gives its outcome. A task that could not be awaited to
// its end gives the shell's text for that, as a failure of the same kind.
template <class T>
std::expected<T, std::string> wait_for(shell::BlockingTask<std::expected<T, std::string>> task) {
  auto ended = task.wait();
  if (!ended) return std::unexpected(std::move(ended.error()));
  return std::move(*ended);
}

}  // namespace qv::app
