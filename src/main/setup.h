#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/app_handle.h"

namespace qv::app {

// The folder inside the per-user application-data directory.
inline constexpr std::string_view app_data_folder_name = "Tarnwick";

// Where the stores' files live: "Tarnwick" in $XDG_DATA_HOME when that is set
// and absolute, else in .local/share of the home directory ($HOME when set and
// not empty, else the user database's). Fails when there is no home at all.
std::expected<std::filesystem::path, std::string> app_data_folder();

// Creates the application-data folder, locks it for this process (failing when
// another copy holds it) and registers the three stores, each
// built whole before it is registered: the catalog and the flow state (both
// fall back to the built-in ones, never failing), then the team data. A team
// file that exists but holds no readable JSON object ends the start, and is
// left as it is for the user to restore or repair.
std::expected<void, std::string> setup_app(const shell::AppHandle& app);

}  // namespace qv::app
