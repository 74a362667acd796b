#include "catalog_updates/catalog_update.h"

#include <utility>

#include "catalog_updates/catalog_document.h"
#include "support/atomic_write.h"
#include "support/https_get.h"

namespace qv::catalog_updates {

using support::Json;

namespace {

support::HttpsRequest catalog_feed_request(std::string_view feed_base) {
  support::HttpsRequest request;
  request.url = std::string(feed_base) + std::string(catalog_feed_path);
  request.user_agent = std::nullopt;  // the catalog request carries no User-Agent
  // One byte over the limit tells an oversized catalog without reading it all.
  request.body_cap = max_catalog_bytes + 1;
  request.connect_timeout = std::chrono::seconds(3);
  request.total_timeout = std::chrono::seconds(7);
  request.ca_file = support::trusted_ca_file();
  return flow_updates::add_no_cache_header(std::move(request));
}

std::string store_message(support::WriteFailure failure) {
  switch (failure) {
    case support::WriteFailure::open:
      return "無法儲存行程更新";
    case support::WriteFailure::write:
      return "無法寫入行程更新";
    case support::WriteFailure::sync:
      return "無法同步行程更新";
    case support::WriteFailure::rename:
      return "無法啟用行程更新";
  }
  return "無法儲存行程更新";
}

// The steps of one check; gives the message it ends with.
std::string run_check(Catalog& catalog, std::string_view feed_base) {
  const auto response = support::https_get(catalog_feed_request(feed_base));
  if (!response) {
    switch (response.error()) {
      case support::HttpsFailure::client:
        return "無法建立行程更新連線";
      case support::HttpsFailure::send:
        return "目前無法更新，保留已儲存的行程";
      case support::HttpsFailure::body:
        return "行程下載未完成";
    }
  }

  auto document = verify_catalog_update(response->body);
  if (!document) return document.error();

  const std::uint64_t sequence = support::as_unsigned(support::member_or_null(*document, "sequence")).value_or(0);
  if (sequence < catalog.sequence) return "已忽略舊版行程清單";
  if (sequence == catalog.sequence) {
    // The same document signed anew is no change; other content under a
    // sequence already used is refused.
    if (catalog.document && support::json_equal(*catalog.document, *document)) return "行程清單已是最新版";
    return "行程序號重複";
  }

  // The file keeps the bytes exactly as they came, so that the next start
  // verifies what was downloaded.
  if (auto stored = support::write_file_atomically(catalog.path, response->body); !stored) {
    return store_message(stored.error());
  }
  catalog.document = std::move(*document);
  catalog.sequence = sequence;
  return "行程清單已是最新版";
}

}  // namespace

Json CatalogStatus::to_json() const {
  return Json{{"sequence", sequence}, {"bundled", bundled}, {"message", message}};
}

CatalogStatus catalog_status(const Catalog& catalog) {
  return CatalogStatus{
      .sequence = catalog.sequence,
      .bundled = !catalog.document.has_value(),
      .message = catalog.message,
  };
}

std::expected<CatalogStatus, std::string> catalog_update_task(SharedCatalog catalog, const std::string& feed_base) {
  auto store = catalog->lock();
  if (!store) return std::unexpected(std::string("Catalog unavailable"));
  (*store)->message = run_check(**store, feed_base);
  return catalog_status(**store);
}

}  // namespace qv::catalog_updates
