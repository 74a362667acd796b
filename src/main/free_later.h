#pragma once

#include "support/json.h"

namespace qv::app {

// Frees a value on a thread of its own. A party of a million bytes is a tree
// of a hundred thousand allocations, and freeing it takes about as long as
// writing it out; a write hands what it replaced here rather than free it
// before it answers. Small values are freed at once, where handing them over
// would cost more. When values come faster than the thread frees them, the
// caller frees its own, so that garbage never piles up.
void free_later(support::Json value);

}  // namespace qv::app
