#pragma once
// The application updater: asks the update feed whether a newer version is
// offered, and installs an offered one in place of the executable once its
// minisign signature holds.
//
//   GET <endpoint>   ({{target}} = "linux", {{arch}} = "x86_64", "aarch64", …)
//   204                     no update
//   200 {"version": "1.2.3", "notes": "…" (optional), "url": "https://…",
//        "signature": "<the text of a minisign signature file>"}
//
// An update is offered only when its version is greater than the running one.
// Installing downloads `url`, as the URL parser reads and writes it out, to a
// temporary file beside the executable (".<name>.update-XXXXXX"), verifies it,
// makes it executable and renames it over the executable; the running program
// restarts into it through `AppHandle::restart`.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/app_handle.h"
#include "shell/semver.h"
#include "shell/updater_plugin.h"
#include "support/https_get.h"
#include "support/minisign.h"

namespace qv::shell {

struct AppUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // the text of a minisign signature file
};

// Largest update feed document and largest download taken.
inline constexpr std::size_t update_feed_cap = 1024 * 1024;
inline constexpr std::size_t update_download_cap = 200 * 1024 * 1024;

struct UpdaterOptions {
  // Bounds every request: the feed's and the download's, each from start to end.
  std::chrono::milliseconds timeout{10000};
  std::string current_version;
  // The file an install replaces; empty for the running executable.
  std::string executable;
  std::size_t download_cap = update_download_cap;
  std::string ca_file = support::trusted_ca_file();
};

class Updater {
 public:
  // Fails when the settings cannot serve (no endpoint, a public key that is no
  // minisign key, a current version that is no semantic version) or the
  // executable cannot be found.
  static std::expected<Updater, std::string> make(const UpdaterPlugin::Settings& settings, UpdaterOptions options);

  // The offered update, nothing when the feed offers none newer than the
  // running version, or what went wrong. Endpoints are asked in order; the
  // first that answers usefully decides.
  std::expected<std::optional<AppUpdate>, std::string> check() const;

  // Downloads, verifies and installs `update`. On any failure the executable is
  // left as it was and no temporary file remains; nor does one when the
  // process exits while the download is under way.
  std::expected<void, std::string> download_and_install(const AppUpdate& update) const;

  // The file an install replaces (symbolic links resolved).
  const std::string& executable() const { return executable_; }

 private:
  Updater() = default;
  std::expected<std::optional<AppUpdate>, std::string> check_endpoint(const std::string& endpoint) const;

  std::vector<std::string> endpoints_;
  support::minisign::PublicKey key_;
  bool require_signed_version_ = false;
  SemanticVersion current_;
  std::string executable_;
  std::chrono::milliseconds timeout_{0};
  std::size_t download_cap_ = 0;
  std::string ca_file_;
};

// The application's updater: the plug-in's settings, the running version and
// the running executable, with this time-out for each request.
std::expected<Updater, std::string> make_updater(const AppHandle& app, std::chrono::milliseconds timeout);

// Removes the download files beside `executable` last written before
// `started`: partial downloads of a process that was killed mid-install. Only
// regular files named exactly as an install names its download are touched.
void remove_leftover_downloads(const std::string& executable, std::filesystem::file_time_type started);
// The same for the running executable and the start of this program.
void remove_leftover_downloads();

// The endpoint with {{target}} and {{arch}} filled in for this machine.
std::string fill_endpoint(std::string endpoint);

}  // namespace qv::shell
