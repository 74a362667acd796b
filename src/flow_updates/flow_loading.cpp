/*
 * Rebuilds the in-memory flow store from the state file, accepting a stored flow only once it has
 * passed verification again. The parsed object is cleaned in place, so members other than the two
 * flows and the mark are carried over as they were.
 */
#include "flow_updates/flow_loading.h"

#include <algorithm>

#include "flow_updates/bounded_read.h"
#include "flow_updates/flow_document.h"

namespace qv::flow_updates {

using support::Json;

namespace {

FlowState read_state(const std::filesystem::path& file) {
  const auto bytes = read_file_at_most(file, max_flow_state_file_bytes);
  if (!bytes) return Json::object();
  auto state = support::parse_json(*bytes);
  if (!state || !state->is_object()) return Json::object();
  return std::move(*state);
}

}  // namespace

Updater load_updater(const std::filesystem::path& folder) {
  Updater updater{
      .path = folder / flow_state_file_name,
      .flow_state = Json::object(),
      .message = "開始填表前會自動檢查流程更新",
  };
  FlowState state = read_state(updater.path);

  const auto stored_high_water = support::as_unsigned(support::member_or_null(state, "highWater"));
  // A mark that is missing, unusable or 0 starts at 1. A stored 7 with verified flows at sequences
  // 5 and 9 ends as 9; a flow that fails verification cannot raise it.
  std::uint64_t high_water = stored_high_water && *stored_high_water >= 2 ? *stored_high_water : 1;
  for (const char* member : {"active", "previous"}) {
    const auto it = state.find(member);
    // An absent member stays absent and a null one null.
    if (it == state.end() || it->is_null()) continue;
    const auto flow = verify_flow_update(*it);
    if (flow) {
      high_water = std::max(high_water, flow->sequence);
    } else {
      *it = nullptr;
    }
  }
  state["highWater"] = high_water;

  updater.flow_state = std::move(state);
  return updater;
}

}  // namespace qv::flow_updates
