#include "shell/main_thread.h"

#include <glib.h>

#include <memory>
#include <thread>

namespace qv::shell {

namespace {
// Static initialisation runs on the process's first thread, the one that goes
// on to run the event loop.
const std::thread::id main_thread_id = std::this_thread::get_id();
}  // namespace

bool is_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void post_to_main(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace qv::shell
