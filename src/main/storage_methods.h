#pragma once

#include <cstddef>

#include "main/helper_call.h"

namespace qv::app {

// The largest `values` of one set, in bytes of its compact JSON text.
inline constexpr std::size_t max_set_bytes = 1'000'000;

// The two storage areas, "local" (saved to team.json before a change is
// answered) and "session" (memory only). get answers the members asked for;
// set, remove and clear answer null. Every successful set, remove or clear
// tells the page windows; a refused or failed one changes nothing and tells
// no one. The official window may only get and set the session area, and its
// sets must advance the run in progress.
HelperAnswer storage_get(const HelperCall& call, support::Json request);
HelperAnswer storage_set(const HelperCall& call, support::Json request);
HelperAnswer storage_remove(const HelperCall& call, support::Json request);
HelperAnswer storage_clear(const HelperCall& call, support::Json request);

}  // namespace qv::app
