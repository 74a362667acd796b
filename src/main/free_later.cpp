#include "main/free_later.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qv::app {

using support::Json;

namespace {

// Values waiting beyond this many are freed by their caller.
constexpr std::size_t max_waiting = 4;

// A string shorter than this is freed at once.
constexpr std::size_t small_string = 4096;

struct Freer {
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<Json> waiting;
  bool started = false;

  void run() {
    std::vector<Json> batch;
    for (;;) {
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return !waiting.empty(); });
        batch.swap(waiting);
      }
      batch.clear();
    }
  }
};

Freer& freer() {
  // Leaked on purpose: its thread never ends, and may still be freeing while
  // the process exits.
  static Freer* const instance = new Freer;
  return *instance;
}

bool worth_handing_over(const Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().size() >= small_string;
  return value.is_structured() && !value.empty();
}

}  // namespace

void free_later(Json value) {
  if (!worth_handing_over(value)) return;
  Freer& f = freer();
  {
    std::lock_guard lock(f.mutex);
    if (f.waiting.size() < max_waiting) {
      if (!f.started) {
        try {
          std::thread([&f] { f.run(); }).detach();
          f.started = true;
        } catch (const std::system_error&) {
          return;  // no thread to be had: freed here after all
        }
      }
      f.waiting.push_back(std::move(value));
      f.ready.notify_one();
      return;
    }
  }
  // Too much is waiting: the value is freed here, on the caller's thread.
}

}  // namespace qv::app
