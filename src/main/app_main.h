#pragma once

namespace qv::app {

struct StartOptions {
  bool automation = false;  // test builds only: let a WebDriver session drive the windows
};

// Builds the shell, registers the hooks in their order, builds the context on
// a thread of its own, builds the application and runs its event loop. Returns
// the loop's exit status; start-up failures end the process with status 101.
int app_main(const StartOptions& options);

}  // namespace qv::app
