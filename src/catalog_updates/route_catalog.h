#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/locked.h"

namespace qv::catalog_updates {

// The built-in route catalog: the text of web/data/routes.json, a JSON array of
// route templates, compiled in. In use as long as no downloaded catalog is held.
extern const std::string_view& BUILTIN_CATALOG;

// The route-catalog store, one for the process, read and changed under its lock.
struct Catalog {
  std::filesystem::path path;              // itinerary-catalog.json in the application-data folder
  std::optional<support::Json> document;   // the verified catalog document; absent: the built-in catalog
  std::uint64_t sequence = 0;              // the document's sequence; 0 while absent
  std::string message;                     // the last status text, shown in the updates box
};

using SharedCatalog = std::shared_ptr<support::Locked<Catalog>>;

// The route templates in use: the built-in catalog parsed anew, or a copy of
// the held document's "routes" as stored (null should the document lack them).
// Fails only with "Bundled catalog", a build whose built-in text is broken.
std::expected<support::Json, std::string> catalog_routes(const Catalog& catalog);

}  // namespace qv::catalog_updates
