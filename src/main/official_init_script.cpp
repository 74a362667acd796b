#include "main/official_init_script.h"

#include "quorvel/settings.h"

namespace qv::web {
extern const std::string_view official_bridge_js;
}

namespace qv::app {

std::string official_origin() { return "https://" + std::string(settings::official_host); }

std::string official_init_script(std::string_view flow_script) {
  // The outer guard keeps the flow script out of frames and foreign pages as
  // well; the bridge carries its own guard for the shim alone.
  std::string script = "if(window.top===window && location.origin==='" + official_origin() + "'){\n";
  script.reserve(script.size() + web::official_bridge_js.size() + flow_script.size() + 3);
  script += web::official_bridge_js;
  script += '\n';
  script += flow_script;
  script += "\n}";
  return script;
}

}  // namespace qv::app
