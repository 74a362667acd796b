/*
 * Keeps the flow state in memory in step with its file, and answers which script to run and what
 * status to show. Readers verify the active flow on each call and fall back to the built-in one,
 * so no verification result is cached. Changes are made on a copy and go through
 * save_flow_updates, which replaces the state in memory only after the file is written.
 */
#include "flow_updates/flow_store.h"

#include <utility>

#include "flow_updates/flow_document.h"
#include "support/atomic_write.h"

namespace qv::web {
// A const object at namespace scope has internal linkage by default; extern makes this name refer
// to the definition elsewhere.
extern const std::string_view engine_js;
}  // namespace qv::web

namespace qv::flow_updates {

using support::Json;

const std::string_view& BUILTIN_FLOW_SCRIPT = web::engine_js;

Json FlowStatus::to_json() const {
  return Json{{"version", version}, {"bundled", bundled}, {"paused", paused}, {"message", message}};
}

bool is_paused(const FlowState& state) {
  const Json& paused = support::member_or_null(state, "paused");
  return paused.is_boolean() && paused.get<bool>();
}

std::expected<void, std::string> save_flow_updates(Updater& updater, FlowState new_state) {
  const auto written = support::write_file_atomically(updater.path, support::to_compact_json(new_state));
  if (!written) {
    switch (written.error()) {
      case support::WriteFailure::open:
        return std::unexpected("無法儲存流程更新");
      case support::WriteFailure::write:
        return std::unexpected("無法寫入流程更新");
      case support::WriteFailure::sync:
        return std::unexpected("無法同步流程更新");
      case support::WriteFailure::rename:
        return std::unexpected("無法啟用流程更新");
    }
  }
  updater.flow_state = std::move(new_state);
  return {};
}

std::string active_flow_script(const Updater& updater) {
  auto active = verify_flow_update(support::member_or_null(updater.flow_state, "active"));
  if (active) return std::move(active->script);
  return std::string(BUILTIN_FLOW_SCRIPT);
}

FlowStatus flow_status(const Updater& updater) {
  const Json& active = support::member_or_null(updater.flow_state, "active");
  const auto verified = verify_flow_update(active);
  return FlowStatus{
      .version = verified ? verified->version : std::string(BUILTIN_FLOW_VERSION),
      .bundled = active.is_null(),
      .paused = is_paused(updater.flow_state),
      .message = updater.message,
  };
}

// With B active and A previous, the first rollback leaves A active and previous null; a second one
// then makes active null, which means the built-in flow.
std::expected<void, std::string> rollback_flow(Updater& updater) {
  FlowState next = updater.flow_state;
  next["active"] = support::member_or_null(updater.flow_state, "previous");
  next["previous"] = nullptr;
  next["paused"] = true;
  if (auto saved = save_flow_updates(updater, std::move(next)); !saved) return saved;
  // Set only after the save has succeeded, so a failed rollback leaves the old status text in
  // place.
  updater.message = "已回復上一版流程；自動更新已暫停";
  return {};
}

}  // namespace qv::flow_updates
