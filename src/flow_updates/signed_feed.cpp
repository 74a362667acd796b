/*
 * Builds the feeds' base address without a trailing slash, and appends the cache header after
 * those the request already has.
 */
#include "flow_updates/signed_feed.h"

#include <utility>

#include "quorvel/settings.h"

namespace qv::flow_updates {

std::string download_base() { return "https://" + std::string(settings::download_host); }

support::HttpsRequest add_no_cache_header(support::HttpsRequest request) {
  request.headers.emplace_back("Cache-Control", "no-cache");
  return request;
}

}  // namespace qv::flow_updates
