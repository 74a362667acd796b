#include "catalog_updates/route_catalog.h"

namespace qv::web {
extern const std::string_view routes_json;
}  // namespace qv::web

namespace qv::catalog_updates {

const std::string_view& BUILTIN_CATALOG = web::routes_json;

std::expected<support::Json, std::string> catalog_routes(const Catalog& catalog) {
  if (catalog.document) return support::member_or_null(*catalog.document, "routes");
  // Parsed on every call: no second copy of the catalog is kept.
  auto builtin = support::parse_json(BUILTIN_CATALOG);
  if (!builtin) return std::unexpected(std::string("Bundled catalog"));
  return std::move(*builtin);
}

}  // namespace qv::catalog_updates
