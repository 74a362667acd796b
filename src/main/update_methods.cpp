#include "main/update_methods.h"

#include "catalog_updates/catalog_update.h"
#include "catalog_updates/route_catalog.h"
#include "flow_updates/flow_store.h"

namespace qv::app {

using support::Json;

// These wait for their store's lock, so while a check holds it (download
// included) they answer after it.

HelperAnswer routes_get(const HelperCall& call, Json) {
  auto* catalog = call.app.state<catalog_updates::SharedCatalog>();
  if (!catalog || !*catalog) return std::unexpected(std::string(catalog_unavailable));
  auto guard = (*catalog)->lock();
  if (!guard) return std::unexpected(std::string(catalog_unavailable));
  return catalog_updates::catalog_routes(**guard);
}

HelperAnswer catalog_status_method(const HelperCall& call, Json) {
  auto* catalog = call.app.state<catalog_updates::SharedCatalog>();
  if (!catalog || !*catalog) return std::unexpected(std::string(catalog_unavailable));
  auto guard = (*catalog)->lock();
  if (!guard) return std::unexpected(std::string(catalog_unavailable));
  return catalog_updates::catalog_status(**guard).to_json();
}

HelperAnswer flow_status_method(const HelperCall& call, Json) {
  auto* updater = call.app.state<flow_updates::SharedUpdater>();
  if (!updater || !*updater) return std::unexpected(std::string(flow_updater_unavailable));
  auto guard = (*updater)->lock();
  if (!guard) return std::unexpected(std::string(flow_updater_unavailable));
  return flow_updates::flow_status(**guard).to_json();
}

}  // namespace qv::app
