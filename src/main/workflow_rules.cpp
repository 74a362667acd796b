/*
 * Decides when a run may start and which writes to its stored record are accepted. The start check
 * joins two flags of Data with the session's own record, and the update check compares a proposed
 * record with the stored one.
 */
#include "main/workflow_rules.h"

#include <algorithm>

namespace qv::app {

using support::Json;
using support::json_equal;
using support::member_or_null;

namespace {

// The type test comes first, since get<bool> throws on any other type; the number 1 and the string
// "true" both count as false.
bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

bool is_stage_name(const Json& stage) {
  if (!stage.is_string()) return false;
  return std::ranges::find(workflow_stages, stage.get_ref<const std::string&>()) != workflow_stages.end();
}

}  // namespace

bool is_workflow_active(const Json& session) {
  const Json& record = member_or_null(session, workflow_record_key);
  return record.is_object() && is_true(member_or_null(record, "active"));
}

std::expected<std::uint64_t, std::string> begin_workflow(Data& data) {
  if (data.installing || data.start_pending || is_workflow_active(data.session)) {
    return std::unexpected(std::string(run_in_progress_message));
  }
  // The flag stays set on return, so a second call is refused until it is cleared. With the
  // counter at 4, this run gets 5.
  data.start_pending = true;
  return ++data.run_counter;
}

bool is_valid_workflow_update(const Json& current, const Json& values) {
  // One key only, and a run in progress to write to.
  if (!values.is_object() || values.size() != 1) return false;
  if (!current.is_object() || !is_true(member_or_null(current, "active"))) return false;
  const Json& next = member_or_null(values, workflow_record_key);
  if (!json_equal(member_or_null(next, "runId"), member_or_null(current, "runId"))) return false;
  if (!json_equal(member_or_null(next, "tabId"), member_or_null(current, "tabId"))) return false;
  if (!next.is_object()) return false;
  const Json& active = member_or_null(next, "active");
  if (!active.is_boolean()) return false;
  if (!is_stage_name(member_or_null(next, "stage"))) return false;
  // The data being filled in never changes; an ended run carries none.
  const Json& application = member_or_null(next, "application");
  if (!application.is_null() && !json_equal(application, member_or_null(current, "application"))) return false;
  if (active.get<bool>()) return true;
  // An ended run that still carries its data passes the comparison above and is refused here.
  return application.is_null();
}

}  // namespace qv::app
