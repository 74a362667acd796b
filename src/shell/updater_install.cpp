#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "shell/updater.h"
#include "support/url.h"

namespace qv::shell {

namespace {

namespace minisign = support::minisign;

namespace fs = std::filesystem;

// When this program began; a download file written before then was left by
// an earlier process.
const fs::file_time_type program_started = fs::file_time_type::clock::now();

// `error` is the errno of the failed call, taken right after it.
std::string system_error(const std::string& what, int error) {
  return "updater: " + what + ": " + std::strerror(error);
}

// The name of a download's file: "." + the executable's name + ".update-" and
// the six letters or digits that mkostemp puts in place of "XXXXXX".
constexpr std::string_view download_infix = ".update-";
constexpr std::size_t download_suffix_length = 6;

bool is_download_name(std::string_view name, std::string_view program) {
  const std::size_t prefix = 1 + program.size() + download_infix.size();
  if (name.size() != prefix + download_suffix_length || name[0] != '.' || name.substr(1, program.size()) != program ||
      name.substr(1 + program.size(), download_infix.size()) != download_infix) {
    return false;
  }
  for (const char c : name.substr(prefix)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The download files that exist now. A process that ends while a worker is
// downloading (its main window closed mid-install) runs none of the worker's
// destructors, so the exit handler removes what is listed here; it is never
// destroyed, since a worker may still finish while the process exits.
class OpenDownloads {
 public:
  static OpenDownloads& get() {
    static OpenDownloads* const downloads = [] {
      auto* made = new OpenDownloads;
      std::atexit([] { OpenDownloads::get().remove_all(); });
      return made;
    }();
    return *downloads;
  }

  // Creates the file from `path` (its "XXXXXX" filled in) and lists it; -1
  // and the errno once the process is ending or the file cannot be made.
  std::pair<int, int> create(std::string& path) {
    std::lock_guard lock(mutex_);
    if (ending_) return {-1, ECANCELED};
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return {-1, errno};
    paths_.insert(path);
    return {fd, 0};
  }
  void forget(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.erase(path);
  }

 private:
  void remove_all() {
    std::lock_guard lock(mutex_);
    ending_ = true;
    for (const auto& path : paths_) ::unlink(path.c_str());
    paths_.clear();
  }

  std::mutex mutex_;
  std::set<std::string> paths_;
  bool ending_ = false;
};

// The download's file, beside the executable so that the final rename stays
// on one file system. Removed again unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& executable) {
    const auto slash = executable.rfind('/');
    directory_ = slash == 0 ? std::string("/") : executable.substr(0, slash);
    path_ = executable.substr(0, slash + 1) + "." + executable.substr(slash + 1) + std::string(download_infix) +
            std::string(download_suffix_length, 'X');
    std::tie(fd_, error_) = OpenDownloads::get().create(path_);
    if (fd_ < 0) path_.clear();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) {
      ::unlink(path_.c_str());
      OpenDownloads::get().forget(path_);
    }
  }

  int fd() const { return fd_; }
  int error() const { return error_; }  // why it could not be made
  const std::string& path() const { return path_; }
  const std::string& directory() const { return directory_; }

  // 0, or the errno of the close.
  int close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }
  // It now is the executable: nothing to remove.
  void keep() {
    OpenDownloads::get().forget(path_);
    path_.clear();
  }

 private:
  std::string directory_;
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
};

// 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// 0, or the errno of the call that gave `result` when it failed; called at once.
int error_of(int result) { return result == 0 ? 0 : errno; }

