#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "catalog_updates/route_catalog.h"
#include "flow_updates/signed_feed.h"
#include "support/json.h"

namespace qv::catalog_updates {

// Where the catalog feed lies below a feed base address.
inline constexpr std::string_view catalog_feed_path = "/velstane/catalog/v1/latest.json";

// The answer of the catalog status and check calls.
struct CatalogStatus {
  std::uint64_t sequence = 0;  // of the stored catalog; 0 for the built-in one
  bool bundled = true;         // the built-in catalog is in use
  std::string message;

  support::Json to_json() const;
};

CatalogStatus catalog_status(const Catalog& catalog);

// One catalog check: fetch the feed, verify it, and store and use it when its
// sequence is above the one in use. Holds the store's lock throughout, the
// download included. Every outcome is a status whose message tells it; only a
// poisoned lock fails, with "Catalog unavailable".
std::expected<CatalogStatus, std::string> catalog_update_task(
    SharedCatalog catalog, const std::string& feed_base = flow_updates::download_base());

}  // namespace qv::catalog_updates
