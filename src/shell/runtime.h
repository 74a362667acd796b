#pragma once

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
  // `threads` workers are started at once; a pool with `grow` set adds a thread
  // whenever a task arrives and every thread is busy, so a long blocking task
  // never keeps another one waiting.
  ThreadPool(unsigned threads, bool grow);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // Throws when the pool has to grow and no thread can be started; the task is
  // then not queued.
  void submit(std::function<void()> task);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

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
// blocking pool, which grows, and never a worker. When no thread can be started
// for the work, `then` gets that failure at once, on the calling thread.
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
