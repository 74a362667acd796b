// The helper command on a few calls in a row, each from any window and page,
// in any of the run states a page can meet: a bare application (no display,
// no window) whose stores the real setup hook loaded from a scratch folder.
// Each call goes through the whole command (the request argument, the caller
// check, the dispatch), as the invoke handler runs it.
//
// Input: one byte of state, then a JSON array of up to eight calls, each
// [window label, page URL, argument object]: the command's argument object
// holds the request under "request".
//   bit 1  a run is reserved (start_pending)
//   bit 2  an application update is installing
//   bit 3  the session holds the record of an active run (bit 4: of an ended one)
// The calls are made one after the other while the flow store stays locked,
// so that a create's flow check ends only after the calls behind it: a stop
// or a new record between them ends its reservation. (An official write is
// let through first: when it ends a downloaded flow's run, it takes that
// lock itself.)
//
// Besides not crashing, every call must keep what a page relies on: the
// official window reaches nothing but its tab id and the session area; a
// failure or a read changes neither area; an official write is taken exactly
// when the workflow rules, stated here once more rule by rule, take it; both
// areas stay objects; team.json always holds the local area's compact text;
// and an answer is written as the general writer writes it, in a text that
// reads back as itself.
//
// Methods that would open a window, start the external opener or download
// are kept from doing so: those calls are passed over, or made only in a
// state that refuses them before they act (no network, no display).

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "flow_updates/flow_store.h"
#include "fuzz_check.h"
#include "main/data.h"
#include "main/helper_command.h"
#include "main/setup.h"
#include "main/team_file.h"
#include "main/window_policies.h"
#include "main/workflow_rules.h"
#include "shell/app_core.h"
#include "support/json.h"
#include "support/url.h"
#include "tally.h"

