#pragma once
// The UI-process half of cancelling a refused top-level navigation before its
// request leaves. WebKit's navigation decision says nothing of the frame that
// navigates, so the window's filter is asked there for every navigation, and
// each refusal is handed to the web-process module (web_process/), which tells
// the top-level document's request from a frame's where the request is made.
#include <webkit/webkit.h>

namespace qv::shell {

struct AppCore;

// Points the context at the web-process module and hands each new web process
// the recent refusals. Without the module a refused request still goes out, and
// the shell stops the load at its response, as the only means left.
void install_navigation_guard(AppCore& core);

// Tells the web processes that `view`'s filter refused `uri`; WebKit may then
// go on with the navigation: a frame loads, the top-level document does not.
void refuse_navigation(AppCore& core, WebKitWebView* view, const char* uri);

// True for the load failure of a request the module stopped: no error page.
bool is_refused_navigation_failure(const char* failing_uri);

}  // namespace qv::shell
