#pragma once

#include "shell/invoke.h"
#include "support/url.h"

namespace qv::app {

// Who a helper call comes from, by its window's label and current page.
enum class CallerKind { untrusted, local, official };

CallerKind caller_kind(std::string_view label, std::string_view page_url);

// The body of the helper command, on a worker thread. It answers the page
// through the call's reply.
void run_helper_command(shell::InvokeCall call);

}  // namespace qv::app