namespace {

using namespace qv;
using support::Json;

struct Harness {
  std::filesystem::path folder;
  shell::AppHandle app{std::make_shared<shell::AppCore>()};
  app::DataStore* store = nullptr;
  flow_updates::SharedUpdater updater;
};

// Flags of the input's first byte.
constexpr unsigned run_reserved = 1u << 1;
constexpr unsigned installing = 1u << 2;
constexpr unsigned active_record = 1u << 3;
constexpr unsigned ended_record = 1u << 4;

constexpr std::size_t most_calls = 8;

const Json& start_local() {
  static const Json value = *support::parse_json(R"({"n":1,"selectedTeamName":"玉山隊","z":[true,null]})");
  return value;
}

Json start_session(unsigned flags) {
  if (flags & active_record) {
    return *support::parse_json(
        R"({"rozadoFormFiller":{"active":true,"application":{"org":"o","members":[1]},"error":null,)"
        R"("runId":"r1","stage":"route","tabId":1},"x":1})");
  }
  if (flags & ended_record) {
    return *support::parse_json(
        R"({"rozadoFormFiller":{"active":false,"application":null,"error":null,"runId":"r1","stage":"done","tabId":1}})");
  }
  return Json::object();
}

std::string read_file(const std::filesystem::path& file) {
  std::string text;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(unreadable)";
  char chunk[65536];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

Harness& harness() {
  static Harness* made = [] {
    auto* h = new Harness;
    // A folder in memory: every write to the local area syncs team.json.
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/qv-helper-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    h->folder = std::filesystem::path(pattern) / "Tarnwick";
    std::filesystem::create_directories(h->folder);
    // Paused flow updates: the check before a run asks no feed.
    if (FILE* out = std::fopen((h->folder / "flow-updates.json").c_str(), "wb")) {
      std::fputs(R"({"highWater":1,"paused":true})", out);
      std::fclose(out);
    }
    ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    if (auto ok = app::setup_app(h->app); !ok) {
      std::fprintf(stderr, "setup failed: %s\n", ok.error().c_str());
      std::abort();
    }
    h->store = h->app.state<app::DataStore>();
    auto* updater = h->app.state<flow_updates::SharedUpdater>();
    if (!h->store || !updater || !*updater) std::abort();
    h->updater = *updater;
    return h;
  }();
  return *made;
}

// JSON equality as the workflow rules mean it: numbers of three kinds (1 and
// 1.0 differ), objects equal with the same set of keys, whatever their order.
bool same_json(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      const auto found = b.find(key);
      if (found == b.end() || !same_json(value, *found)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_json(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

// A member, read as null when the value is no object or lacks it.
const Json& member(const Json& value, const char* name) {
  static const Json null;
  if (!value.is_object()) return null;
  const auto found = value.find(name);
  return found == value.end() ? null : *found;
}

bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// The workflow rules for a write of `values` from the official window over the
// stored record `current`: 0 when the write is taken, else the number of the
// first rule that refuses it.
int refusing_rule(const Json& current, const Json& values) {
  const Json& next = member(values, "rozadoFormFiller");
  if (!values.is_object() || values.size() != 1 || !current.is_object() || !is_true(member(current, "active"))) {
    return 1;
  }
  if (!same_json(member(next, "runId"), member(current, "runId"))) return 2;
  if (!same_json(member(next, "tabId"), member(current, "tabId"))) return 3;
  if (!next.is_object()) return 4;
  if (!member(next, "active").is_boolean()) return 5;
  static const std::set<std::string> stages = {"route",  "agreements", "itinerary", "itineraryDone",
                                               "people", "final",      "done",      "error"};
  const Json& stage = member(next, "stage");
  if (!stage.is_string() || !stages.contains(stage.get<std::string>())) return 6;
  const Json& application = member(next, "application");
  if (!application.is_null() && !same_json(application, member(current, "application"))) return 7;
  if (is_true(member(next, "active"))) return 0;
  return application.is_null() ? 0 : 9;
}

// Calls that would reach outside the process even when refused late.
bool passed_over(std::string_view method, const Json& request) {
  // The team editor's window.
  if (method == "members") return true;
  const Json& url = support::member_or_null(request, "url");
  if (!url.is_string()) return false;
  const auto parsed = support::parse_url(url.get_ref<const std::string&>());
  // The official window, and the user's browser (only https links can leave).
  if (method == "navigate") return parsed && app::is_official_url(*parsed);
  if (method == "external") return parsed && parsed->scheme == "https";
  return false;
}

// Methods that download: made only while a run is reserved or active, which
// refuses them before they ask anything.
bool downloads(std::string_view method) { return method == "flowCheck" || method == "catalogCheck"; }

struct Areas {
  Json local;
  Json session;
  bool operator==(const Areas&) const = default;
};

Areas areas_of(app::DataStore& store) {
  auto guard = store.lock();
  qv::fuzz::require(guard.has_value(), "no call leaves Data poisoned");
  return {(*guard)->local, (*guard)->session};
}

// One call and what is known of it.
struct Call {
  std::string method;
  Json request;
  app::CallerKind caller;
  bool official_session_write = false;
  int rule = 0;          // for an official write to the session: the rule that refuses it
  bool changed = false;        // the areas changed while the call was made
  bool local_changed = false;  // the local area did
  std::future<app::HelperAnswer> answer{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  auto parsed = support::parse_json(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!parsed || !parsed->is_array() || parsed->empty() || parsed->size() > most_calls) return 0;

  Harness& h = harness();
  {
    auto guard = h.store->lock();
    fuzz::require(guard.has_value(), "no call leaves Data poisoned");
    app::Data& d = **guard;
    if (d.local != start_local()) {
      d.local = start_local();
      fuzz::require(app::save_team_data(d).has_value(), "the scratch team file saves");
    }
    d.session = start_session(flags);
    d.flow_script.clear();
    d.start_pending = flags & run_reserved;
    d.installing = flags & installing;
  }
  const std::filesystem::path team_path = h.folder / "team.json";

  auto flow_store = std::optional(h.updater->lock());
  fuzz::require(flow_store->has_value(), "the flow store is sound");
  std::vector<Call> calls;
  for (Json& given : *parsed) {
    if (!given.is_array() || given.size() != 3 || !given[0].is_string() || !given[1].is_string()) continue;
    const std::string label = given[0].get<std::string>();
    const std::string page = given[1].get<std::string>();
    // Without a request argument the call fails before the caller is looked at.
    const bool has_request = given[2].is_object() && given[2].contains("request");
    Call call{.method = std::string(app::helper_method_name(support::member_or_null(given[2], "request"))),
              .request = support::member_or_null(given[2], "request"),
              .caller = has_request ? app::caller_kind(label, page) : app::CallerKind::untrusted};
    if (call.caller == app::CallerKind::local && passed_over(call.method, call.request)) continue;
    const Areas before = areas_of(*h.store);
    if (call.caller == app::CallerKind::local && downloads(call.method)) {
      auto guard = h.store->lock();
      const bool refused = (*guard)->start_pending || app::is_workflow_active((*guard)->session) ||
                           (call.method == "catalogCheck" && (*guard)->installing);
      if (!refused) continue;
    }
    const Json& area = support::member_or_null(call.request, "area");
    call.official_session_write = call.caller == app::CallerKind::official && call.method == "set" &&
                                  area.is_string() && area.get_ref<const std::string&>() == "session";
    if (call.official_session_write) {
      call.rule = refusing_rule(member(before.session, "rozadoFormFiller"),
                                support::member_or_null(call.request, "values"));
      flow_store.reset();
    }
    // The command as the invoke handler hands it over: a window of this label
    // showing this page.
    auto window = std::make_shared<shell::WindowCore>();
    window->label = label;
    shell::InvokeCall invoke{"helper", std::move(given[2]), shell::Window(window), h.app, shell::InvokeReply(nullptr),
                             page};
    auto answered = std::make_shared<std::promise<app::HelperAnswer>>();
    call.answer = answered->get_future();
    app::answer_helper_command(invoke, [answered](app::HelperAnswer a) { answered->set_value(std::move(a)); });
    const Areas now = areas_of(*h.store);
    call.changed = now != before;
    call.local_changed = now.local != before.local;
    calls.push_back(std::move(call));
  }
  flow_store.reset();
  // A method that waits answers from a worker, which may ask the main thread
  // for a window first: the main loop runs until every call has answered.
  for (const Call& call : calls) {
    while (call.answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(100);
    }
  }

  std::set<std::string> met;
  for (Call& call : calls) {
    const app::HelperAnswer answer = call.answer.get();
    if (call.caller == app::CallerKind::untrusted) {
      fuzz::require(!answer, "an untrusted window reaches nothing");
    }
    if (call.caller == app::CallerKind::official) {
      const Json& area = support::member_or_null(call.request, "area");
      const bool session_call = (call.method == "get" || call.method == "set") && area.is_string() &&
                                area.get_ref<const std::string&>() == "session";
      if (call.method != "currentTab" && !session_call) {
        fuzz::require(!answer && answer.error() == "Unauthorized operation",
                      "the official window reaches only its tab id and the session area");
      }
      fuzz::require(!call.local_changed, "the official window never changes the local area");
    }
    if (call.official_session_write) {
      fuzz::require((call.rule == 0) == answer.has_value(),
                    "an official write is taken exactly when the workflow rules take it");
    }
    if (!answer) {
      fuzz::require(!answer.error().empty(), "a failure says what failed");
      fuzz::require(!call.changed, "a failed call changes neither area");
      met.insert(call.rule ? "Invalid workflow update (rule " + std::to_string(call.rule) + ")" : answer.error());
      continue;
    }
    if (call.method == "get") fuzz::require(!call.changed, "a read changes nothing");
    const std::string text = app::answer_text(*answer);
    // A get's answer comes written already, straight from the area: it is
    // compared with the value it reads back as.
    const auto* value = std::get_if<Json>(&*answer);
    const auto read_back =
        value ? std::optional<Json>() : std::optional<Json>(support::parse_json(text).value_or(Json()));
    fuzz::require(text == (value ? *value : *read_back).dump(-1, ' ', false, Json::error_handler_t::replace),
                  "the answer is written as nlohmann's own writer writes it");
    const auto again = support::parse_json(text);
    fuzz::require(again && support::to_compact_json(*again) == text, "the answer's text reads back as itself");
  }
  const Areas after = areas_of(*h.store);
  fuzz::require(after.local.is_object() && after.session.is_object(), "both areas stay objects");
  fuzz::require(read_file(team_path) == support::to_compact_json(after.local),
                "team.json holds the local area's compact text");
  fuzz::tally(met);
  return 0;
}
