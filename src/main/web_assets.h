#pragma once
// The asset table that the build makes from the web folder.

#include <span>
#include <string_view>

#include "support/embedded_asset.h"

namespace qv::web {
extern const std::span<const support::EmbeddedAsset> asset_table;
extern const std::span<const std::string_view> script_hash_table;
}  // namespace qv::web
