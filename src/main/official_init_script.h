#pragma once

#include <string>
#include <string_view>

namespace qv::app {

// The official origin: https on the official host, default port.
std::string official_origin();

// The one initialisation script of the official window: the shim inside its
// guards, then the run's flow script, all of it acting only in the top frame
// of the official origin.
std::string official_init_script(std::string_view flow_script);

}  // namespace qv::app