// The rename is on the disk once the folder is.
void sync_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<void, std::string> Updater::download_and_install(const AppUpdate& update) const {
  // The signature is judged before anything is downloaded: a wrong key, kind
  // or version costs no transfer.
  auto signature = minisign::parse_signature_file(update.signature);
  if (!signature) return std::unexpected("updater: " + signature.error());
  if (auto checked = minisign::check_signature(*signature, key_); !checked) {
    return std::unexpected("updater: " + checked.error());
  }
  if (require_signed_version_ && !minisign::states_version(signature->trusted_comment, update.version)) {
    return std::unexpected("updater: the signature is not for version " + update.version);
  }
  // What is downloaded is the address as the URL parser reads it, written out
  // again: the reading that the caller's address rules judged. The feed's own
  // text may read otherwise to another parser ("https://host\path\@other/"
  // is a path on host to one, and a user name at other to the other).
  const auto address = support::parse_url(update.url);
  if (!address) return std::unexpected("updater: the download address is no URL");
  if (address->scheme != "https") return std::unexpected("updater: the download address is not https");

  struct stat installed{};
  if (const int error = error_of(::stat(executable_.c_str(), &installed))) {
    return std::unexpected(system_error("cannot read " + executable_, error));
  }
  TemporaryFile file(executable_);
  if (file.fd() < 0) return std::unexpected(system_error("cannot create a file beside " + executable_, file.error()));

  minisign::Prehash hash;
  std::size_t received = 0;
  int write_error = 0;  // the transfer goes on to its end after it: taken at once
  support::HttpsRequest request;
  request.url = address->href;
  // One byte past the cap tells a download that fits from one that was cut.
  request.body_cap = download_cap_ + 1;
  request.connect_timeout = timeout_;
  request.total_timeout = timeout_;
  request.ca_file = ca_file_;
  request.body_sink = [&](std::string_view piece) {
    received += piece.size();
    if (received > download_cap_) return true;  // the transfer ends here anyway
    hash.update(piece);
    write_error = write_all(file.fd(), piece);
    if (write_error != 0) return false;
    return true;
  };
  const auto response = support::https_get(request);
  if (write_error != 0) return std::unexpected(system_error("cannot write " + file.path(), write_error));
  if (!response) {
    return std::unexpected(response.error() == support::HttpsFailure::body ? "updater: the download broke off"
                                                                            : "updater: the download failed");
  }
  if (response->status != 200) {
    return std::unexpected("updater: the download answered status " + std::to_string(response->status));
  }
  if (received > download_cap_) return std::unexpected("updater: the download is larger than allowed");

  if (auto verified = minisign::verify_digest(*signature, key_, hash.finish()); !verified) {
    return std::unexpected("updater: " + verified.error());
  }
  if (const int error = error_of(::fsync(file.fd()))) {
    return std::unexpected(system_error("cannot sync " + file.path(), error));
  }
  // The permissions the program has now, and at least its owner may run it;
  // set-user-ID and the like are not carried over to a downloaded file.
  const mode_t mode = (installed.st_mode & 0777) | S_IRUSR | S_IXUSR;
  if (const int error = error_of(::fchmod(file.fd(), mode))) {
    return std::unexpected(system_error("cannot make " + file.path() + " executable", error));
  }
  if (const int error = file.close()) return std::unexpected(system_error("cannot close " + file.path(), error));
  if (const int error = error_of(::rename(file.path().c_str(), executable_.c_str()))) {
    return std::unexpected(system_error("cannot replace " + executable_, error));
  }
  file.keep();
  sync_directory(file.directory());
  return {};
}

void remove_leftover_downloads(const std::string& executable, fs::file_time_type started) {
  const fs::path program(executable);
  const std::string name = program.filename().string();
  std::error_code error;
  for (fs::directory_iterator entry(program.parent_path(), error), end; !error && entry != end; entry.increment(error)) {
    if (!is_download_name(entry->path().filename().string(), name)) continue;
    std::error_code ignored;
    if (entry->symlink_status(ignored).type() != fs::file_type::regular) continue;
    const auto written = entry->last_write_time(ignored);
    if (!ignored && written < started) fs::remove(entry->path(), ignored);
  }
}

void remove_leftover_downloads() {
  std::unique_ptr<char, decltype(&std::free)> executable(::realpath("/proc/self/exe", nullptr), &std::free);
  if (executable) remove_leftover_downloads(executable.get(), program_started);
}

}  // namespace qv::shell
