#pragma once

#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace qv::shell {

// GTK and WebKit are used from the main thread only. Other threads hand their
// window work over with these and, where they need the result, wait for it.

// True on the thread that runs (or will run) the event loop.
bool is_main_thread();

// Queues `work` on the main loop; it runs there on a later iteration, and
// never on another thread. Work queued once the loop has ended never runs.
void post_to_main(std::function<void()> work);

// Runs `work` on the main thread and gives its result. On the main thread
// itself it runs at once, so a handler there never waits for itself. Another
// thread waits for the main loop to run it; after the loop's end, for good.
template <class F>
auto run_on_main(F&& work) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (is_main_thread()) return work();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
  auto result = task->get_future();
  post_to_main([task] { (*task)(); });
  return result.get();
}

}  // namespace qv::shell
