#pragma once

#include <string_view>

#include "main/helper_call.h"

namespace qv::app {

// The team editor's page among the embedded assets.
inline constexpr std::string_view members_page_path = "pages/members.html";

inline constexpr std::string_view official_window_title = "官方申請網站 · quorvel | velstane";
inline constexpr std::string_view members_window_title = "隊伍資料 · quorvel | velstane";

// The one official window is tab 1, for the official window to tell whether a
// run belongs to it.
HelperAnswer current_tab(const HelperCall& call, support::Json request);
// Reserves a run, checks for a newer flow, and fixes the script the run's
// official window will get. Opens no window. Answers once the check has ended.
void create_run(const HelperCall& call, support::Json request, HelperReply reply);
// Opens the official window on an official page, or moves the open one there.
HelperAnswer navigate_official(const HelperCall& call, support::Json request);
// Asks the official window to close, as the user would; none is no error.
HelperAnswer close_official(const HelperCall& call, support::Json request);
// Reloads the official window's page; none is no error.
HelperAnswer reload_official(const HelperCall& call, support::Json request);
// Opens the team editor, or brings the open one forward.
HelperAnswer open_members(const HelperCall& call, support::Json request);
// Opens one of the maker's product pages in the user's browser.
HelperAnswer open_external(const HelperCall& call, support::Json request);

}  // namespace qv::app
