#pragma once
// The programmable HTTPS test server (cli.js beside this file) for C++ tests: a
// child process spoken to by JSON lines, stopped when the object goes away.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

extern char** environ;

namespace qv::testing {

class TestServer {
 public:
  struct Options {
    std::string source_dir;  // the repository (for tests/server/cli.js)
    std::string cert;        // PEM files of the server's certificate and key
    std::string key;
    int port = 0;  // 0: any free port; 443 only in a network namespace of its own
  };

  explicit TestServer(const Options& options) { error_ = start(options); }

  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  ~TestServer() {
    if (to_ >= 0) ::close(to_);  // closing stdin asks the server to stop
    if (from_ >= 0) ::close(from_);
    if (pid_ <= 0) return;
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  bool running() const { return port_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string url(std::string_view path) const {
    return "https://localhost:" + std::to_string(port_) + std::string(path);
  }

  // One command, one answer line ("ok", "error …" or JSON); empty when the server is gone.
  std::string command(const nlohmann::json& command) {
    std::string line = command.dump() + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t n = ::write(to_, rest.data(), rest.size());
      if (n <= 0) return {};
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return read_line(std::chrono::seconds(10)).value_or("");
  }

  bool route(std::string_view path, const nlohmann::json& spec) {
    return command({{"route", path}, {"spec", spec}}) == "ok";
  }
  bool clear_routes() { return command({{"clearRoutes", true}}) == "ok"; }
  bool clear_requests() { return command({{"clearRequests", true}}) == "ok"; }

  // The request log: [{"method", "path", "headers", "body"}, …]; null when it could not be had.
  nlohmann::json requests() {
    return nlohmann::json::parse(command({{"requests", true}}), nullptr, false);
  }

 private:
  // Starts cli.js and waits for its "listening" line; answers the failure, if any.
  std::string start(const Options& options) {
    // A server that died must fail the test, not kill it when we write to it.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return std::string("pipe failed");
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return std::string("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string cli = options.source_dir + "/tests/server/cli.js";
    const std::string port = std::to_string(options.port);
    const char* argv[] = {"node", cli.c_str(), "--port", port.c_str(), "--cert", options.cert.c_str(),
                          "--key", options.key.c_str(), nullptr};
    const int spawned = ::posix_spawnp(&pid_, "node", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (spawned != 0) {
      pid_ = -1;
      return std::string("node could not be started");
    }
    const auto line = read_line(std::chrono::seconds(15));
    if (!line || !line->starts_with("listening ")) return std::string("the server did not start");
    port_ = std::stoi(line->substr(10));
    return {};
  }

  std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  int port_ = 0;
  std::string buffered_;
  std::string error_;
};

}  // namespace qv::testing
