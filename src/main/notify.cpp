/*
 * Runs the change script in whichever of the two local windows are open, ignoring what eval
 * reports.
 */
#include "main/notify.h"

#include <string>

#include "main/app_context.h"

namespace qv::app {

void notify_data_changed(const shell::AppHandle& app) {
  static const std::string script(data_changed_script);
  for (const auto label : {main_window_label, members_window_label}) {
    if (auto window = app.get_window(label)) (void)window->eval(script);
  }
}

}  // namespace qv::app
