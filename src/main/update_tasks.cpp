#include "main/update_tasks.h"

#include <utility>

#include "flow_updates/flow_check.h"
#include "flow_updates/signed_feed.h"
#include "main/helper_call.h"
#include "shell/runtime.h"

namespace qv::app {

namespace {

// Launches `work` on the blocking pool; its outcome, or the failure to run it
// to its end, reaches `then`.
template <class Outcome, class F>
void launch(F work, TaskEnd<Outcome> then) {
  shell::spawn_blocking(std::move(work), [then = std::move(then)](shell::BlockingOutcome<Outcome> ended) mutable {
    then(ended ? std::move(*ended) : Outcome(std::unexpected(std::move(ended.error()))));
  });
}

}  // namespace

void spawn_flow_script_task(const shell::AppHandle& app, TaskEnd<FlowScriptOutcome> then) {
  auto* updater = app.state<flow_updates::SharedUpdater>();
  if (!updater || !*updater) return then(std::unexpected(std::string(flow_updater_unavailable)));
  launch<FlowScriptOutcome>(
      [updater = *updater] { return flow_updates::flow_script_task(updater, flow_updates::download_base()); },
      std::move(then));
}

void spawn_flow_check_or_rollback_task(const shell::AppHandle& app, bool rollback, TaskEnd<FlowStatusOutcome> then) {
  auto* updater = app.state<flow_updates::SharedUpdater>();
  if (!updater || !*updater) return then(std::unexpected(std::string(flow_updater_unavailable)));
  launch<FlowStatusOutcome>(
      [updater = *updater, rollback] {
        return flow_updates::flow_check_or_rollback_task(updater, rollback, flow_updates::download_base());
      },
      std::move(then));
}

void spawn_catalog_update_task(const shell::AppHandle& app, TaskEnd<CatalogStatusOutcome> then) {
  auto* catalog = app.state<catalog_updates::SharedCatalog>();
  if (!catalog || !*catalog) return then(std::unexpected(std::string(catalog_unavailable)));
  launch<CatalogStatusOutcome>(
      [catalog = *catalog] { return catalog_updates::catalog_update_task(catalog, flow_updates::download_base()); },
      std::move(then));
}

}  // namespace qv::app
