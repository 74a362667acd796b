#include "shell/main_thread.h"

#include <glib.h>

#include <memory>
#include <thread>

#include "shell/gobject.h"

namespace qv::shell {

namespace {
// Static initialisation runs on the process's first thread, the one that goes
// on to run the event loop.
const std::thread::id main_thread_id = std::this_thread::get_id();
}  // namespace

bool is_main_thread() { return std::this_thread::get_id() == main_thread_id; }

// A source attached to the default context runs only where that context is
// iterated: the main loop. (Invoking on the context instead would run the work
// on the calling thread whenever no thread owns the context at that moment, as
// between the loop's end and the exit.) Once the loop has ended, nothing runs
// the work, and it goes with the process; it is never run elsewhere, nor let go
// on a worker, since what it holds belongs to the main thread.
void post_to_main(std::function<void()> work) {
  const SourcePtr source(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source.get(),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source.get(), g_main_context_default());
}

}  // namespace qv::shell
