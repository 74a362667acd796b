#pragma once
// The UI-process half of refusing a top-level navigation before it loads.
// WebKit's navigation decision says nothing of the frame that navigates, so the
// window's filter is asked there for every navigation, and the web-process
// module (web_process/) supplies what the decision lacks:
//
// - The top-level document announces each navigation it is about to start,
//   just before the engine asks for the decision (`take_announced_navigation`).
//   A refused one is ignored there: the engine never starts loading it, so the
//   document, its frames and any navigation after it are left as they were.
// - Any other refusal (a redirect, a navigation another site's frame started,
//   a frame's own navigation) goes to the module (`refuse_navigation`), which
//   stops the top-level document's request before it is sent and lets a
//   frame's go on.
//
// A refusal belongs to the window that made it, and to the navigation it was
// made for: other windows and windows built later never see it. The one page
// that may take it besides the window's own is one that no window owns, made
// moments later in another web process to carry a navigation on (the module
// cannot tell whose navigation it carries), and only for its first load.
#include <webkit/webkit.h>

#include <chrono>
#include <deque>
#include <string>

#include "shell/gobject.h"

namespace qv::shell {

struct AppCore;
struct WindowCore;

// The application's share of the guard: its handler on the process-wide web
// context, which goes with it, and the refusals of the last moments, which a web
// process launched to carry a refused navigation on needs.
struct NavigationGuard {
  struct Refusal {
    std::string uri;
    std::chrono::steady_clock::time_point at;
  };

  std::deque<Refusal> recent;
  // Last, so that it goes first: the context is the process's default one and
  // outlives every application built on it; the handler must not.
  SignalConnection initialize_handler;
};

// Points the context at the web-process module and hands each new web process
// the refusals of the last moments. Without the module a refused request still
// goes out, and the shell stops the load at its response, as the only means left.
void install_navigation_guard(AppCore& core);

// Settings of a window that has a navigation filter: the top-level document's
// navigations are announced, and a link click opens no connection ahead of the
// navigation (the filter may refuse it).
void guard_window_settings(WebKitSettings* settings);

// Tells the module that `view`'s page is the window's own, before it loads.
void mark_window_page(WebKitWebView* view);

// Handles the module's messages to a window's view; true when it was one.
bool take_module_message(WindowCore& window, WebKitUserMessage* message);

// Whether the navigation decision for `uri` is the top-level document's own,
// announced just before; the announcement is used up either way.
bool take_announced_navigation(WindowCore& window, const char* uri);

// Tells the web processes that `view`'s filter refused `uri`, for a navigation
// WebKit goes on with: a frame loads, the top-level document does not.
void refuse_navigation(AppCore& core, WebKitWebView* view, const char* uri);

// True for the load failure of a request the module stopped: no error page.
bool is_refused_navigation_failure(const char* failing_uri);

}  // namespace qv::shell
