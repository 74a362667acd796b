#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <future>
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

// Runs `task` on a worker. Exceptions never leave a task.
void spawn(std::function<void()> task);

// The handle of a task on the blocking pool.
template <class T>
class BlockingTask {
 public:
  explicit BlockingTask(std::future<T> result) : result_(std::move(result)) {}
  // Waits for the task. A task that ended by an exception gives its text.
  std::expected<T, std::string> wait() {
    try {
      if constexpr (std::is_void_v<T>) {
        result_.get();
        return {};
      } else {
        return result_.get();
      }
    } catch (const std::exception& e) {
      return std::unexpected(std::string("blocking task failed: ") + e.what());
    } catch (...) {
      return std::unexpected(std::string("blocking task failed"));
    }
  }

 private:
  std::future<T> result_;
};

template <class F>
auto spawn_blocking(F&& work) -> BlockingTask<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
  BlockingTask<R> handle(task->get_future());
  blocking_pool().submit([task] { (*task)(); });
  return handle;
}

}  // namespace qv::shell
