#pragma once

#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace qv::shell {

// A pool of threads that run queued tasks in the order they came.
class ThreadPool {
 public:
  // `threads` threads, started at once and kept for good.
  explicit ThreadPool(unsigned threads);
  // Starts a thread whenever a task arrives and every thread is busy, up to
  // `most`; beyond that, tasks wait in the queue for a thread to be free. A
  // thread left idle for `keep_idle` ends.
  ThreadPool(unsigned most, std::chrono::milliseconds keep_idle);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // Throws when the task needs a thread, none can be started and the pool has
  // none to run it later; the task is then not queued.
  void submit(std::function<void()> task);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The most threads the blocking pool runs at once, and how long one of them
// stays without work before it ends.
inline constexpr unsigned blocking_pool_threads = 32;
inline constexpr std::chrono::milliseconds blocking_pool_keep_idle{1000};

// The async runtime: worker threads for command calls, and a separate pool for
// blocking work (file and network operations that hold a store's lock). Made on
// first use and kept until the process ends: its threads are never joined, so
// a task still waiting for the main thread cannot hold up the exit.
ThreadPool& workers();
ThreadPool& blocking_pool();

// The number of workers, one per CPU between 2 and 8 unless set here before the
// runtime's first use (tests take the smallest pool, as on a small machine).
// False once the workers exist: their number no longer changes.
bool set_worker_count(unsigned threads);

// Runs `task` on a worker. Exceptions never leave a task.
void spawn(std::function<void()> task);

// What a task on the blocking pool ended with: its result, or the text of an
// exception that ended it.
template <class T>
using BlockingOutcome = std::expected<T, std::string>;

namespace detail {

template <class F>
auto run_catching(F& work) -> BlockingOutcome<std::invoke_result_t<F&>> {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      work();
      return {};
    } else {
      return work();
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string("blocking task failed: ") + e.what());
  } catch (...) {
    return std::unexpected(std::string("blocking task failed"));
  }
}

}  // namespace detail

// Runs `work` on the blocking pool, then `then` with its outcome on a worker.
// Nothing waits for the work meanwhile: a slow download holds a thread of the
// blocking pool, never a worker. Work beyond the pool's bound waits for a
// thread, so a piece of work must never wait for a later one. When no thread
// can be started for the work, `then` gets that failure at once, on the calling
// thread.
// Either may be move-only.
template <class F, class C>
void spawn_blocking(F work, C then) {
  using R = std::invoke_result_t<F&>;
  struct Job {
    F work;
    C then;
  };
  auto job = std::make_shared<Job>(Job{std::move(work), std::move(then)});
  try {
    blocking_pool().submit([job] {
      auto outcome = std::make_shared<BlockingOutcome<R>>(detail::run_catching(job->work));
      spawn([job, outcome] { job->then(std::move(*outcome)); });
    });
  } catch (const std::exception& e) {
    job->then(BlockingOutcome<R>(std::unexpected(std::string("blocking task not started: ") + e.what())));
  }
}

}  // namespace qv::shell
