#include "main/run_methods.h"

namespace qv::app {

HelperAnswer current_tab(const HelperCall&, support::Json) { return support::Json{{"id", 1}}; }

}  // namespace qv::app
