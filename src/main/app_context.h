#pragma once

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "support/embedded_asset.h"

namespace qv::app {

// What the build embeds: the asset table, the scripts' hashes and the pages'
// own inline-script hashes.
struct EmbeddedAssetRecord {
  std::span<const support::EmbeddedAsset> assets;
  std::span<const std::string_view> script_hashes;
  std::map<std::string, std::vector<std::string>> page_hashes;
};

// The record of this build's web folder.
EmbeddedAssetRecord embedded_asset_record();

// The policy's connect-src: the shell's two IPC endpoints, its custom scheme
// first and then its web form.
inline constexpr std::string_view ipc_endpoints = "ipc: http://ipc.localhost";

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view members_window_label = "members";
inline constexpr std::string_view official_window_label = "official";

// The compiled-in application context. Only constants go in, so it fails only
// if a constant is malformed.
std::expected<shell::Context, std::string> build_app_context(const EmbeddedAssetRecord& record);

}  // namespace qv::app
