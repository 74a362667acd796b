#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "main/data.h"
#include "support/json.h"

namespace qv::app {

// The key of the workflow record in the session area.
inline constexpr std::string_view workflow_record_key = "rozadoFormFiller";

// The stages a run can be at, spelled exactly.
inline constexpr std::array<std::string_view, 8> workflow_stages{
    "route", "agreements", "itinerary", "itineraryDone", "people", "final", "done", "error"};

// The refusal of a run while another is reserved or active, or an update installs.
inline constexpr std::string_view run_in_progress_message = "已有填表流程進行中，請先停止";

// A run is in progress when the session holds a record whose "active" is the
// boolean true; anything else (no record, no object, a string "true") is not.
bool is_workflow_active(const support::Json& session);

// Reserves a run: refused while an update installs, a reservation is pending
// or a run is active. Otherwise marks the reservation and gives the run's
// number. The caller holds Data's lock.
std::expected<std::uint64_t, std::string> begin_workflow(Data& data);

// Whether a write of `values` from the official window may replace the stored
// record `current` (null when there is none). The official window can only
// advance the run in progress: the same run and tab, a known stage, the same
// application data, and none once the run has ended.
bool is_valid_workflow_update(const support::Json& current, const support::Json& values);

}  // namespace qv::app
