/*
 * Checks the replacement of a file by way of a sibling that is written first and then renamed over
 * the target. Every test has a new folder under /tmp, removed when it ends. The failure tests
 * cause real faults in opening, writing and renaming, then check which step is reported and that
 * the target is still what it was.
 */
#include "support/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace qv::support {
namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/qv-atomic-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    target_ = dir_ / "team.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }

  fs::path dir_;
  fs::path target_;
};

TEST_F(AtomicWrite, TemporaryFileIsTheSiblingWithJsonTmpExtension) {
  EXPECT_EQ(temporary_path_for("/a/team.json"), fs::path("/a/team.json.tmp"));
  EXPECT_EQ(temporary_path_for("/a/flow-updates.json"), fs::path("/a/flow-updates.json.tmp"));
  EXPECT_EQ(temporary_path_for("/a/itinerary-catalog.json"), fs::path("/a/itinerary-catalog.json.tmp"));
}

TEST_F(AtomicWrite, ReplacesTheFileWholeWithOwnerOnlyMode) {
  std::ofstream(target_) << "old";
  // A leftover temporary file with a wide mode must not pass that mode on.
  std::ofstream(temporary_path_for(target_)) << "leftover leftover leftover";
  ::chmod(temporary_path_for(target_).c_str(), 0666);

  ASSERT_TRUE(write_file_atomically(target_, "{}").has_value());
  EXPECT_EQ(read(target_), "{}");
  EXPECT_EQ(mode(target_), 0600u);
  EXPECT_FALSE(fs::exists(temporary_path_for(target_)));
}

TEST_F(AtomicWrite, OpenFailsWhenADirectoryStandsInTheTemporaryPath) {
  std::ofstream(target_) << "old";
  // A directory cannot be opened for writing even by root, so the outcome does not depend on who
  // runs the test.
  fs::create_directory(temporary_path_for(target_));
  const auto result = write_file_atomically(target_, "new");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), WriteFailure::open);
  EXPECT_EQ(read(target_), "old");
}

TEST_F(AtomicWrite, RenameFailsOverADirectoryAndLeavesTheTemporaryFile) {
  fs::create_directory(target_);
  std::ofstream(target_ / "keep") << "x";
  const auto result = write_file_atomically(target_, "new");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), WriteFailure::rename);
  // The content was complete before the rename was tried, and it stays there when the rename
  // fails.
  EXPECT_EQ(read(temporary_path_for(target_)), "new");
  EXPECT_TRUE(fs::is_directory(target_));
}

TEST_F(AtomicWrite, WriteFailsBeyondTheFileSizeLimit) {
  std::ofstream(target_) << "old";
  // A real short write: the process may not grow files past 4 bytes.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so the process may raise it again afterwards. With SIGXFSZ
  // ignored, writing past it gives an error and does not end the process; at most four of the ten
  // bytes fit.
  small.rlim_cur = 4;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const auto result = write_file_atomically(target_, "0123456789");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  // Checked once the old limit is back, because the small one holds for every file this process
  // writes.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), WriteFailure::write);
  EXPECT_EQ(read(target_), "old");
}

}  // namespace
}  // namespace qv::support
