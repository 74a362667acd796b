#pragma once
// The texts that the shell (navigation_guard.cpp) and its web-process module
// (web_process/navigation_guard.cpp) speak to each other in.

namespace qv::shell::navigation_messages {

// Host to a window's page: a refusal for this page's own navigation (the URL).
inline constexpr const char* refused = "navigation-refused";
// Host to every web process: the same refusal, for a page made elsewhere to
// carry the navigation on (the URL).
inline constexpr const char* refused_elsewhere = "navigation-refused-elsewhere";
// Host to a window's page, before its first load: the page is the window's own.
inline constexpr const char* window_page = "window-page";
// A page to its window: the top-level document is about to navigate (the URL).
inline constexpr const char* top_level_navigation = "top-level-navigation";
// How long a refusal told to every process waits for the page made to carry
// its navigation on: such a page is made at once, in a process that may have
// to be launched first.
inline constexpr int carried_for_seconds = 30;
// What a stopped request is sent to instead: a URL of no known scheme, which
// fails before anything is sent.
inline constexpr const char* dead_end_uri = "velstane-refused-navigation:";

}  // namespace qv::shell::navigation_messages
