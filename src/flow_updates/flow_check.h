#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "flow_updates/flow_store.h"
#include "flow_updates/signed_feed.h"

namespace qv::flow_updates {

// Where the flow feed lies below a feed base address.
inline constexpr std::string_view flow_feed_path = "/velstane/flows/v1/latest.json";

// One check of the flow feed: fetch, verify, and adopt the flow only when its
// sequence is above every sequence accepted before, so that neither an older
// flow nor a rolled-back one ever comes back. An unforced check while paused
// makes no request; only a forced check that succeeds clears the pause. The
// outcome is left in `updater.message`. The caller holds the store's lock for
// the whole call, download included.
void check_flow_update(Updater& updater, bool forced, std::string_view feed_base);

// Before a run: an unforced check, then the script the run is to inject (a flow
// adopted just now already counts). Fails only with "Flow updater unavailable".
std::expected<std::string, std::string> flow_script_task(SharedUpdater updater,
                                                         const std::string& feed_base = download_base());

// The update box's "check" (rollback false: a forced check) and "roll back"
// (rollback true). Answers the status afterwards, or the failure of the
// rollback's save, or "Flow updater unavailable".
std::expected<FlowStatus, std::string> flow_check_or_rollback_task(SharedUpdater updater, bool rollback,
                                                                   const std::string& feed_base = download_base());

}  // namespace qv::flow_updates
