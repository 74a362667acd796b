// Real windows under a display: the close request of "main", the destruction of
// "official" and the change notification, driven from a worker thread the way
// helper calls drive windows.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "main/app_context.h"
#include "main/data.h"
#include "main/notify.h"
#include "main/run_methods.h"
#include "main/start_hooks.h"
#include "main/window_policies.h"
#include "shell/app.h"
#include "shell/app_core.h"
#include "shell/main_thread.h"

namespace qv::app {
namespace {

using namespace std::chrono_literals;

// Counts the change events a page receives in its title.
const char* count_changes =
    "window.addEventListener('rozado:changed', () => {"
    "  window.__changes = (window.__changes || 0) + 1; document.title = 'changed ' + window.__changes; });";

// Needs no lock: the main thread fills `events` and the scenario thread `failure`, and run_app
// hands the struct back only after the loop has ended and that thread is joined.
struct Outcome {
  std::vector<std::string> events;  // "<label>:<event>", in order; main thread only
  std::string failure;              // set by the scenario thread
};

// Null for the kinds these tests leave out; run_app then records nothing, so the expected lists
// need only the two named here.
const char* name(shell::WindowEventKind kind) {
  switch (kind) {
    case shell::WindowEventKind::close_requested: return "close_requested";
    case shell::WindowEventKind::destroyed: return "destroyed";
    default: return nullptr;
  }
}

// Polls every 20 ms and gives up with false after 15 s. For the scenario thread only: sleeping on
// the main thread would hold up the very events waited for. Where a caller drops the result, its
// later expectations show the timeout.
bool wait_until(const std::function<bool()>& done) {
  for (auto deadline = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The view belongs to the main thread, so the read runs there. `alive` is tested before the view
// is touched, and "(gone)" keeps a destroyed window apart from a page without a title, which gives
// "".
std::string title(const shell::Window& window) {
  return shell::run_on_main([&]() -> std::string {
    if (!window.core()->alive) return "(gone)";
    const char* t = webkit_web_view_get_title(window.core()->view.get());
    return t ? t : "";
  });
}

// A window already gone counts as not loaded, so open() waits out the 15 s for it and then throws.
bool loaded(const shell::Window& window) {
  return shell::run_on_main([&] {
    return window.core()->alive && !webkit_web_view_is_loading(window.core()->view.get());
  });
}

// Builds the application with the real context but no declared window; the
// setup hook registers `data` and starts `scenario` on a thread of its own,
// which opens windows and acts on them. Returns when the last window is gone.
Outcome run_app(Data data, const std::function<void(const shell::AppHandle&)>& scenario) {
  Outcome run;
  auto context = build_app_context(embedded_asset_record());
  EXPECT_TRUE(context);
  context->windows.clear();
  std::thread worker;
  shell::Builder builder;
  builder.on_window_event([&run](const shell::Window& window, const shell::WindowEvent& event) {
    // Recorded before the handler runs, so "main:close_requested" stands ahead of whatever events
    // the handler sets off in other windows.
    if (const char* n = name(event.kind)) run.events.push_back(window.label() + ":" + n);
    on_main_window_event(window, event);
  });
  builder.setup([&](const shell::AppHandle& app) -> std::expected<void, std::string> {
    // Must come before the thread starts, because scenarios ask for the DataStore at once.
    app.manage<DataStore>(std::move(data));
    // Held until the scenario ends: with no window yet, the loop would end at once.
    g_application_hold(G_APPLICATION(app.core()->gtk_app.get()));
    // `run` and `scenario` are captured by reference; the join before run_app returns keeps both
    // alive for the thread. `app` is a copy, as the hook's parameter may be gone by then.
    worker = std::thread([app, &run, &scenario] {
      try {
        scenario(app);
      } catch (const std::exception& e) {
        run.failure = e.what();
        // A scenario that threw may leave windows open, and those would keep the loop running
        // after the release below.
        for (auto& window : app.windows()) (void)window.close();
      }
      // Balances the hold, after success and failure alike. It is posted because GApplication is
      // to be used from the main thread. Windows still open keep the loop going, so a scenario may
      // end right after asking for a close.
      shell::post_to_main([app] { g_application_release(G_APPLICATION(app.core()->gtk_app.get())); });
    });
    return {};
  });
  auto app = builder.build(std::move(*context));
  EXPECT_TRUE(app) << (app ? "" : app.error());
  if (app) app->run();
  // Not joinable when the setup hook never ran, as after a failed build.
  if (worker.joinable()) worker.join();
  return run;
}

// Throws instead of returning an error, so that run_app's catch records the reason in `failure`
// and closes what is open. The page is loaded on return, so its change listener is in place before
// a test sends an event.
shell::Window open(const shell::AppHandle& app, const std::string& label, const std::string& url) {
  auto window = app.build_window({.label = label, .url = url, .title = label, .width = 400, .height = 300,
                                  .init_script = count_changes, .navigation_filter = nullptr,
                                  .new_window = nullptr});
  if (!window) throw std::runtime_error("cannot open " + label + ": " + window.error());
  if (!wait_until([&] { return loaded(*window); })) throw std::runtime_error(label + " did not load");
  return *window;
}

shell::Window open_official(const shell::AppHandle& app) {
  auto official = open(app, "official", "about:blank");
  (void)official.on_event([app](const shell::Window& w, const shell::WindowEvent& e) {
    // run_app wires only on_main_window_event, so the handler for "official" has to be attached to
    // the window itself.
    on_official_window_event(app, w, e);
  });
  return official;
}

// Every field differs from its cleared state, so a test can tell what was reset from what was
// kept: "other" shows whether the whole session goes or just the run's record, and run_counter 3
// must survive.
Data data_of_a_run() {
  Data data;
  data.local = {{"selectedTeamName", "team"}};
  data.session = {{"rozadoFormFiller", {{"active", true}, {"stage", "route"}}}, {"other", 1}};
  data.start_pending = true;
  data.run_counter = 3;
  return data;
}

// Returns a copy made under the lock, so expectations can look at it after the application is
// gone. A store that refuses its lock ends the scenario through the exception.
Data read(const shell::AppHandle& app) {
  auto guard = app.state<DataStore>()->lock();
  if (!guard) throw std::runtime_error("poisoned");
  return **guard;
}

TEST(MainWindowClose, ClearsTheSessionThenAsksOfficialAndMembersToClose) {
  Data after;
  const auto run = run_app(data_of_a_run(), [&](const shell::AppHandle& app) {
    auto main = open(app, "main", "pages/popup.html");
    open_official(app);
    open(app, "members", "pages/popup.html");
    auto* store = app.state<DataStore>();
    (void)main.close();
    // The store is read inside the scenario, while the application is still held, so the closes
    // must have finished first.
    wait_until([&] { return app.windows().empty(); });
    after = **store->lock();
  });
  // Checked first: after an exception `after` is still a default Data, and comparing it would only
  // hide the cause.
  ASSERT_EQ(run.failure, "");
  // The order is part of the check: "main" is asked first but destroyed last, once "official" and
  // "members" have each been asked and destroyed in turn.
  EXPECT_EQ(run.events, (std::vector<std::string>{"main:close_requested", "official:close_requested",
                                                  "official:destroyed", "members:close_requested",
                                                  "members:destroyed", "main:destroyed"}));
  EXPECT_EQ(after.session, support::Json::object());
  EXPECT_FALSE(after.start_pending);
  EXPECT_EQ(after.local, (support::Json{{"selectedTeamName", "team"}}));
  EXPECT_EQ(after.run_counter, 3u);
}

TEST(MainWindowClose, StillClosesEveryWindowWhenDataIsPoisoned) {
  const auto run = run_app(data_of_a_run(), [](const shell::AppHandle& app) {
    auto main = open(app, "main", "pages/popup.html");
    open_official(app);
    open(app, "members", "pages/popup.html");
    try {
      // The guard has to be alive when the exception passes: its destruction during unwinding is
      // what poisons the store. The close handler then finds no usable data and must still close
      // all three windows.
      auto guard = app.state<DataStore>()->lock();
      throw std::runtime_error("a holder fails");
    } catch (const std::runtime_error&) {
    }
    (void)main.close();
  });
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.events, (std::vector<std::string>{"main:close_requested", "official:close_requested",
                                                  "official:destroyed", "members:close_requested",
                                                  "members:destroyed", "main:destroyed"}));
}

TEST(OfficialWindowDestroy, EndsTheRunAndNotifiesThePagesWhileOtherClosesDoNot) {
  std::vector<std::string> titles;
  Data after_official;
  Data after_members;
  const auto run = run_app(data_of_a_run(), [&](const shell::AppHandle& app) {
    auto main = open(app, "main", "pages/popup.html");
    auto members = open(app, "members", "pages/popup.html");
    auto official = open_official(app);
    (void)official.close();
    // Each page counts from its own load, so one notification brings both titles to "changed 1".
    wait_until([&] { return title(main) == "changed 1" && title(members) == "changed 1"; });
    titles = {title(main), title(members), title(official)};
    after_official = read(app);

    // Closing "members" by hand leaves a session alone.
    (**app.state<DataStore>()->lock()).session = {{"kept", true}};
    (void)members.close();
    wait_until([&] { return !app.get_window("members"); });
    after_members = read(app);

    // With the editor gone only "main" hears of a change.
    notify_data_changed(app);
    // The count is 2 from the close of "official" and the call above; closing "members" adds
    // nothing to it.
    wait_until([&] { return title(main) == "changed 2"; });
    titles.push_back(title(main));
    (void)main.close();
  });
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(titles, (std::vector<std::string>{"changed 1", "changed 1", "(gone)", "changed 2"}));
  EXPECT_EQ(after_official.session, support::Json::object());
  EXPECT_FALSE(after_official.start_pending);
  EXPECT_EQ(after_official.local, (support::Json{{"selectedTeamName", "team"}}));
  EXPECT_EQ(after_members.session, (support::Json{{"kept", true}}));
}

// Destroys a window of this title as soon as it is shown: at once, before
// anything else waiting for the main thread gets there.
struct DestroyWhenShown {
  explicit DestroyWhenShown(std::string title) : title(std::move(title)) {
    // Signals are registered when a class is first initialised; before that the lookup below would
    // give 0. Referencing the window class initialises its parent GtkWidget too, which owns "map".
    g_type_class_unref(g_type_class_ref(GTK_TYPE_WINDOW));  // its signals exist from here on
    signal = g_signal_lookup("map", GTK_TYPE_WIDGET);
    // The hook keeps `this`, so the object must stay at one address until the destructor removes
    // the hook.
    hook = g_signal_add_emission_hook(signal, 0, on_map, this, nullptr);
  }
  ~DestroyWhenShown() { g_signal_remove_emission_hook(signal, hook); }
  // Called for every widget that is mapped, with the emitting widget in values[0], hence the tests
  // for a window and for its title.
  static gboolean on_map(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    auto& self = *static_cast<DestroyWhenShown*>(data);
    auto* widget = GTK_WIDGET(g_value_get_object(&values[0]));
    if (GTK_IS_WINDOW(widget) && self.title == gtk_window_get_title(GTK_WINDOW(widget))) {
      // Destroying here would pull the window away in the middle of its own map emission. The idle
      // callback runs after it, and its high priority puts it ahead of default-priority work. The
      // extra reference keeps the pointer valid until the callback has run.
      g_idle_add_full(G_PRIORITY_HIGH, [](gpointer w) -> gboolean {
        gtk_window_destroy(GTK_WINDOW(w));
        return G_SOURCE_REMOVE;
      }, g_object_ref(widget), g_object_unref);
    }
    // TRUE keeps the hook installed; FALSE would remove it and leave the destructor nothing to
    // remove.
    return TRUE;
  }
  std::string title;
  guint signal = 0;
  gulong hook = 0;
};

TEST(OfficialWindowDestroy, EndsTheRunEvenWhenTheWindowGoesAtOnce) {
  Data after;
  const auto run = run_app(data_of_a_run(), [&](const shell::AppHandle& app) {
    std::optional<DestroyWhenShown> destroyer;
    // Built and later reset on the main thread, where the signals are emitted; emplace constructs
    // it in place, so the address given to the hook stays right.
    shell::run_on_main([&] { destroyer.emplace(std::string(official_window_title)); });
    const HelperCall call{CallerKind::local, app, *app.state<DataStore>()};
    (void)navigate_official(call, support::Json{{"url", "https://localhost/apply_1.aspx"}});
    wait_until([&] { return !app.get_window("official"); });
    shell::run_on_main([&] { destroyer.reset(); });
    after = read(app);
  });
  ASSERT_EQ(run.failure, "");
  // gtk_window_destroy sends no close request, so the run has to be ended by the destruction
  // alone.
  EXPECT_EQ(run.events, (std::vector<std::string>{"official:destroyed"}));
  EXPECT_EQ(after.session, support::Json::object());
  EXPECT_FALSE(after.start_pending);
}

// Two calls of one window method at once (a double click): what each answered
// and how many windows of `label` there were after.
struct TwoCalls {
  std::vector<std::string> answers;
  std::size_t windows = 0;
};

TwoCalls two_calls_at_once(HelperAnswer (*method)(const HelperCall&, support::Json), const support::Json& request,
                           const std::string& label) {
  // Sized to two up front: each thread writes its own element, so no lock is needed and nothing
  // may move the elements meanwhile.
  TwoCalls outcome{.answers = std::vector<std::string>(2)};
  run_app(Data{}, [&](const shell::AppHandle& app) {
    // The main thread is busy while both calls arrive, so both find no window yet.
    shell::post_to_main([] { std::this_thread::sleep_for(300ms); });
    const HelperCall call{CallerKind::local, app, *app.state<DataStore>()};
    std::vector<std::thread> calls;
    for (auto& answer : outcome.answers) {
      calls.emplace_back([&] {
        const auto result = method(call, request);
        // The prefix keeps a refusal from passing for an answer: a null result reads "null", a
        // failure "error ...".
        answer = result ? answer_text(*result) : "error " + result.error();
      });
    }
    // Both calls must have answered before the windows are counted, or a second one could still be
    // on its way.
    for (auto& c : calls) c.join();
    for (const auto& window : app.windows()) outcome.windows += window.label() == label ? 1 : 0;
    for (auto& window : app.windows()) (void)window.close();
  });
  return outcome;
}

TEST(MembersWindow, TwoCallsAtOnceBuildOneWindowAndBothAnswerNull) {
  const auto outcome = two_calls_at_once(open_members, support::Json::object(), "members");
  // A second build under a taken label is refused, as WindowHandles shows; two "null" answers mean
  // that neither caller was handed such a refusal.
  EXPECT_EQ(outcome.answers, (std::vector<std::string>{"null", "null"}));
  EXPECT_EQ(outcome.windows, 1u);
}

TEST(OfficialWindowNavigate, TwoCallsAtOnceBuildOneWindowAndBothAnswerNull) {
  const auto outcome =
      two_calls_at_once(navigate_official, support::Json{{"url", "https://localhost/apply_1.aspx"}}, "official");
  EXPECT_EQ(outcome.answers, (std::vector<std::string>{"null", "null"}));
  EXPECT_EQ(outcome.windows, 1u);
}

TEST(WindowHandles, RefuseASecondWindowOfALabelAndWorkOnAGoneWindow) {
  std::expected<shell::Window, std::string> second = std::unexpected("not tried");
  // This and found_unknown start at the value their expectation rejects, so a scenario that stops
  // early fails the test.
  std::expected<void, std::string> on_gone;
  bool found_unknown = true;
  run_app(Data{}, [&](const shell::AppHandle& app) {
    auto main = open(app, "main", "pages/popup.html");
    auto members = open(app, "members", "pages/popup.html");
    second = app.build_window({.label = "members", .url = "pages/popup.html", .title = "again", .width = 400,
                               .height = 300, .init_script = std::nullopt, .navigation_filter = nullptr,
                               .new_window = nullptr});
    found_unknown = app.get_window("nothing").has_value();
    (void)members.close();
    // Waits on the handle itself, which outlives its window; eval through it must then give an
    // error naming the label.
    wait_until([&] { return !members.alive(); });
    on_gone = members.eval("1");
    (void)main.close();
  });
  EXPECT_FALSE(second);
  EXPECT_FALSE(found_unknown);
  // Stops here on success, because error() may not be read from an expected that holds a value.
  ASSERT_FALSE(on_gone);
  EXPECT_EQ(on_gone.error(), "window members is gone");
}

}  // namespace
}  // namespace qv::app
