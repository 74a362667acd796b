/*
 * Replaces a file's content by way of a temporary sibling, so the target's name leads to either
 * the old bytes or the new ones. Open, mode, write, sync and rename run in that order, and the
 * first to fail ends the save with its own code.
 */
#include "support/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qv::support {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    // A failed open leaves -1 here, which must not be closed.
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // Interrupted before any byte was taken, so the same view is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // A write may be short: after 4096 of 10000 bytes, the loop goes on with the other 5904.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  std::filesystem::path temporary = target;
  temporary.replace_extension("json.tmp");
  return temporary;
}

std::expected<void, WriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                        std::string_view bytes) {
  const std::filesystem::path temporary = temporary_path_for(target);
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  // A leftover temporary file keeps the mode it had; owner-only it must be.
  if (file.get() < 0 || ::fchmod(file.get(), 0600) != 0) return std::unexpected(WriteFailure::open);
  if (!write_all(file.get(), bytes)) return std::unexpected(WriteFailure::write);
  // Must come before the rename, or a crash could leave the target's name on data that never
  // reached the disk.
  if (::fsync(file.get()) != 0) return std::unexpected(WriteFailure::sync);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(WriteFailure::rename);
  return {};
}

}  // namespace qv::support
