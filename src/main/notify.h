#pragma once

#include <string_view>

#include "shell/app_handle.h"

namespace qv::app {

// The script that tells a page its stored state may have changed.
inline constexpr std::string_view data_changed_script = "window.dispatchEvent(new Event('rozado:changed'))";

// Fires the change event in "main", then "members", where they exist. Asks
// only; never waits for the pages and never fails.
void notify_data_changed(const shell::AppHandle& app);

}  // namespace qv::app
