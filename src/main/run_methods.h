#pragma once

#include "main/helper_call.h"

namespace qv::app {

// The one official window is tab 1, for the official window to tell whether a
// run belongs to it.
HelperAnswer current_tab(const HelperCall& call, support::Json request);

}  // namespace qv::app
