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
  if (state_->grow && state_->idle < state_->queue.size()) state_->start_thread();
  state_->ready.notify_one();
}

ThreadPool& workers() {
  // Leaked on purpose: see the header.
  static ThreadPool* pool = new ThreadPool(std::clamp(std::thread::hardware_concurrency(), 2u, 8u), false);
  return *pool;
}

ThreadPool& blocking_pool() {
  static ThreadPool* pool = new ThreadPool(0, true);
  return *pool;
}

void spawn(std::function<void()> task) { workers().submit(std::move(task)); }

}  // namespace qv::shell
