#include "shell/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace qv::shell {

struct ThreadPool::State : std::enable_shared_from_this<ThreadPool::State> {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> queue;
  unsigned threads = 0;
  unsigned idle = 0;
  bool grow = false;

  void start_thread() {
    ++threads;
    // The thread keeps the state alive: it never ends.
    std::thread([self = shared_from_this()] { self->run(); }).detach();
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle;
      ready.wait(lock, [this] { return !queue.empty(); });
      --idle;
      auto task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A task reports its failures itself; an escaped exception is dropped
        // here so that the pool keeps its thread.
      }
      lock.lock();
    }
  }
};

ThreadPool::ThreadPool(unsigned threads, bool grow) : state_(std::make_shared<State>()) {
  state_->grow = grow;
  if (threads == 0 && !grow) threads = 1;
  std::lock_guard lock(state_->mutex);
  for (unsigned i = 0; i < threads; ++i) state_->start_thread();
}

void ThreadPool::submit(std::function<void()> task) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(task));
  if (state_->grow && state_->idle < state_->queue.size()) {
    try {
      state_->start_thread();
    } catch (...) {
      // Not queued after all: the caller learns of it, and the task never runs
      // behind its back.
      --state_->threads;
      state_->queue.pop_back();
      throw;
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
    setting.pool = new ThreadPool(count, false);
  }
  return *setting.pool;
}

ThreadPool& blocking_pool() {
  static ThreadPool* pool = new ThreadPool(0, true);
  return *pool;
}

void spawn(std::function<void()> task) { workers().submit(std::move(task)); }

}  // namespace qv::shell
