#pragma once

#include "main/helper_call.h"

namespace qv::app {

// The route templates in use, the built-in catalog's or the stored one's.
HelperAnswer routes_get(const HelperCall& call, support::Json request);
// The catalog's sequence, whether it is the built-in one, and its last message.
HelperAnswer catalog_status_method(const HelperCall& call, support::Json request);
// The flow in use, whether it is the built-in one, the pause, and the last message.
HelperAnswer flow_status_method(const HelperCall& call, support::Json request);

}  // namespace qv::app
