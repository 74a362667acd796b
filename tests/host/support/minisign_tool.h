#pragma once
// Test helpers around the minisign tool, which makes the signatures the tests
// verify: real signatures by a real signer, made at test time.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace qv::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a program with no input and its output dropped; its exit status, or -1.
inline int run_quietly(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A folder of its own under the system's temporary folder, removed at the end.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct MinisignKey {
  std::filesystem::path public_key;  // the public-key file
  std::filesystem::path secret_key;  // without a password
};

// The repository's test key for application updates.
inline MinisignKey test_app_update_key(const std::string& source_dir) {
  return {source_dir + "/tests/fixtures/keys/app-update.minisign.pub",
          source_dir + "/tests/fixtures/keys/app-update.minisign.key"};
}

// A new key pair in `folder`; empty paths when the tool failed.
inline MinisignKey generate_minisign_key(const std::filesystem::path& folder, std::string_view name) {
  MinisignKey key{folder / (std::string(name) + ".pub"), folder / (std::string(name) + ".key")};
  if (run_quietly({"minisign", "-G", "-W", "-f", "-p", key.public_key, "-s", key.secret_key}) != 0) return {};
  return key;
}

// The signature file's text for `file`, with this trusted comment (the tool's
// own when empty); empty when the tool failed.
inline std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file,
                                 const std::string& trusted_comment, bool legacy = false) {
  const auto signature = file.string() + ".minisig";
  std::vector<std::string> arguments = {"minisign", "-S", "-s", key.secret_key, "-m", file, "-x", signature};
  if (!trusted_comment.empty()) arguments.insert(arguments.end(), {"-t", trusted_comment});
  if (legacy) arguments.push_back("-l");
  if (run_quietly(arguments) != 0) return {};
  return read_file(signature);
}

}  // namespace qv::testing
