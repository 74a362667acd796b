/*
 * Checks that a folder lock shuts out a second taker in the same process and in another one,
 * leaves no file in the folder, and can be taken again once released. Each test works in a new
 * temporary folder, and a forked child reports through its exit status what another process would
 * get.
 */
#include "support/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace qv::support {
namespace {

namespace fs = std::filesystem;

class FolderLocking : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-lock-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Whether another process can take the lock now (0: taken, 1: held, 2: other failure).
  int take_in_child() const {
    const pid_t child = ::fork();
    if (child == 0) {
      auto lock = FolderLock::take(dir_);
      ::_exit(lock ? 0 : lock.error().held ? 1 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // -1 stands for a child ended by a signal and matches none of the expected answers.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
};

TEST_F(FolderLocking, OneHolderAtATimeInAnyProcessAndNoFileInTheFolder) {
  std::optional<FolderLock> first;
  {
    auto lock = FolderLock::take(dir_);
    ASSERT_TRUE(lock) << lock.error().message;
    // Moved out of the block, so that `first` alone decides how long the lock is held.
    first.emplace(std::move(*lock));
  }
  const auto again = FolderLock::take(dir_);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().held);
  EXPECT_NE(again.error().message.find(dir_.string()), std::string::npos) << again.error().message;
  EXPECT_EQ(take_in_child(), 1);
  EXPECT_TRUE(fs::is_empty(dir_));

  first.reset();
  EXPECT_EQ(take_in_child(), 0);
  EXPECT_TRUE(FolderLock::take(dir_));
}

TEST_F(FolderLocking, AFolderThatIsNotThereIsAFailureButNotAHolder) {
  const auto lock = FolderLock::take(dir_ / "missing");
  ASSERT_FALSE(lock);
  EXPECT_FALSE(lock.error().held);
}

}  // namespace
}  // namespace qv::support
