/*
 * Fetches the flow feed, verifies what came and moves it into the updater's state, for a run that
 * needs a script or for the update box. Both tasks lock the store and hold it until they return,
 * so the check and the answer see the same state. A check that fails only leaves its message
 * behind, and the run still gets the script active_flow_script gives. State changes are made on a
 * copy, which save_flow_updates then takes over.
 */
#include "flow_updates/flow_check.h"

#include <utility>

#include "flow_updates/flow_document.h"
#include "quorvel/settings.h"
#include "support/https_get.h"

namespace qv::flow_updates {

using support::Json;

namespace {

constexpr std::string_view unavailable = "Flow updater unavailable";

// A "highWater" that is absent, negative or not an integer counts as 1.
std::uint64_t high_water_of(const FlowState& state) {
  // With the default of 1, a fresh state refuses a flow of sequence 1, as 1 <= 1; the first it can
  // adopt is 2.
  return support::as_unsigned(support::member_or_null(state, "highWater")).value_or(1);
}

support::HttpsRequest flow_feed_request(std::string_view feed_base) {
  support::HttpsRequest request;
  request.url = std::string(feed_base) + std::string(flow_feed_path);
  request.user_agent = "QuorvelVelstane/" + std::string(settings::version);
  // One byte over the limit tells an oversized document from one that fits.
  request.body_cap = max_flow_envelope_bytes + 1;
  request.connect_timeout = std::chrono::seconds(3);
  request.total_timeout = std::chrono::seconds(7);
  request.ca_file = support::trusted_ca_file();
  return add_no_cache_header(std::move(request));
}

// The steps of one check; gives the message it ends with.
std::string run_check(Updater& updater, bool forced, std::string_view feed_base) {
  if (!forced && is_paused(updater.flow_state)) return "已回復流程，自動更新暫停；可按檢查更新重新啟用";

  const auto response = support::https_get(flow_feed_request(feed_base));
  if (!response) {
    switch (response.error()) {
      case support::HttpsFailure::client:
        return "無法建立流程更新連線";
      case support::HttpsFailure::send:
        return "目前無法取得流程更新，使用已儲存的流程";
      case support::HttpsFailure::body:
        return "流程更新下載未完成";
    }
  }
  // This limits the raw text, before the parse; verify_flow_update limits the compact form, so
  // heavy indentation can fail here though the compact form would fit.
  if (response->body.size() > max_flow_envelope_bytes) return "流程更新檔過大";
  auto downloaded = support::parse_json(response->body);
  if (!downloaded) return "流程更新格式錯誤";

  const auto flow = verify_flow_update(*downloaded);
  if (!flow) return flow.error();

  const Json& active = support::member_or_null(updater.flow_state, "active");
  // The stored flow is verified anew. If it no longer passes, the same download does not count as
  // the same flow and must beat the high water: at 7, sequence 7 is refused and 8 is adopted.
  const auto current = verify_flow_update(active);
  const bool same_flow =
      current && current->sequence == flow->sequence && support::json_equal(active, *downloaded);
  if (!same_flow) {
    if (flow->sequence <= high_water_of(updater.flow_state)) return "已忽略舊版或重複序號的流程更新";
    FlowState adopted = updater.flow_state;
    // Copied from the updater's own state, not from the copy being changed, so replacing "active"
    // on the next line leaves "previous" intact. It becomes null when no flow was active.
    adopted["previous"] = active;
    adopted["active"] = std::move(*downloaded);
    adopted["highWater"] = flow->sequence;
    if (auto saved = save_flow_updates(updater, std::move(adopted)); !saved) return saved.error();
  }

  // Only a forced check gets here while paused: finding the feed good again
  // turns automatic checks back on.
  if (is_paused(updater.flow_state)) {
    FlowState resumed = updater.flow_state;
    resumed["paused"] = false;
    if (auto saved = save_flow_updates(updater, std::move(resumed)); !saved) return saved.error();
  }
  return "流程已是最新版本";
}

}  // namespace

void check_flow_update(Updater& updater, bool forced, std::string_view feed_base) {
  updater.message = run_check(updater, forced, feed_base);
}

std::expected<std::string, std::string> flow_script_task(SharedUpdater updater, const std::string& feed_base) {
  auto store = updater->lock();
  if (!store) return std::unexpected(std::string(unavailable));
  // The outcome is not looked at here: a failed download or a refused flow must not stop the run.
  check_flow_update(**store, false, feed_base);
  return active_flow_script(**store);
}

std::expected<FlowStatus, std::string> flow_check_or_rollback_task(SharedUpdater updater, bool rollback,
                                                                   const std::string& feed_base) {
  auto store = updater->lock();
  if (!store) return std::unexpected(std::string(unavailable));
  if (rollback) {
    if (auto rolled_back = rollback_flow(**store); !rolled_back) return std::unexpected(rolled_back.error());
  } else {
    check_flow_update(**store, true, feed_base);
  }
  return flow_status(**store);
}

}  // namespace qv::flow_updates
