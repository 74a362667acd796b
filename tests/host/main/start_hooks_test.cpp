/*
 * Checks that invoke_handler leaves near misses of the name "helper" alone, and that the
 * application reports a failed start through its exit status and error output. The first test runs
 * in process on calls built by hand. The second uses run_app, which spawns QV_APP_BINARY with a
 * given environment, reads its standard error to the end and then collects its status.
 */
#include "main/start_hooks.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_core.h"

extern char** environ;

namespace qv::app {
namespace {

TEST(InvokeHandler, LeavesEveryNameButHelperUnhandledAndTheCallUntouched) {
  using namespace std::string_literals;
  // The s suffix keeps embedded zeros: "helper\0"s has seven characters, and would pass for
  // "helper" if it were compared as a C string.
  for (const std::string& name :
       std::vector{"Helper"s, "HELPER"s, "helpe"s, "helperr"s, "helper "s, " helper"s, ""s, "help\0er"s, "helper\0"s}) {
    shell::InvokeCall call{name, support::Json::object(), shell::Window(std::make_shared<shell::WindowCore>()),
                           shell::AppHandle(nullptr), shell::InvokeReply(nullptr), ""};
    call.args["request"] = {{"method", "get"}};
    EXPECT_FALSE(invoke_handler(call)) << name.size();
    EXPECT_EQ(call.command, name);
    EXPECT_EQ(call.args.size(), 1u);
  }
}

struct Exit {
  // Stays -1 when the pipe or the spawn fails, and is -1 again when a signal ends the child.
  int status = -1;
  std::string error_output;
};

// Starts the application with `env` and gathers how it ended. A sanitizer
// build's settings go along, so that its known third-party leaks stay
// suppressed in the child too.
Exit run_app(std::vector<std::string> env) {
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> envp;
  // These pointers reach into the strings of env, so env must not change between here and the
  // spawn.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(QV_APP_BINARY), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, QV_APP_BINARY, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  Exit exit;
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return exit;
  }
  std::array<char, 4096> buffer{};
  // Reading comes before waitpid, because a child that fills the pipe blocks until someone reads,
  // and both sides would then wait for ever.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer.data(), buffer.size())) > 0;) exit.error_output.append(buffer.data(), n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exit;
}

TEST(StartUp, EndsWithStatus101AndAMessageWhenTheApplicationCannotBeBuilt) {
  // No display to open.
  const auto exit = run_app({"HOME=/nonexistent", "PATH=/usr/bin:/bin"});
  EXPECT_EQ(exit.status, 101);
  EXPECT_NE(exit.error_output.find("Unable to start quorvel velstane"), std::string::npos) << exit.error_output;
}

}  // namespace
}  // namespace qv::app
