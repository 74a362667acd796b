#include "shell/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace qv::shell {

struct ThreadPool::State : std::enable_shared_from_this<ThreadPool::State> {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> queue;
  unsigned threads = 0;
  unsigned idle = 0;
  unsigned most = 0;
  std::optional<std::chrono::milliseconds> keep_idle;  // none: threads are kept for good

  void start_thread() {
    // The thread keeps the state alive while it runs.
    std::thread([self = shared_from_this()] { self->run(); }).detach();
    ++threads;
  }

  // Waits for a task; false when the thread has been idle long enough to end.
  bool wait_for_task(std::unique_lock<std::mutex>& lock) {
    const auto has_task = [this] { return !queue.empty(); };
    if (!keep_idle) {
      ready.wait(lock, has_task);
      return true;
    }
    return ready.wait_for(lock, *keep_idle, has_task);
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle;
      const bool got_task = wait_for_task(lock);
      --idle;
      if (!got_task) {
        --threads;
        return;
      }
      auto task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A task reports its failures itself; an escaped exception is dropped
        // here so that the pool keeps its thread.
      }
      // What the task held goes before the thread waits again.
      task = nullptr;
      lock.lock();
    }
  }
};

ThreadPool::ThreadPool(unsigned threads) : state_(std::make_shared<State>()) {
  state_->most = std::max(threads, 1u);
  std::lock_guard lock(state_->mutex);
  for (unsigned i = 0; i < state_->most; ++i) state_->start_thread();
}

ThreadPool::ThreadPool(unsigned most, std::chrono::milliseconds keep_idle) : state_(std::make_shared<State>()) {
  state_->most = std::max(most, 1u);
  state_->keep_idle = keep_idle;
}

void ThreadPool::submit(std::function<void()> task) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(task));
  if (state_->idle < state_->queue.size() && state_->threads < state_->most) {
    try {
      state_->start_thread();
    } catch (...) {
      // A thread of the pool takes the task later; with none, it is not queued
      // after all: the caller learns of it, and it never runs behind its back.
      if (state_->threads == 0) {
        state_->queue.pop_back();
        throw;
      }
    }
  }
  state_->ready.notify_one();
}

namespace {

struct WorkerSetting {
  std::mutex mutex;
  unsigned count = 0;  // 0: one per CPU
  ThreadPool* pool = nullptr;
};

WorkerSetting& worker_setting() {
  static WorkerSetting* setting = new WorkerSetting;
  return *setting;
}

}  // namespace

bool set_worker_count(unsigned threads) {
  auto& setting = worker_setting();
  std::lock_guard lock(setting.mutex);
  if (setting.pool || threads == 0) return false;
  setting.count = threads;
  return true;
}

ThreadPool& workers() {
  auto& setting = worker_setting();
  std::lock_guard lock(setting.mutex);
  // Leaked on purpose: see the header.
  if (!setting.pool) {
    const unsigned count =
        setting.count != 0 ? setting.count : std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    setting.pool = new ThreadPool(count);
  }
  return *setting.pool;
}

ThreadPool& blocking_pool() {
  static ThreadPool* pool = new ThreadPool(blocking_pool_threads, blocking_pool_keep_idle);
  return *pool;
}

void spawn(std::function<void()> task) { workers().submit(std::move(task)); }

}  // namespace qv::shell
