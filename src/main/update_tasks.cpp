/*
 * Starts flow and catalog work away from the calling thread and returns a handle whose wait yields
 * the outcome. A missing store or a failed launch comes back through the same kind of handle,
 * already completed, so callers meet these failures where they wait and need no second error path.
 */
#include "main/update_tasks.h"

#include <exception>
#include <future>
#include <utility>

#include "flow_updates/flow_check.h"
#include "flow_updates/signed_feed.h"
#include "main/helper_call.h"

namespace qv::app {

namespace {

template <class R>
shell::BlockingTask<R> failed_at_once(std::string message) {
  // The value is set before the future is taken, so the wait returns at once; the future keeps the
  // result alive after this promise is gone.
  std::promise<R> failed;
  failed.set_value(std::unexpected(std::move(message)));
  return shell::BlockingTask<R>(failed.get_future());
}

// Launches `work` on the blocking pool. When no thread can take it, the
// handle gives the failure at once, so the caller answers instead of waiting.
template <class R, class F>
shell::BlockingTask<R> launch(F work) {
  try {
    return shell::spawn_blocking(std::move(work));
  } catch (const std::exception& e) {
    return failed_at_once<R>(std::string("cannot start the update task: ") + e.what());
  }
}

}  // namespace

shell::BlockingTask<FlowScriptOutcome> spawn_flow_script_task(const shell::AppHandle& app) {
  auto* updater = app.state<flow_updates::SharedUpdater>();
  if (!updater || !*updater) return failed_at_once<FlowScriptOutcome>(std::string(flow_updater_unavailable));
  // The closure copies the shared handle rather than the pointer into managed state, so the task
  // holds its own share of the store while it runs.
  return launch<FlowScriptOutcome>([updater = *updater] {
    return flow_updates::flow_script_task(updater, flow_updates::download_base());
  });
}

shell::BlockingTask<FlowStatusOutcome> spawn_flow_check_or_rollback_task(const shell::AppHandle& app, bool rollback) {
  auto* updater = app.state<flow_updates::SharedUpdater>();
  if (!updater || !*updater) return failed_at_once<FlowStatusOutcome>(std::string(flow_updater_unavailable));
  // True goes back to the previous flow, false forces a check; both refuse the same way when the
  // store is missing.
  return launch<FlowStatusOutcome>([updater = *updater, rollback] {
    return flow_updates::flow_check_or_rollback_task(updater, rollback, flow_updates::download_base());
  });
}

shell::BlockingTask<CatalogStatusOutcome> spawn_catalog_update_task(const shell::AppHandle& app) {
  auto* catalog = app.state<catalog_updates::SharedCatalog>();
  if (!catalog || !*catalog) return failed_at_once<CatalogStatusOutcome>(std::string(catalog_unavailable));
  return launch<CatalogStatusOutcome>([catalog = *catalog] {
    return catalog_updates::catalog_update_task(catalog, flow_updates::download_base());
  });
}

}  // namespace qv::app
