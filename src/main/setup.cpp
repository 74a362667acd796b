#include "main/setup.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "catalog_updates/catalog_loading.h"
#include "flow_updates/flow_loading.h"
#include "main/data.h"
#include "main/team_file.h"
#include "quorvel/settings.h"
#include "shell/updater.h"
#include "support/folder_lock.h"

namespace qv::app {

namespace {

// The user database's home directory for the current user, or nothing.
std::string home_from_user_database() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no size to suggest; 16384 bytes is then the start.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. The buffer doubles, 16384 to 32768 and so on, until it
    // holds at least 1048576 bytes.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // An unknown user is reported as error 0 with found left null, so both are tested.
    if (error != 0 || !found || !found->pw_dir) return {};
    return found->pw_dir;
  }
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME is ignored, and the home directory decides.
  if (data_home && data_home[0] == '/') return std::filesystem::path(data_home) / app_data_folder_name;
  const char* home_variable = std::getenv("HOME");
  const std::string home = home_variable && *home_variable ? std::string(home_variable) : home_from_user_database();
  if (home.empty()) return std::unexpected(std::string("Missing application data directory"));
  return std::filesystem::path(home) / ".local" / "share" / app_data_folder_name;
}

std::expected<void, std::string> setup_app(const shell::AppHandle& app) {
  auto folder = app_data_folder();
  if (!folder) return std::unexpected(folder.error());
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return std::unexpected("cannot create " + folder->string() + ": " + error.message());
  // One running copy per data folder: two would save over each other's files.
  // The session bus hands a second start to the first copy; this lock holds
  // where there is none, and for copies in two sessions. A file system that
  // has no locks at all does not stop the start.
  auto lock = support::FolderLock::take(*folder);
  if (!lock && lock.error().held) {
    return std::unexpected(std::string(settings::product_name) + " is already running: another copy uses " +
                           folder->string());
  }
  if (lock) app.manage<support::FolderLock>(std::move(*lock));

  // The blocking update tasks hold these two, so they are shared handles.
  app.manage<catalog_updates::SharedCatalog>(
      std::make_shared<support::Locked<catalog_updates::Catalog>>(catalog_updates::load_catalog(*folder)));
  app.manage<flow_updates::SharedUpdater>(
      std::make_shared<support::Locked<flow_updates::Updater>>(flow_updates::load_updater(*folder)));

  Data data;
  data.team_path = *folder / team_file_name;
  auto local = load_team_data(data.team_path);
  if (!local) return std::unexpected(local.error());
  data.local = std::move(*local);
  app.manage<DataStore>(std::move(data));
  // A copy killed mid-install left its partial download beside the program.
  shell::remove_leftover_downloads();
  return {};
}

}  // namespace qv::app
