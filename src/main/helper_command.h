#pragma once

#include <string_view>

#include "main/helper_call.h"
#include "shell/invoke.h"

namespace qv::app {

// "main" and "members" are local on the application's own pages (the
// local-page scheme on "localhost", or http on the local-page http host);
// "official" is official on the official site. Anything else is untrusted.
CallerKind caller_kind(std::string_view label, std::string_view page_url);

// The method name of a request: its "method" when that is a string, else the
// empty name.
std::string_view helper_method_name(const support::Json& request);

// Routes a call that passed the caller check: an official call reaches only
// its tab id and the session area's get and set ("Unauthorized operation"
// otherwise); a local call reaches every available method ("Unknown
// operation" otherwise). `reply` gets the answer: before this returns, or,
// for a method that waits, later from a worker.
void dispatch_helper(const HelperCall& call, support::Json request, HelperReply reply);

// The helper command on one call, whose answer goes to `reply`: the inputs in
// their order (the window, the application, Data, the request argument), the
// caller check on the window's label and page, and the dispatch. The call's
// own reply is left alone, and its request argument is taken.
void answer_helper_command(shell::InvokeCall& call, HelperReply reply);

// The body of the helper command, on a worker thread: answer_helper_command
// with the answer as compact JSON text or the message, through the call's
// reply. A waiting method leaves the worker at once and answers later.
void run_helper_command(shell::InvokeCall call);

}  // namespace qv::app
