#pragma once

#include "support/json/value.h"

namespace qv::support {

// Equality of JSON values as the stores compare them: numbers are equal only
// within one of the three kinds (unsigned, negative, floating point), so 1 and
// 1.0 differ; objects are equal only with the same set of keys, so {"a":null}
// and {} differ.
bool json_equal(const Json& a, const Json& b);

}  // namespace qv::support
