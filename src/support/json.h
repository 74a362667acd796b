#pragma once

// JSON text, all of it in support/json/: the value type, the reader, the one
// compact writer, equality and single member reads. The size measure
// (json/measure.h) and the top-level scan of a payload (json/scan.h) are
// included where they are used.
#include "support/json/equal.h"
#include "support/json/member.h"
#include "support/json/parse.h"
#include "support/json/value.h"
#include "support/json/write.h"
