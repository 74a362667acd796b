// The whole update of a real application with a real window: a copy of an
// old build in an install folder of its own finds the new build on the fake
// download host, installs it over itself, closes its window and restarts into
// it in the same process; the new build then finds nothing newer and ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "host/support/minisign_tool.h"
#include "quorvel/settings.h"
#include "server/test_server.h"

namespace {

using namespace std::chrono_literals;
using qv::testing::read_file;
using qv::testing::TemporaryFolder;
namespace fs = std::filesystem;

const std::string pki = QV_TEST_PKI_DIR;

struct ProgramRun {
  std::string output;
  int status = -1;  // the exit status; -1 when it did not end by itself in time
};

// Runs a program with its standard output read until it ends or time is up.
// A GLib critical warning in it ends it: none is expected.
ProgramRun run_program(const std::vector<std::string>& arguments, std::chrono::seconds limit) {
  std::vector<char*> env;
  for (char** variable = environ; *variable; ++variable) {
    if (!std::string_view(*variable).starts_with("G_DEBUG=")) env.push_back(*variable);
  }
  std::string fatal_criticals = "G_DEBUG=fatal-criticals";
  env.push_back(fatal_criticals.data());
  env.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ProgramRun run;
  if (spawned != 0) {
    ::close(out[0]);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    char chunk[4096];
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    run.output.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && std::chrono::steady_clock::now() < deadline) run.status = WEXITSTATUS(status);
  return run;
}

TEST(AppRestart, InstallsTheNewBuildOverItselfAndRestartsIntoIt) {
  qv::testing::TestServer server({QV_SOURCE_DIR, pki + "/localhost.pem", pki + "/localhost.key"});
  ASSERT_TRUE(server.running()) << server.error();
  TemporaryFolder install;
  TemporaryFolder staging;
  const fs::path program = install / "velstane";
  fs::copy_file(QV_RESTART_PROBE_OLD, program);
  const fs::path new_build = staging / "velstane-2.0.0";
  fs::copy_file(QV_RESTART_PROBE_NEW, new_build);
  const std::string signature = qv::testing::minisign_sign(qv::testing::test_app_update_key(QV_SOURCE_DIR),
                                                           new_build, "version:2.0.0 file:velstane");
  ASSERT_FALSE(signature.empty());
  const nlohmann::json feed = {{"version", "2.0.0"},
                               {"notes", "The new build"},
                               {"url", server.url("/velstane/downloads/velstane-2.0.0")},
                               {"signature", signature}};
  ASSERT_TRUE(server.route("/velstane/downloads/velstane-2.0.0", {{"body", {{"file", new_build.string()}}}}));
  ASSERT_TRUE(server.route("/feed/linux.json", {{"body", feed.dump()}}));

  const ProgramRun run = run_program(
      {program.string(), server.url("/feed/{{target}}.json"), std::string(qv::settings::app_update_pubkey)}, 90s);

  ASSERT_EQ(run.status, 0) << run.output;
  const std::regex expected(
      "started 1\\.0\\.0 pid ([0-9]+) descriptors [0-9]+\n"
      "installing 2\\.0\\.0\n"
      "window main destroyed\n"
      // The same process, now the new build, with nothing of the old one left open.
      "started 2\\.0\\.0 pid \\1 descriptors 3\n"
      "no update\n"
      "window main destroyed\n");
  EXPECT_TRUE(std::regex_match(run.output, expected)) << run.output;
  EXPECT_EQ(read_file(program), read_file(new_build));
  EXPECT_TRUE((fs::status(program).permissions() & fs::perms::owner_exec) != fs::perms::none);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(install.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"velstane"});
  // One download, and the feed asked once by each build.
  std::vector<std::string> paths;
  for (const auto& request : server.requests()) paths.push_back(request["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{"/feed/linux.json", "/velstane/downloads/velstane-2.0.0",
                                             "/feed/linux.json"}));
}

}  // namespace
