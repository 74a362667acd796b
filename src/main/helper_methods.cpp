#include "main/helper_methods.h"

#include <array>

#include "main/run_methods.h"
#include "main/storage_methods.h"
#include "main/update_methods.h"

namespace qv::app {

namespace {

using enum OfficialUse;

// Every method of the helper command, each with its body: the name, whether
// the local pages may call it, what the official window may do with it.
constexpr std::array methods{
    HelperMethod{"get", true, session_area, storage_get},
    HelperMethod{"set", true, session_area, storage_set},
    HelperMethod{"remove", true, never, storage_remove},
    HelperMethod{"clear", true, never, storage_clear},
    HelperMethod{"currentTab", false, always, current_tab},
    HelperMethod{"create", true, never, create_run},
    HelperMethod{"navigate", true, never, navigate_official},
    HelperMethod{"close", true, never, close_official},
    HelperMethod{"reload", true, never, reload_official},
    HelperMethod{"members", true, never, open_members},
    HelperMethod{"external", true, never, open_external},
    HelperMethod{"routesGet", true, never, routes_get},
    HelperMethod{"catalogStatus", true, never, catalog_status_method},
    HelperMethod{"catalogCheck", true, never, catalog_check_method},
    HelperMethod{"flowStatus", true, never, flow_status_method},
    HelperMethod{"flowCheck", true, never, flow_check_method},
    HelperMethod{"flowRollback", true, never, flow_rollback_method},
    HelperMethod{"appCheck", true, never, app_check_method},
    HelperMethod{"appInstall", true, never, app_install_method},
};

}  // namespace

std::span<const HelperMethod> helper_methods() { return methods; }

const HelperMethod* find_helper_method(std::string_view name) {
  for (const auto& method : methods) {
    if (method.name == name) return &method;
  }
  return nullptr;
}

}  // namespace qv::app
