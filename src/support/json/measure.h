#pragma once

#include <cstddef>

#include "support/json/value.h"

namespace qv::support {

struct CompactMeasure {
  std::size_t bytes = 0;  // length of to_compact_json(value)
  std::size_t depth = 0;  // deepest nesting of arrays and objects (a scalar is 0)
};

// What writing the value compactly would give, without writing it: a flow
// envelope and a set's values are limited by their compact size, and building
// a 1.5 MB text only to measure it would cost more than the signature check.
// Runs the writer itself with its output counted, so the two cannot differ;
// walks without recursion, so a value nested too deeply for the reader is
// measured, not a stack overflow.
CompactMeasure measure_compact_json(const Json& value);

}  // namespace qv::support
