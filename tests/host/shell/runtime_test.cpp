/*
 * Checks how the shell moves work between threads and the store that holds one value for each
 * type. Blocking tasks hand back a result or an error text, while workers just run what they are
 * given. The tests themselves run on the main thread, so a request to it from another thread is
 * served only while the test runs a GLib loop.
 */
#include "shell/runtime.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "shell/main_thread.h"
#include "shell/managed_state.h"

namespace qv::shell {
namespace {

using namespace std::chrono_literals;

TEST(BlockingPool, GivesTheResultOrTheTextOfAnEscapedException) {
  EXPECT_EQ(spawn_blocking([] { return 42; }).wait().value(), 42);
  auto failed = spawn_blocking([]() -> int { throw std::runtime_error("disk gone"); });
  const auto result = failed.wait();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("disk gone"), std::string::npos);
}

TEST(BlockingPool, NeverLetsALongTaskHoldUpAnother) {
  // Each task waits for the next one; a pool of fixed size would deadlock.
  std::promise<void> last;
  auto done = last.get_future().share();
  std::vector<BlockingTask<void>> tasks;
  for (int i = 0; i < 20; ++i) tasks.push_back(spawn_blocking([done] { done.wait(); }));
  // The twenty tasks before this one all block until it runs, so it must get a thread although
  // none of them has ended.
  auto releaser = spawn_blocking([&last] { last.set_value(); });
  EXPECT_TRUE(releaser.wait());
  for (auto& task : tasks) EXPECT_TRUE(task.wait());
}

TEST(Workers, RunTasksOffTheMainThreadAndSurviveAThrowingOne) {
  spawn([] { throw std::runtime_error("lost"); });
  std::promise<bool> on_main;
  spawn([&] { on_main.set_value(is_main_thread()); });
  EXPECT_FALSE(on_main.get_future().get());
}

TEST(RunOnMain, CarriesAWorkersRequestToTheMainLoopAndBack) {
  ASSERT_TRUE(is_main_thread());
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::atomic<bool> ran_on_main = false;
  int answer = 0;
  std::thread worker([&] {
    answer = run_on_main([&] {
      ran_on_main = is_main_thread();
      return 7;
    });
    // Posted once the answer is stored; quitting sooner would leave the worker waiting on a loop
    // that no longer runs.
    post_to_main([loop] { g_main_loop_quit(loop); });
  });
  g_main_loop_run(loop);
  // After the join the plain int can be read without a race.
  worker.join();
  g_main_loop_unref(loop);
  EXPECT_TRUE(ran_on_main);
  EXPECT_EQ(answer, 7);
  // On the main thread itself it runs at once, with no loop running.
  EXPECT_EQ(run_on_main([] { return 8; }), 8);
}

TEST(ManagedState, KeepsTheFirstValueOfEachType) {
  ManagedState state;
  EXPECT_EQ(state.get<int>(), nullptr);
  EXPECT_TRUE(state.manage<int>(1));
  EXPECT_FALSE(state.manage<int>(2));
  EXPECT_TRUE(state.manage<long>(3L));
  EXPECT_EQ(*state.get<int>(), 1);
  EXPECT_EQ(*state.get<long>(), 3L);
}

}  // namespace
}  // namespace qv::shell
