#include "main/storage_methods.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flow_updates/flow_store.h"
#include "main/free_later.h"
#include "main/notify.h"
#include "main/team_file.h"
#include "main/workflow_rules.h"
#include "support/json.h"
#include "support/json/measure.h"

namespace qv::app {

using support::Json;
using support::member_or_null;

namespace {

enum class Operation { get, set, remove, clear };

std::unexpected<std::string> failure(std::string_view message) { return std::unexpected(std::string(message)); }

// The member names `keys` asks for: one for a string, those named for an
// array; in key order, each once. Anything but a string asks for nothing.
std::vector<std::string_view> asked_names(const Json& keys) {
  std::vector<std::string_view> names;
  const auto ask = [&](const Json& key) {
    if (key.is_string()) names.emplace_back(key.get_ref<const std::string&>());
  };
  if (keys.is_array()) {
    for (const Json& key : keys) ask(key);
  } else {
    ask(keys);
  }
  std::ranges::sort(names);
  const auto repeated = std::ranges::unique(names);
  names.erase(repeated.begin(), repeated.end());
  return names;
}

// The compact text of the members `keys` asks for: all of them for null, else
// those asked_names gives; what the area lacks is left out. Written from the
// area itself, under Data's lock.
std::string members_text(const Json& area, const Json& keys) {
  std::string text;
  if (keys.is_null()) {
    support::append_compact_json(area, text);
    return text;
  }
  text.push_back('{');
  if (area.is_object()) {
    const auto& members = area.get_ref<const Json::object_t&>();
    for (const std::string_view name : asked_names(keys)) {
      const auto member = members.find(std::string(name));
      if (member == members.end()) continue;
      if (text.size() > 1) text.push_back(',');
      support::append_compact_json_string(member->first, text);
      text.push_back(':');
      support::append_compact_json(member->second, text);
    }
  }
  text.push_back('}');
  return text;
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

// What a write took out of the local area, to put back should the save fail:
// only the members it touched, so a small write to a large area stays small.
struct Undo {
  std::vector<std::pair<std::string, std::optional<Json>>> members;  // the old member; none: there was none
  std::optional<Json> whole;                                          // the area before a clear

  void put_back(Json& area) {
    if (whole) {
      area = std::move(*whole);
      return;
    }
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      if (it->second) {
        area[it->first] = std::move(*it->second);
      } else {
        area.erase(it->first);
      }
    }
  }

  // After a write that stands: what it replaced goes to the freeing thread.
  void let_go() {
    for (auto& member : members) {
      if (member.second) free_later(std::move(*member.second));
    }
    if (whole) free_later(std::move(*whole));
  }
};

// Puts `value` under `key`, keeping what it replaces in `undo`.
void put_member(Json& area, const std::string& key, Json value, Undo& undo) {
  const auto found = area.find(key);
  if (found == area.end()) {
    undo.members.emplace_back(key, std::nullopt);
    area.emplace(key, std::move(value));
  } else {
    undo.members.emplace_back(key, std::exchange(*found, std::move(value)));
  }
}

// How long a set's values would be written alone, told from the area's text
// just written: the members it put there, their commas and braces.
std::size_t values_bytes_of(const Data& data, const Undo& undo) {
  const std::size_t members = undo.members.size();
  std::size_t bytes = 2 + (members == 0 ? 0 : members - 1);
  auto named = undo.members.begin();  // in key order, as the area's members are
  for (const MemberSpan& member : data.local_members) {
    if (named != undo.members.end() && named->first == member.key) {
      bytes += member.end - member.begin;
      ++named;
    }
  }
  return bytes;
}

// The answer to a get of the local area, copied from its text (written first
// when a change left none): the members `keys` asks for, as members_text
// writes them.
std::string local_members_text(Data& data, const Json& keys) {
  if (!data.local_text_current) write_local_text(data);
  const std::string& text = data.team_text_buffer;
  if (keys.is_null()) return text;
  const auto& members = data.local_members;
  std::vector<const MemberSpan*> found;
  std::size_t size = 2;
  for (const std::string_view name : asked_names(keys)) {
    const auto member = std::ranges::lower_bound(members, name, {}, &MemberSpan::key);
    if (member == members.end() || member->key != name) continue;
    found.push_back(&*member);
    size += member->end - member->begin + 1;
  }
  std::string answer;
  answer.reserve(size);
  answer.push_back('{');
  for (const MemberSpan* member : found) {
    if (answer.size() > 1) answer.push_back(',');
    answer.append(text, member->begin, member->end - member->begin);
  }
  answer.push_back('}');
  return answer;
}

HelperAnswer storage_call(const HelperCall& call, Json request, Operation operation) {
  const Json& area_name = member_or_null(request, "area");
  if (!area_name.is_string()) return failure("Missing storage area");
  const std::string& name = area_name.get_ref<const std::string&>();
  if (name != "local" && name != "session") return failure("Invalid storage area");
  const bool local = name == "local";
  Json no_values;
  Json& values = request.contains("values") ? request["values"] : no_values;

  std::optional<std::string> run_script;  // set for an official write that ends its run failed
  Undo undo;  // outlives the lock: what a write replaced is let go after it
  {
    auto data = call.data.lock();
    if (!data) return failure(storage_unavailable);
    Json& area = local ? (*data)->local : (*data)->session;

    const bool official_set = call.caller == CallerKind::official && operation == Operation::set;
    if (official_set &&
        !is_valid_workflow_update(member_or_null((*data)->session, workflow_record_key), values)) {
      return failure("Invalid workflow update");
    }
    const bool failed_run = official_set && ends_run_with_error(values);

    switch (operation) {
      case Operation::get:
        if (local && area.is_object()) return WrittenAnswer{local_members_text(**data, member_or_null(request, "keys"))};
        return WrittenAnswer{members_text(area, member_or_null(request, "keys"))};
      case Operation::set: {
        if (!values.is_object()) return failure("Invalid data");
        if (!local || !area.is_object()) {
          if (support::measure_compact_json(values).bytes > max_set_bytes) return failure("隊伍資料過大");
          if (!area.is_object()) return failure("Invalid storage");
        }
        for (auto& [key, value] : values.items()) put_member(area, key, std::move(value), undo);
        break;
      }
      case Operation::remove: {
        const Json& key = member_or_null(request, "key");
        if (!key.is_string()) break;
        if (!area.is_object()) return failure("Invalid storage");
        const auto found = area.find(key.get_ref<const std::string&>());
        if (found == area.end()) break;
        undo.members.emplace_back(found.key(), std::move(*found));
        area.erase(found);
        break;
      }
      case Operation::clear:
        undo.whole = std::exchange(area, Json::object());
        break;
    }

    if (local) {
      std::expected<void, std::string> saved;
      // The size is told from the area's own text, before anything is saved.
      write_local_text(**data);
      if (operation == Operation::set && values_bytes_of(**data, undo) > max_set_bytes) {
        undo.put_back(area);
        (*data)->local_text_current = false;
        return failure("隊伍資料過大");
      }
      saved = save_team_text(**data, (*data)->team_text_buffer);
      if (!saved) {
        undo.put_back(area);
        (*data)->local_text_current = false;
        return std::unexpected(std::move(saved.error()));
      }
    } else {
      (*data)->start_pending = false;
    }
    if (failed_run) run_script = (*data)->flow_script;
  }

  undo.let_go();
  if (run_script) roll_back_failed_flow(call.app, *run_script);
  notify_data_changed(call.app);
  return Json(nullptr);
}

}  // namespace

HelperAnswer storage_get(const HelperCall& call, Json request) {
  return storage_call(call, std::move(request), Operation::get);
}
HelperAnswer storage_set(const HelperCall& call, Json request) {
  return storage_call(call, std::move(request), Operation::set);
}
HelperAnswer storage_remove(const HelperCall& call, Json request) {
  return storage_call(call, std::move(request), Operation::remove);
}
HelperAnswer storage_clear(const HelperCall& call, Json request) {
  return storage_call(call, std::move(request), Operation::clear);
}

}  // namespace qv::app
