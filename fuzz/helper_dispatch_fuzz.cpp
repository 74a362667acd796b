// The helper command's dispatch on any request, from either caller, in any of
// the run states a page can meet: a bare application (no display, no window)
// whose stores the real setup hook loaded from a scratch folder.
//
// Input: one byte of state, then the request's JSON text.
//   bit 0  the caller is the official window (else a local page)
//   bit 1  a run is reserved (start_pending)
//   bit 2  an application update is installing
//   bit 3  the session holds the record of an active run (bit 4: of an ended one)
//
// Besides not crashing, every call must keep what a page relies on: the
// official window reaches nothing but its tab id and the session area; a
// failure or a read changes neither area; both areas stay objects; team.json
// always holds the local area's compact text; and an answer is written as the
// general writer writes it, in a text that reads back as itself.
//
// Methods that would open a window, start the external opener or download
// are kept from doing so: those requests are passed over, or met in a state
// that refuses them before they act (no network, no display).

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
#include <string>
#include <string_view>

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

namespace {

using namespace qv;
using support::Json;

struct Harness {
  std::filesystem::path folder;
  shell::AppHandle app{std::make_shared<shell::AppCore>()};
  app::DataStore* store = nullptr;
};

// Flags of the input's first byte.
constexpr unsigned official_caller = 1u << 0;
constexpr unsigned run_reserved = 1u << 1;
constexpr unsigned installing = 1u << 2;
constexpr unsigned active_record = 1u << 3;
constexpr unsigned ended_record = 1u << 4;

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
    if (!h->store) std::abort();
    return h;
  }();
  return *made;
}

// Requests that would reach outside the process even when refused late.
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

// The call's answer. A method that waits answers from a worker, which may ask
// the main thread for a window first: the main loop runs until it has.
app::HelperAnswer answer_of(const app::HelperCall& call, Json request) {
  auto answer = std::make_shared<std::promise<app::HelperAnswer>>();
  auto settled = answer->get_future();
  app::dispatch_helper(call, std::move(request), [answer](app::HelperAnswer a) { answer->set_value(std::move(a)); });
  while (settled.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  return settled.get();
}

// Methods that download: met only while a run is reserved, which refuses them.
bool downloads(std::string_view method) { return method == "flowCheck" || method == "catalogCheck"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  auto parsed = support::parse_json(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!parsed) return 0;
  Json request = std::move(*parsed);
  const std::string method(app::helper_method_name(request));
  const bool official = flags & official_caller;
  if (!official && passed_over(method, request)) return 0;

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
    d.start_pending = (flags & run_reserved) || (!official && downloads(method));
    d.installing = flags & installing;
  }
  const app::Data before = **h.store->lock();

  const auto answer =
      answer_of(app::HelperCall{official ? app::CallerKind::official : app::CallerKind::local, h.app, *h.store},
                request);

  const app::Data after = **h.store->lock();
  fuzz::require(after.local.is_object() && after.session.is_object(), "both areas stay objects");
  fuzz::require(read_file(before.team_path) == support::to_compact_json(after.local),
                "team.json holds the local area's compact text");

  if (official) {
    const Json& area = support::member_or_null(request, "area");
    const bool session_call = (method == "get" || method == "set") && area.is_string() &&
                              area.get_ref<const std::string&>() == "session";
    if (method != "currentTab" && !session_call) {
      fuzz::require(!answer && answer.error() == "Unauthorized operation",
                    "the official window reaches only its tab id and the session area");
    }
    fuzz::require(after.local == before.local, "the official window never changes the local area");
  }
  if (!answer) {
    fuzz::require(!answer.error().empty(), "a failure says what failed");
    fuzz::require(after.local == before.local && after.session == before.session,
                  "a failed call changes neither area");
    return 0;
  }
  if (method == "get") {
    fuzz::require(after.local == before.local && after.session == before.session, "a read changes nothing");
  }
  const std::string text = app::answer_text(*answer);
  // A get's answer comes written already, straight from the area: it is
  // compared with the value it reads back as.
  const auto* value = std::get_if<Json>(&*answer);
  const auto read_back = value ? std::optional<Json>() : std::optional<Json>(support::parse_json(text).value_or(Json()));
  fuzz::require(text == (value ? *value : *read_back).dump(-1, ' ', false, Json::error_handler_t::replace),
                "the answer is written as nlohmann's own writer writes it");
  const auto again = support::parse_json(text);
  fuzz::require(again && support::to_compact_json(*again) == text, "the answer's text reads back as itself");
  return 0;
}
