#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace qv::support {

struct FolderLockError {
  bool held = false;  // another holder has the folder; otherwise the lock could not be taken at all
  std::string message;
};

// An exclusive lock on a folder, held while the value lives. It is the kernel's
// lock on the folder itself: it goes with its process however that ends, and
// leaves no file behind in the folder.
class FolderLock {
 public:
  // Never waits: a folder that another holder (this process or another) has
  // locked fails at once, with `held` set.
  static std::expected<FolderLock, FolderLockError> take(const std::filesystem::path& folder);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace qv::support
