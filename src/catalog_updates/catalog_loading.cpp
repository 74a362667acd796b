#include "catalog_updates/catalog_loading.h"

#include "catalog_updates/catalog_document.h"
#include "flow_updates/bounded_read.h"

namespace qv::catalog_updates {

Catalog load_catalog(const std::filesystem::path& folder) {
  Catalog catalog{
      .path = folder / catalog_file_name,
      .document = std::nullopt,
      .sequence = 0,
      .message = "使用已儲存的行程清單",
  };
  // One byte past the limit is enough for the check to refuse a larger file.
  const auto text = flow_updates::read_file_at_most(catalog.path, max_catalog_bytes + 1);
  if (!text) return catalog;
  auto document = verify_catalog_update(*text);
  if (!document) return catalog;
  catalog.sequence = support::as_unsigned(support::member_or_null(*document, "sequence")).value_or(0);
  catalog.document = std::move(*document);
  return catalog;
}

}  // namespace qv::catalog_updates
