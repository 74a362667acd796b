#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv::shell {

class AppHandle;
class Window;
struct WindowCore;

enum class WindowEventKind {
  close_requested,  // the user or the program asked the window to close
  destroyed,        // the window is gone
  focused,
  unfocused,
};

struct WindowEvent {
  WindowEventKind kind;
};

// A page load of a window's top-level document. At `started` the URL is still
// that of the page being left; from `committed` on it is the new page's.
struct PageLoad {
  enum class Stage { started, committed, finished } stage;
  std::string url;
};

// Given the URL of a navigation the window is about to make: true lets it go
// on, false cancels it if it is the top-level document's (the window stays on
// its page, and the request is never sent). WebKit does not say which frame
// navigates, so frames' navigations are asked too; a refused frame loads.
using NavigationFilter = std::function<bool(const std::string& url)>;

// Given the URL a page asked to open in a new window (by script or by a link or
// form aimed at one). The shell opens no window of its own for such requests,
// so denying is the one answer.
enum class NewWindowAnswer { deny };
using NewWindowHandler = std::function<NewWindowAnswer(const std::string& url)>;

using WindowEventHandler = std::function<void(const Window&, const WindowEvent&)>;
using PageLoadHook = std::function<void(const Window&, const PageLoad&)>;

// What a window is built from.
struct WindowSpec {
  std::string label;
  std::string url;  // the first page: an absolute URL, or a path among the assets
  std::string title;
  int width = 800;  // inner size, logical pixels
  int height = 600;
  // Runs in the top-level document only, at the start of every page load,
  // before the page's own scripts. A window with one keeps no pages in the
  // back/forward cache, so a page shown again runs it again too.
  std::optional<std::string> init_script;
  NavigationFilter navigation_filter;  // none: every navigation goes on
  NewWindowHandler new_window;         // none: requests are denied all the same
  // The window's own event handler, in place before the window is shown, so
  // that it hears even a window destroyed at once.
  WindowEventHandler event_handler = nullptr;
};

// A handle of a window; copies share it. Every operation may be called from
// any thread: off the main thread it is carried out there and waited for. A
// handle outlives its window; operations then fail with "window <label> is gone".
class Window {
 public:
  explicit Window(std::shared_ptr<WindowCore> core);

  const std::string& label() const;
  bool alive() const;
  // The URL of the page the web view shows (or is loading) now.
  std::expected<std::string, std::string> url() const;
  std::expected<void, std::string> navigate(const std::string& url) const;
  // A close request, as when the user closes the window; not a forced destroy.
  std::expected<void, std::string> close() const;
  // Keyboard focus, and the window brought forward.
  std::expected<void, std::string> focus() const;
  // Asks the page to run `script`; does not wait for it to run.
  std::expected<void, std::string> eval(const std::string& script) const;
  // Adds a handler for this window's events; it is dropped with the window.
  std::expected<void, std::string> on_event(WindowEventHandler handler) const;

  // The application the window belongs to.
  AppHandle app() const;

  bool operator==(const Window& other) const { return core_ == other.core_; }
  const std::shared_ptr<WindowCore>& core() const { return core_; }

 private:
  std::shared_ptr<WindowCore> core_;
};

}  // namespace qv::shell
