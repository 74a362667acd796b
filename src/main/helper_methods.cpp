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
// Those that wait for a download, or for a store that a download holds, have
// a waiting body, which answers when the blocking task ends.
constexpr std::array methods{
    HelperMethod{"get", true, session_area, storage_get},
    HelperMethod{"set", true, session_area, storage_set},
    HelperMethod{"remove", true, never, storage_remove},
    HelperMethod{"clear", true, never, storage_clear},
    HelperMethod{"currentTab", false, always, current_tab},
    HelperMethod{"create", true, never, nullptr, create_run},
    HelperMethod{"navigate", true, never, navigate_official},
    HelperMethod{"close", true, never, close_official},
    HelperMethod{"reload", true, never, reload_official},
    HelperMethod{"members", true, never, open_members},
    HelperMethod{"external", true, never, open_external},
    HelperMethod{"routesGet", true, never, nullptr, routes_get},
    HelperMethod{"catalogStatus", true, never, nullptr, catalog_status_method},
    HelperMethod{"catalogCheck", true, never, nullptr, catalog_check_method},
    HelperMethod{"flowStatus", true, never, nullptr, flow_status_method},
    HelperMethod{"flowCheck", true, never, nullptr, flow_check_method},
    HelperMethod{"flowRollback", true, never, nullptr, flow_rollback_method},
    HelperMethod{"appCheck", true, never, nullptr, app_check_method},
    HelperMethod{"appInstall", true, never, nullptr, app_install_method},
};

}  // namespace

std::span<const HelperMethod> helper_methods() { return methods; }

// Returns the first match in table order, so a repeated name would hide the later entry. Callers
// must test for null: "Get" finds nothing, because the entry is "get".
const HelperMethod* find_helper_method(std::string_view name) {
  for (const auto& method : methods) {
    if (method.name == name) return &method;
  }
  return nullptr;
}

}  // namespace qv::app
