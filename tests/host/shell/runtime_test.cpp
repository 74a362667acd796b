#include "shell/runtime.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "shell/main_thread.h"
#include "shell/managed_state.h"

namespace qv::shell {
namespace {

using namespace std::chrono_literals;

// The outcome of a task on the blocking pool, as its continuation gets it.
template <class F>
auto outcome_of(F work) {
  using Outcome = BlockingOutcome<std::invoke_result_t<F&>>;
  auto ended = std::make_shared<std::promise<Outcome>>();
  auto future = ended->get_future();
  spawn_blocking(std::move(work), [ended](Outcome outcome) { ended->set_value(std::move(outcome)); });
  return future;
}

TEST(BlockingPool, GivesTheResultOrTheTextOfAnEscapedException) {
  EXPECT_EQ(outcome_of([] { return 42; }).get().value(), 42);
  const auto result = outcome_of([]() -> int { throw std::runtime_error("disk gone"); }).get();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("disk gone"), std::string::npos);
}

TEST(BlockingPool, NeverLetsALongTaskHoldUpAnother) {
  // Each task waits for the last one; a pool that did not start a thread for
  // each, up to its bound, would deadlock.
  std::promise<void> last;
  auto done = last.get_future().share();
  std::vector<std::future<BlockingOutcome<void>>> tasks;
  for (unsigned i = 0; i + 1 < blocking_pool_threads; ++i) tasks.push_back(outcome_of([done] { done.wait(); }));
  auto releaser = outcome_of([&last] { last.set_value(); });
  EXPECT_TRUE(releaser.get());
  for (auto& task : tasks) EXPECT_TRUE(task.get());
}

std::size_t threads_in_process() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(BlockingPool, RunsAtMostItsBoundAtOnceAndLetsIdleThreadsGo) {
  outcome_of([] {}).get();  // the workers exist before the count is taken
  std::this_thread::sleep_for(blocking_pool_keep_idle * 3);
  const std::size_t before = threads_in_process();
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<unsigned> running = 0;
  std::atomic<unsigned> most_running = 0;
  std::vector<std::future<BlockingOutcome<void>>> tasks;
  for (unsigned i = 0; i < blocking_pool_threads * 3; ++i) {
    tasks.push_back(outcome_of([&, released] {
      const unsigned now = ++running;
      for (unsigned seen = most_running; now > seen && !most_running.compare_exchange_weak(seen, now);) {
      }
      released.wait();
      --running;
    }));
  }
  for (int i = 0; i < 500 && running < blocking_pool_threads; ++i) std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(running, blocking_pool_threads);
  EXPECT_LE(threads_in_process(), before + blocking_pool_threads);
  release.set_value();
  // Those beyond the bound waited in the queue, and ran all the same.
  for (auto& task : tasks) EXPECT_TRUE(task.get());
  EXPECT_EQ(most_running, blocking_pool_threads);
  bool back = false;
  for (int i = 0; i < 100 && !back; ++i) {
    std::this_thread::sleep_for(100ms);
    back = threads_in_process() <= before;
  }
  EXPECT_TRUE(back) << threads_in_process() << " threads, " << before << " before";
}

TEST(BlockingPool, ContinuesOnAWorkerWithAContinuationThatOnlyMoves) {
  auto ended = std::make_shared<std::promise<bool>>();
  auto on_main = ended->get_future();
  auto owned = std::make_unique<int>(5);
  spawn_blocking([] { return 1; }, [owned = std::move(owned), ended](BlockingOutcome<int> outcome) {
    ended->set_value(outcome && *owned == 5 && !is_main_thread());
  });
  EXPECT_TRUE(on_main.get());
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

// Work handed over while no loop runs (before the loop starts, or after it
// ended, as at exit) waits for the main loop: it never runs on the thread that
// handed it over, and a caller that waits for its result keeps waiting.
TEST(RunOnMain, WorkHandedOverWhileNoLoopRunsWaitsForTheMainLoop) {
  ASSERT_TRUE(is_main_thread());
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::atomic<int> posted_ran = 0;  // 1 on the main thread, 2 elsewhere
  std::thread poster([&] { post_to_main([&] { posted_ran = is_main_thread() ? 1 : 2; }); });
  poster.join();
  std::atomic<bool> answered = false;
  std::atomic<bool> waited_ran_on_main = false;
  std::thread waiter([&] {
    run_on_main([&] { waited_ran_on_main = is_main_thread(); });
    answered = true;
    post_to_main([loop] { g_main_loop_quit(loop); });
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(posted_ran, 0);
  EXPECT_FALSE(answered);
  // Should the quit be lost, the test ends all the same.
  const guint guard = g_timeout_add_seconds(5, [](gpointer l) {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_source_remove(guard);
  waiter.join();
  g_main_loop_unref(loop);
  EXPECT_EQ(posted_ran, 1);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(waited_ran_on_main);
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
