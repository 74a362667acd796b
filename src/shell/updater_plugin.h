#pragma once

#include <expected>
#include <string>
#include <vector>

#include "support/json.h"

namespace qv::shell {

// The application-update plug-in. Its settings come from the context's plug-in
// section "updater"; the program sets nothing on it in code.
class UpdaterPlugin {
 public:
  static constexpr const char* section = "updater";

  struct Settings {
    std::vector<std::string> endpoints;  // may hold {{target}} and {{arch}}
    std::string pubkey;                  // base64 of a minisign public-key file
    bool require_signed_version = false;
    std::string windows_install_mode;
  };

  UpdaterPlugin() = default;

  // Reads the plug-in's section; an error names what is wrong in it.
  std::expected<void, std::string> initialise(const support::Json& section);
  const Settings& settings() const { return settings_; }

  // What {{target}} and {{arch}} stand for on this machine.
  static std::string target();
  static std::string arch();

 private:
  Settings settings_;
};

}  // namespace qv::shell
