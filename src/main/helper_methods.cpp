#include "main/helper_methods.h"

#include <array>

#include "main/run_methods.h"
#include "main/storage_methods.h"
#include "main/update_methods.h"

namespace qv::app {

namespace {

using enum OfficialUse;

// Methods whose body is null are answered "Unknown operation" until they have
// one; none may answer success before it does its work.
constexpr std::array methods{
    HelperMethod{"get", true, session_area, storage_get},
    HelperMethod{"set", true, session_area, storage_set},
    HelperMethod{"remove", true, never, storage_remove},
    HelperMethod{"clear", true, never, storage_clear},
    HelperMethod{"currentTab", false, always, current_tab},
    HelperMethod{"create", true, never, nullptr},
    HelperMethod{"navigate", true, never, nullptr},
    HelperMethod{"close", true, never, nullptr},
    HelperMethod{"reload", true, never, nullptr},
    HelperMethod{"members", true, never, nullptr},
    HelperMethod{"external", true, never, nullptr},
    HelperMethod{"routesGet", true, never, routes_get},
    HelperMethod{"catalogStatus", true, never, catalog_status_method},
    HelperMethod{"catalogCheck", true, never, nullptr},
    HelperMethod{"flowStatus", true, never, flow_status_method},
    HelperMethod{"flowCheck", true, never, nullptr},
    HelperMethod{"flowRollback", true, never, nullptr},
    HelperMethod{"appCheck", true, never, nullptr},
    HelperMethod{"appInstall", true, never, nullptr},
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
