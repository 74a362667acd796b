#include "main/update_methods.h"

#include <chrono>
#include <optional>
#include <utility>

#include "catalog_updates/catalog_update.h"
#include "catalog_updates/route_catalog.h"
#include "flow_updates/flow_store.h"
#include "main/app_context.h"
#include "main/notify.h"
#include "main/update_tasks.h"
#include "main/workflow_rules.h"
#include "quorvel/settings.h"
#include "shell/updater.h"
#include "support/url.h"

namespace qv::app {

using support::Json;
using namespace std::chrono_literals;

namespace {

std::unexpected<std::string> failure(std::string_view message) { return std::unexpected(std::string(message)); }

// An application update is taken only from the maker's download host, over
// https, under the product's folder.
bool is_allowed_download_url(const support::Url& url) {
  return url.scheme == "https" && url.host && *url.host == settings::download_host &&
         url.path.starts_with("/velstane/");
}

// The answer for no update (none) or for the offered one.
Json app_update_status(const std::optional<shell::AppUpdate>& offer) {
  Json status = {{"available", offer.has_value()}, {"currentVersion", std::string(settings::version)}};
  if (offer) {
    status["notes"] = offer->notes ? Json(*offer->notes) : Json(nullptr);
    status["version"] = offer->version;
  }
  return status;
}

// What a run leaves that keeps the stores from changing under it. Data's
// flags are read under its lock; the window is looked up after, since a
// window operation waits for the main thread, whose handlers take that lock.
enum class Busy { no, yes, poisoned };

Busy run_flags_busy(DataStore& store, bool count_install) {
  auto data = store.lock();
  if (!data) return Busy::poisoned;
  const bool busy = (count_install && (*data)->installing) || (*data)->start_pending ||
                    is_workflow_active((*data)->session);
  return busy ? Busy::yes : Busy::no;
}

Busy run_busy(const HelperCall& call, bool count_install) {
  const Busy flags = run_flags_busy(call.data, count_install);
  if (flags != Busy::no) return flags;
  return call.app.get_window(official_window_label) ? Busy::yes : Busy::no;
}

HelperAnswer flow_task_method(const HelperCall& call, bool rollback) {
  switch (run_busy(call, false)) {
    case Busy::poisoned: return failure(storage_unavailable);
    case Busy::yes: return failure(flow_busy_message);
    case Busy::no: break;
  }
  auto status = wait_for(spawn_flow_check_or_rollback_task(call.app, rollback));
  if (!status) return std::unexpected(std::move(status.error()));
  notify_data_changed(call.app);
  return status->to_json();
}

// The feed's offer, held to the download-address rule. A failed check gives
// one message whatever went wrong; the updater's own text is not shown.
std::expected<std::optional<shell::AppUpdate>, std::string> checked_offer(const shell::Updater& updater) {
  auto offer = updater.check();
  if (!offer) return failure(app_check_failed_message);
  if (!*offer) return std::nullopt;
  auto url = support::parse_url((*offer)->url);
  if (!url || !is_allowed_download_url(*url)) return failure(app_source_message);
  return std::move(*offer);
}

// Everything of an install between setting `installing` and clearing it. On
// success the application restarts, and nothing more is answered.
HelperAnswer install(const HelperCall& call, const Json& request, bool& restarting) {
  auto updater = shell::make_updater(call.app, 180s);
  if (!updater) return std::unexpected(std::move(updater.error()));
  auto offer = checked_offer(*updater);
  if (!offer) return std::unexpected(std::move(offer.error()));
  if (!*offer) return app_update_status(std::nullopt);
  const Json& version = support::member_or_null(request, "version");
  if (!version.is_string() || version.get_ref<const std::string&>() != (*offer)->version) {
    return failure(version_changed_message);
  }
  if (!updater->download_and_install(**offer)) return failure(install_failed_message);
  restarting = true;
  call.app.restart();
  return failure("restarting");
}

}  // namespace

// These wait for their store's lock, so while a check holds it (download
// included) they answer after it.

HelperAnswer routes_get(const HelperCall& call, Json) {
  auto* catalog = call.app.state<catalog_updates::SharedCatalog>();
  if (!catalog || !*catalog) return failure(catalog_unavailable);
  auto guard = (*catalog)->lock();
  if (!guard) return failure(catalog_unavailable);
  return catalog_updates::catalog_routes(**guard);
}

HelperAnswer catalog_status_method(const HelperCall& call, Json) {
  auto* catalog = call.app.state<catalog_updates::SharedCatalog>();
  if (!catalog || !*catalog) return failure(catalog_unavailable);
  auto guard = (*catalog)->lock();
  if (!guard) return failure(catalog_unavailable);
  return catalog_updates::catalog_status(**guard).to_json();
}

HelperAnswer catalog_check_method(const HelperCall& call, Json) {
  switch (run_busy(call, true)) {
    case Busy::poisoned: return failure(storage_unavailable);
    case Busy::yes: return failure(catalog_busy_message);
    case Busy::no: break;
  }
  auto status = wait_for(spawn_catalog_update_task(call.app));
  if (!status) return std::unexpected(std::move(status.error()));
  notify_data_changed(call.app);
  return status->to_json();
}

HelperAnswer flow_status_method(const HelperCall& call, Json) {
  auto* updater = call.app.state<flow_updates::SharedUpdater>();
  if (!updater || !*updater) return failure(flow_updater_unavailable);
  auto guard = (*updater)->lock();
  if (!guard) return failure(flow_updater_unavailable);
  return flow_updates::flow_status(**guard).to_json();
}

HelperAnswer flow_check_method(const HelperCall& call, Json) { return flow_task_method(call, false); }

HelperAnswer flow_rollback_method(const HelperCall& call, Json) { return flow_task_method(call, true); }

HelperAnswer app_check_method(const HelperCall& call, Json) {
  auto updater = shell::make_updater(call.app, 10s);
  if (!updater) return std::unexpected(std::move(updater.error()));
  auto offer = checked_offer(*updater);
  if (!offer) return std::unexpected(std::move(offer.error()));
  return app_update_status(*offer);
}

HelperAnswer app_install_method(const HelperCall& call, Json request) {
  switch (run_busy(call, true)) {
    case Busy::poisoned: return failure(storage_unavailable);
    case Busy::yes: return failure(install_busy_message);
    case Busy::no: break;
  }
  {
    // Tested again where it is set: another install, or a run, may have
    // begun while the window was looked up.
    auto data = call.data.lock();
    if (!data) return failure(storage_unavailable);
    if ((*data)->installing || (*data)->start_pending || is_workflow_active((*data)->session)) {
      return failure(install_busy_message);
    }
    (*data)->installing = true;
  }
  bool restarting = false;
  auto outcome = install(call, request, restarting);
  // The windows are gone and the process is being replaced: no page is left
  // to answer, and the flag goes with the process.
  if (restarting) return outcome;
  auto data = call.data.lock();
  if (!data) return failure(storage_unavailable);
  (*data)->installing = false;
  return outcome;
}

}  // namespace qv::app
