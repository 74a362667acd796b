#include "main/run_methods.h"

namespace qv::app {

HelperAnswer current_tab(const HelperCall&, const support::Json&) { return support::Json{{"id", 1}}; }

}  // namespace qv::app
