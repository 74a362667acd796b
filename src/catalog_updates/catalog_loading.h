#pragma once

#include <filesystem>
#include <string_view>

#include "catalog_updates/route_catalog.h"

namespace qv::catalog_updates {

// The stored catalog's name in the application-data folder.
inline constexpr std::string_view catalog_file_name = "itinerary-catalog.json";

// The catalog store at start, from the folder's catalog file. Never fails: a
// file that cannot be read or no longer passes its check leaves the built-in
// catalog in use, and stays on the disk untouched.
Catalog load_catalog(const std::filesystem::path& folder);

}  // namespace qv::catalog_updates
