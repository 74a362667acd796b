// team.json under kill -9: a process saving a party of 1,000,000 bytes over
// and over is killed at random moments; every time, team.json holds the last
// save that answered or the one that was under way, whole, and the next start
// reads it.
#include "team_durability.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "update_testing.h"

extern char** environ;

namespace qv::app {
namespace {

struct KilledRun {
  std::optional<std::uint64_t> last_answered;  // the last save the child reported
  bool killed = false;                         // it ended by the kill, not by itself
};

// Starts the child on `data_home`, kills it `delay` after its first save
// answered (or after its start, with `during_start`), and gathers what it said.
KilledRun run_and_kill(const std::string& data_home, std::chrono::microseconds delay, bool during_start) {
  KilledRun run;
  int out[2];
  if (::pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(QV_TEAM_SAVE_CHILD), const_cast<char*>(data_home.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, QV_TEAM_SAVE_CHILD, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return run;
  }
  std::string said;
  char buffer[4096];
  while (!during_start && said.find('\n') == std::string::npos) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  // Each line is one save that answered; a line cut short by the kill is not.
  const std::size_t end = said.rfind('\n');
  if (end != std::string::npos) {
    const std::size_t start = said.rfind('\n', end - 1);
    run.last_answered = std::stoull(said.substr(start == std::string::npos ? 0 : start + 1, end));
  }
  return run;
}

TEST(TeamFileDurability, AKillDuringRepeatedMillionByteSavesLeavesTheOldOrTheNewTextWhole) {
  update_testing::TempFolder scratch;
  std::filesystem::create_directories(scratch / "Tarnwick");
  const auto team = scratch / "Tarnwick" / "team.json";
  update_testing::write_file(team, durability::team_text(0));

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  // A save takes a few milliseconds here, so a kill within 20 ms of the first
  // one lands anywhere in the next few: in the writing, the flush or the
  // rename. Every tenth kill comes during the start instead, while team.json
  // is read.
  std::uniform_int_distribution<int> delay_us(0, 20'000);
  std::uniform_int_distribution<int> start_delay_us(0, 100'000);
  constexpr int kills = 150;
  int survived = 0;
  std::uint64_t last = 0;
  std::uint64_t saves = 0;
  for (int round = 0; round < kills; ++round) {
    const bool during_start = round % 10 == 9;
    const auto delay = std::chrono::microseconds(during_start ? start_delay_us(random) : delay_us(random));
    const KilledRun run = run_and_kill(scratch.path().string(), delay, during_start);
    ASSERT_TRUE(run.killed) << "the child ended by itself in round " << round << " (seed " << seed << ")";
    const std::uint64_t answered = run.last_answered.value_or(last);
    const auto saved = durability::saved_number(update_testing::read_file(team));
    ASSERT_TRUE(saved) << "team.json is not one whole saved text after kill " << round + 1 << " (seed " << seed << ")";
    ASSERT_TRUE(*saved == answered || *saved == answered + 1)
        << "team.json holds save " << *saved << " after save " << answered << " answered (seed " << seed << ")";
    saves += *saved - last;
    last = *saved;
    ++survived;
  }
  std::printf("team.json survived %d of %d kills over %llu saves of 1,000,000 bytes (seed %u)\n", survived, kills,
              static_cast<unsigned long long>(saves), seed);
  RecordProperty("kills_survived", survived);
  EXPECT_GT(saves, 0u);
}

}  // namespace
}  // namespace qv::app
