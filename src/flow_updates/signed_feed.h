#pragma once

#include <string>

#include "support/https_get.h"

namespace qv::flow_updates {

// The base address of both update feeds in the application: https on the
// maker's download host, default port. Checks take the base from their caller,
// so tests can point them at a local server.
std::string download_base();

// Asks caches on the way for a fresh copy of a feed, so that a newly published
// flow or catalog is seen at the next check. Used by both update checks.
support::HttpsRequest add_no_cache_header(support::HttpsRequest request);

}  // namespace qv::flow_updates
