#pragma once

#include <string_view>

namespace qv::shell {

// The page API `shellPageApi.invokeBridge(command, args)` is two scripts, both
// run in the top frame at the start of every document:
//  - `page_api_main_world` defines the global in the page's own world and hands
//    each call on as a DOM event;
//  - `page_api_bridge_world` runs in a script world of its own, the only world
//    that can reach the message handler. Frames get neither script, so no frame
//    can post a call; the page's own scripts reach the handler only through the
//    relay.
inline constexpr std::string_view page_api_world = "qv-shell-bridge";
inline constexpr std::string_view page_api_handler = "qvInvoke";

extern const std::string_view page_api_main_world;
extern const std::string_view page_api_bridge_world;

}  // namespace qv::shell
