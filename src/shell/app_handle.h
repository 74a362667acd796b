#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/managed_state.h"
#include "shell/window.h"

namespace qv::shell {

struct AppCore;
struct Context;
class UpdaterPlugin;

// The application handle: copies share one application. Usable from any
// thread; window work is carried out on the main thread and waited for.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core);

  // The window with this label, if there is one (at most one per label).
  std::optional<Window> get_window(std::string_view label) const;
  // Every window, in the order they were built: a copy, so closing windows
  // while walking it is safe.
  std::vector<Window> windows() const;
  // Builds and shows a window. Fails when the label is taken.
  std::expected<Window, std::string> build_window(WindowSpec spec) const;

  // Managed state, looked up by type.
  template <class T, class... Args>
  bool manage(Args&&... args) const {
    return state_store().manage<T>(std::forward<Args>(args)...);
  }
  template <class T>
  T* state() const {
    return state_store().get<T>();
  }

  const Context& context() const;
  const UpdaterPlugin& updater() const;
  // Ends the event loop; the process then ends with `status`.
  void exit(int status) const;
  // Destroys every window and ends the event loop, then starts the executable
  // again in place of this process (same process, path and arguments): after
  // an update has replaced the file, the new version runs. When it returns the
  // windows are gone, so no page sees what the caller does next; it should do
  // nothing more that matters, since the process image is replaced soon after.
  void restart() const;

  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  ManagedState& state_store() const;
  std::shared_ptr<AppCore> core_;
};

}  // namespace qv::shell
