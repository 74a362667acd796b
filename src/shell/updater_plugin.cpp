/*
 * Reads the updater's configuration section into settings and names the platform for the feed
 * address. Each value's type is checked as it is read, and the first wrong one ends the reading
 * with an error. Whether the key can be used is not judged here.
 */
#include "shell/updater_plugin.h"

#include <sys/utsname.h>

namespace qv::shell {

std::expected<void, std::string> UpdaterPlugin::initialise(const support::Json& section) {
  if (!section.is_object()) return std::unexpected("updater: the plug-in section must be an object");
  // Filled apart from the member and moved over at the end, so a failed call leaves the earlier
  // settings untouched.
  Settings settings;
  const auto& endpoints = support::member_or_null(section, "endpoints");
  if (!endpoints.is_array() || endpoints.empty()) return std::unexpected("updater: endpoints must be a non-empty list");
  for (const auto& endpoint : endpoints) {
    // The prefix is compared exactly, in lower case, and one bad entry fails the whole list.
    if (!endpoint.is_string() || !endpoint.get_ref<const std::string&>().starts_with("https://")) {
      return std::unexpected("updater: every endpoint must be an https URL");
    }
    settings.endpoints.push_back(endpoint.get<std::string>());
  }
  const auto& pubkey = support::member_or_null(section, "pubkey");
  if (!pubkey.is_string() || pubkey.get_ref<const std::string&>().empty()) {
    return std::unexpected("updater: pubkey must be a non-empty string");
  }
  settings.pubkey = pubkey.get<std::string>();
  const auto& require = support::member_or_null(section, "requireSignedVersion");
  // When the value is null the default stays: no signed version is required.
  if (!require.is_null()) {
    if (!require.is_boolean()) return std::unexpected("updater: requireSignedVersion must be a boolean");
    settings.require_signed_version = require.get<bool>();
  }
  const auto& windows = support::member_or_null(section, "windows");
  if (!windows.is_null()) {
    const auto& mode = support::member_or_null(windows, "installMode");
    if (!windows.is_object() || !mode.is_string()) return std::unexpected("updater: windows.installMode must be a string");
    settings.windows_install_mode = mode.get<std::string>();
  }
  settings_ = std::move(settings);
  return {};
}

std::string UpdaterPlugin::target() { return "linux"; }

// The kernel's name for the machine: the same names the feed's files carry
// ("x86_64", "aarch64").
std::string UpdaterPlugin::arch() {
  utsname name{};
  // If the system call fails, the address is filled with "unknown" instead of reporting an error.
  if (::uname(&name) != 0) return "unknown";
  return name.machine;
}

}  // namespace qv::shell
