#include "main/storage_methods.h"

#include <optional>
#include <utility>

#include "flow_updates/compact_size.h"
#include "flow_updates/flow_store.h"
#include "main/notify.h"
#include "main/team_file.h"
#include "main/workflow_rules.h"

namespace qv::app {

using support::Json;
using support::member_or_null;

namespace {

enum class Operation { get, set, remove, clear };

std::unexpected<std::string> failure(std::string_view message) { return std::unexpected(std::string(message)); }

Json get_members(const Json& area, const Json& keys) {
  if (keys.is_null()) return area;
  Json answer = Json::object();
  const auto copy = [&](const Json& key) {
    if (!key.is_string() || !area.is_object()) return;
    const auto found = area.find(key.get_ref<const std::string&>());
    if (found != area.end()) answer[key.get_ref<const std::string&>()] = *found;
  };
  if (keys.is_array()) {
    for (const Json& key : keys) copy(key);
  } else {
    copy(keys);  // a single key; anything but a string asks for nothing
  }
  return answer;
}

// Only an official write that ends its run with a failure can set this off.
bool ends_run_with_error(const Json& values) {
  const Json& record = member_or_null(values, workflow_record_key);
  const Json& stage = member_or_null(record, "stage");
  return record.is_object() && stage.is_string() && stage.get_ref<const std::string&>() == "error";
}

// A failed run of the downloaded flow that is still active takes that flow out
// of use: the previous one comes back and automatic updates pause. Runs with
// Data's lock released; a poisoned flow store is passed over in silence.
void roll_back_failed_flow(const shell::AppHandle& app, const std::string& run_script) {
  auto* updater = app.state<flow_updates::SharedUpdater>();
  if (!updater || !*updater) return;
  auto guard = (*updater)->lock();
  if (!guard) return;
  if (flow_updates::flow_status(**guard).bundled) return;
  if (flow_updates::active_flow_script(**guard) != run_script) return;
  (void)flow_updates::rollback_flow(**guard);
}

HelperAnswer storage_call(const HelperCall& call, const Json& request, Operation operation) {
  const Json& area_name = member_or_null(request, "area");
  if (!area_name.is_string()) return failure("Missing storage area");
  const std::string& name = area_name.get_ref<const std::string&>();
  if (name != "local" && name != "session") return failure("Invalid storage area");
  const bool local = name == "local";

  std::optional<std::string> run_script;  // set for an official write that ends its run failed
  {
    auto data = call.data.lock();
    if (!data) return failure(storage_unavailable);
    Json& area = local ? (*data)->local : (*data)->session;

    const bool official_set = call.caller == CallerKind::official && operation == Operation::set;
    if (official_set && !is_valid_workflow_update(member_or_null((*data)->session, workflow_record_key),
                                                  member_or_null(request, "values"))) {
      return failure("Invalid workflow update");
    }

    if (operation == Operation::get) return get_members(area, member_or_null(request, "keys"));

    // Kept to put back should the save fail, so that memory and file agree.
    std::optional<Json> previous;
    if (local) previous = (*data)->local;

    switch (operation) {
      case Operation::set: {
        const Json& values = member_or_null(request, "values");
        if (!values.is_object()) return failure("Invalid data");
        if (flow_updates::measure_compact_json(values).bytes > max_set_bytes) return failure("隊伍資料過大");
        if (!area.is_object()) return failure("Invalid storage");
        for (const auto& [key, value] : values.items()) area[key] = value;
        break;
      }
      case Operation::remove: {
        const Json& key = member_or_null(request, "key");
        if (key.is_string()) {
          if (!area.is_object()) return failure("Invalid storage");
          area.erase(key.get_ref<const std::string&>());
        }
        break;
      }
      case Operation::clear:
        area = Json::object();
        break;
      case Operation::get:
        break;
    }

    if (local) {
      if (auto saved = save_team_data(**data); !saved) {
        (*data)->local = std::move(*previous);
        return std::unexpected(std::move(saved.error()));
      }
    } else {
      (*data)->start_pending = false;
    }
    if (official_set && ends_run_with_error(member_or_null(request, "values"))) run_script = (*data)->flow_script;
  }

  if (run_script) roll_back_failed_flow(call.app, *run_script);
  notify_data_changed(call.app);
  return Json(nullptr);
}

}  // namespace

HelperAnswer storage_get(const HelperCall& call, const Json& request) {
  return storage_call(call, request, Operation::get);
}
HelperAnswer storage_set(const HelperCall& call, const Json& request) {
  return storage_call(call, request, Operation::set);
}
HelperAnswer storage_remove(const HelperCall& call, const Json& request) {
  return storage_call(call, request, Operation::remove);
}
HelperAnswer storage_clear(const HelperCall& call, const Json& request) {
  return storage_call(call, request, Operation::clear);
}

}  // namespace qv::app
