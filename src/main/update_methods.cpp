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
#include "shell/runtime.h"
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

// Runs `work` on the blocking pool and answers with what it gives, or with the
// shell's text when it could not be run to its end.
template <class F>
void answer_from_blocking_pool(HelperReply reply, F work) {
  shell::spawn_blocking(std::move(work),
                        [reply = std::move(reply)](shell::BlockingOutcome<HelperAnswer> ended) mutable {
                          reply(ended ? std::move(*ended) : HelperAnswer(std::unexpected(std::move(ended.error()))));
                        });
}

// Answers with `read` of a shared store, read under the store's lock on the
// blocking pool: a check holds that lock through its download.
template <class Shared, class Read>
void answer_from_store(const HelperCall& call, std::string_view unavailable, HelperReply reply, Read read) {
  auto* store = call.app.state<Shared>();
  if (!store || !*store) return reply(failure(unavailable));
  answer_from_blocking_pool(std::move(reply), [store = *store, unavailable, read]() -> HelperAnswer {
    auto guard = store->lock();
    if (!guard) return failure(unavailable);
    return read(**guard);
  });
}

// A check's or a rollback's status, announced to the pages before it answers;
// a failure announces nothing.
template <class Status>
HelperAnswer announced(const shell::AppHandle& app, std::expected<Status, std::string> status) {
  if (!status) return std::unexpected(std::move(status.error()));
  notify_data_changed(app);
  return status->to_json();
}

void flow_task_method(const HelperCall& call, bool rollback, HelperReply reply) {
  switch (run_busy(call, false)) {
    case Busy::poisoned: return reply(failure(storage_unavailable));
    case Busy::yes: return reply(failure(flow_busy_message));
    case Busy::no: break;
  }
  spawn_flow_check_or_rollback_task(call.app, rollback,
                                    [app = call.app, reply = std::move(reply)](FlowStatusOutcome status) mutable {
                                      reply(announced(app, std::move(status)));
                                    });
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

// Everything of an install between setting `installing` and clearing it, on
// the blocking pool: the check and the download take up to 180 seconds each. On
// success the application restarts, and nothing more is answered.
struct InstallEnd {
  HelperAnswer outcome;
  bool restarting = false;
};

InstallEnd install(const shell::AppHandle& app, const Json& version) {
  auto updater = shell::make_updater(app, 180s);
  if (!updater) return {std::unexpected(std::move(updater.error()))};
  auto offer = checked_offer(*updater);
  if (!offer) return {std::unexpected(std::move(offer.error()))};
  if (!*offer) return {app_update_status(std::nullopt)};
  if (!version.is_string() || version.get_ref<const std::string&>() != (*offer)->version) {
    return {failure(version_changed_message)};
  }
  if (!updater->download_and_install(**offer)) return {failure(install_failed_message)};
  app.restart();
  return {failure("restarting"), true};
}

// The install's answer once `installing` is cleared again.
HelperAnswer end_install(DataStore& store, HelperAnswer outcome) {
  auto data = store.lock();
  if (!data) return failure(storage_unavailable);
  (*data)->installing = false;
  return outcome;
}

}  // namespace

// The status reads wait for their store's lock, which a check holds through its
// download; they wait on the blocking pool, so they answer after the check
// without keeping a worker.

void routes_get(const HelperCall& call, Json, HelperReply reply) {
  answer_from_store<catalog_updates::SharedCatalog>(call, catalog_unavailable, std::move(reply),
                                                    [](const auto& catalog) -> HelperAnswer {
                                                      return catalog_updates::catalog_routes(catalog);
                                                    });
}

void catalog_status_method(const HelperCall& call, Json, HelperReply reply) {
  answer_from_store<catalog_updates::SharedCatalog>(call, catalog_unavailable, std::move(reply),
                                                    [](const auto& catalog) -> HelperAnswer {
                                                      return catalog_updates::catalog_status(catalog).to_json();
                                                    });
}

void catalog_check_method(const HelperCall& call, Json, HelperReply reply) {
  switch (run_busy(call, true)) {
    case Busy::poisoned: return reply(failure(storage_unavailable));
    case Busy::yes: return reply(failure(catalog_busy_message));
    case Busy::no: break;
  }
  spawn_catalog_update_task(call.app, [app = call.app, reply = std::move(reply)](CatalogStatusOutcome status) mutable {
    reply(announced(app, std::move(status)));
  });
}

void flow_status_method(const HelperCall& call, Json, HelperReply reply) {
  answer_from_store<flow_updates::SharedUpdater>(call, flow_updater_unavailable, std::move(reply),
                                                 [](const auto& updater) -> HelperAnswer {
                                                   return flow_updates::flow_status(updater).to_json();
                                                 });
}

void flow_check_method(const HelperCall& call, Json, HelperReply reply) {
  flow_task_method(call, false, std::move(reply));
}

void flow_rollback_method(const HelperCall& call, Json, HelperReply reply) {
  flow_task_method(call, true, std::move(reply));
}

// The application's own update checks go to the network on the blocking pool.
void app_check_method(const HelperCall& call, Json, HelperReply reply) {
  answer_from_blocking_pool(std::move(reply), [app = call.app]() -> HelperAnswer {
    auto updater = shell::make_updater(app, 10s);
    if (!updater) return std::unexpected(std::move(updater.error()));
    auto offer = checked_offer(*updater);
    if (!offer) return std::unexpected(std::move(offer.error()));
    return app_update_status(*offer);
  });
}

void app_install_method(const HelperCall& call, Json request, HelperReply reply) {
  switch (run_busy(call, true)) {
    case Busy::poisoned: return reply(failure(storage_unavailable));
    case Busy::yes: return reply(failure(install_busy_message));
    case Busy::no: break;
  }
  {
    // Tested again where it is set: another install, or a run, may have
    // begun while the window was looked up.
    auto data = call.data.lock();
    if (!data) return reply(failure(storage_unavailable));
    if ((*data)->installing || (*data)->start_pending || is_workflow_active((*data)->session)) {
      return reply(failure(install_busy_message));
    }
    (*data)->installing = true;
  }
  shell::spawn_blocking(
      [app = call.app, version = support::member_or_null(request, "version")] { return install(app, version); },
      [call, reply = std::move(reply)](shell::BlockingOutcome<InstallEnd> ended) mutable {
        if (!ended) return reply(end_install(call.data, std::unexpected(std::move(ended.error()))));
        // The windows are gone and the process is being replaced: no page is
        // left to answer, and the flag goes with the process.
        if (ended->restarting) return reply(std::move(ended->outcome));
        reply(end_install(call.data, std::move(ended->outcome)));
      });
}

}  // namespace qv::app
