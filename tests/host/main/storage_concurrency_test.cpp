// Many helper calls at once, from several threads, the way the runtime's
// workers make them: the areas, the team file and the workflow record stay in
// agreement, and nothing waits for ever.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "helper_testing.h"
#include "main/workflow_rules.h"

namespace qv::app {
namespace {

using support::Json;
using testing::HelperApp;
using testing::json;

// Runs each job on a thread of its own while this (the main) thread serves
// the window lookups that the change notification makes.
void run_at_once(const std::vector<std::function<void()>>& jobs) {
  // Holds the full count before the first thread starts, so the loop below cannot see zero while
  // jobs are still being launched.
  std::atomic<std::size_t> running = jobs.size();
  std::vector<std::thread> threads;
  for (const auto& job : jobs) {
    threads.emplace_back([&running, job] {
      job();
      // The count drops before the wakeup. The main thread may be blocked in
      // g_main_context_iteration, and when the last job wakes it, it must find zero; in the other
      // order it could look too early and block again with nobody left to wake it.
      --running;
      g_main_context_wakeup(nullptr);
    });
  }
  while (running > 0) g_main_context_iteration(nullptr, TRUE);
  for (auto& thread : threads) thread.join();
}

// Gathers failure texts from all the threads under one mutex, and list() hands out a copy for the
// main thread to compare once the jobs are done.
class Failures {
 public:
  void add(std::string failure) {
    std::lock_guard lock(mutex_);
    failures_.push_back(std::move(failure));
  }
  std::vector<std::string> list() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> failures_;
};

// The stored run and the flow's updates both start from this text, so tabId, runId and application
// agree in each advance and only the stage differs.
const char* record_of_run = R"({"active":true,"tabId":1,"runId":"run-9","stage":"route","application":{"team":"x"}})";

TEST(StorageConcurrency, CallsFromManyThreadsKeepTheAreasTheFileAndTheRunInAgreement) {
  HelperApp app({{"team.json", R"({"start":true})"}});
  app.change([](Data& data) { data.session = json(std::string(R"({"rozadoFormFiller":)") + record_of_run + "}"); });
  Failures failures;
  constexpr int rounds = 120;
  const auto expect_ok = [&](const HelperAnswer& answer, const std::string& what) {
    if (!answer) failures.add(what + ": " + answer.error());
    return answer ? testing::value_of(*answer) : Json();
  };

  std::vector<std::function<void()>> jobs;
  for (int writer = 0; writer < 3; ++writer) {
    jobs.emplace_back([&, writer] {
      for (int n = 0; n < rounds; ++n) {
        const std::string key = std::string("w").append(std::to_string(writer)).append("_").append(std::to_string(n % 7));
        const Json request = n % 5 == 4 ? Json{{"method", "remove"}, {"area", "local"}, {"key", key}}
                                        : Json{{"method", "set"}, {"area", "local"}, {"values", {{key, n}}}};
        expect_ok(app.call(CallerKind::local, request), "local write");
        if (writer == 0 && n == rounds / 2) expect_ok(app.local(R"({"method":"clear","area":"local"})"), "clear");
      }
    });
  }
  jobs.emplace_back([&] {
    for (int n = 0; n < rounds; ++n) {
      expect_ok(app.call(CallerKind::local,
                         {{"method", "set"}, {"area", "session"}, {"values", {{"note", n}}}}), "session write");
      if (n % 10 == 0) expect_ok(app.local(R"({"method":"remove","area":"session","key":"gone"})"), "remove");
    }
  });
  // The flow advancing its run, stage by stage, and ending it.
  std::atomic<int> accepted = 0;
  jobs.emplace_back([&] {
    Json record = json(record_of_run);
    for (int n = 0; n < rounds; ++n) {
      record["stage"] = std::string(workflow_stages[n % 6]);
      if (expect_ok(app.call(CallerKind::official, {{"method", "set"}, {"area", "session"},
                                                    {"values", {{"rozadoFormFiller", record}}}}), "advance").is_null()) {
        ++accepted;
      }
    }
    record["active"] = false;
    record["stage"] = "done";
    record["application"] = nullptr;
    expect_ok(app.call(CallerKind::official, {{"method", "set"}, {"area", "session"},
                                              {"values", {{"rozadoFormFiller", record}}}}), "end");
  });
  for (const auto caller : {CallerKind::local, CallerKind::official}) {
    jobs.emplace_back([&, caller] {
      for (int n = 0; n < rounds * 2; ++n) {
        const Json record = expect_ok(app.call(caller, json(R"({"method":"get","area":"session",
                                                              "keys":["rozadoFormFiller"]})")), "get record");
        const Json& stage = support::member_or_null(record["rozadoFormFiller"], "stage");
        if (!stage.is_string() || std::ranges::find(workflow_stages, stage.get<std::string>()) == workflow_stages.end()) {
          failures.add("a record without a stage: " + record.dump());
        }
        if (caller == CallerKind::local && !expect_ok(app.local(R"({"method":"get","area":"local"})"), "get").is_object()) {
          failures.add("local is no object");
        }
      }
    });
  }
  run_at_once(jobs);

  EXPECT_EQ(failures.list(), std::vector<std::string>{});
  EXPECT_EQ(accepted, rounds);
  const Data after = app.data();
  EXPECT_EQ(app.team_text(), support::to_compact_json(after.local));
  EXPECT_FALSE(after.local.contains("start"));  // the clear came between
  EXPECT_EQ(after.session["rozadoFormFiller"],
            json(R"({"active":false,"tabId":1,"runId":"run-9","stage":"done","application":null})"));
  EXPECT_EQ(after.session["note"], rounds - 1);
  EXPECT_FALSE(after.start_pending);
}

TEST(StorageConcurrency, OnceALockHolderFailsEveryLaterCallAnswersStorageUnavailable) {
  HelperApp app;
  Failures failures;
  std::atomic<int> calls = 0;
  std::atomic<bool> poisoned = false;
  std::atomic<int> refused = 0;
  std::vector<std::function<void()>> jobs;
  for (int caller = 0; caller < 4; ++caller) {
    jobs.emplace_back([&, caller] {
      // Calls go on until fifty of this caller's have started after the failure.
      for (int n = 0, after = 0; after < 50; ++n) {
        // Read before the call is made: a call that began before the failure may still be
        // answered, while one that began after it must be refused.
        const bool after_poison = poisoned;
        after += after_poison ? 1 : 0;
        const Json request = caller % 2 ? json(R"({"method":"get","area":"local"})")
                                        : Json{{"method", "set"}, {"area", "session"}, {"values", {{"n", n}}}};
        const auto answer = app.call(CallerKind::local, request);
        ++calls;
        if (answer) {
          if (after_poison) failures.add("answered after the failure: " + request.dump());
        } else if (answer.error() == "Storage unavailable") {
          ++refused;
        } else {
          failures.add(answer.error());
        }
      }
    });
  }
  jobs.emplace_back([&] {
    while (calls < 100) std::this_thread::yield();
    HelperApp::poison(app.store());
    // Set only after the store is poisoned. Set earlier, it could make a caller report a proper
    // answer as a failure.
    poisoned = true;
  });
  run_at_once(jobs);
  EXPECT_EQ(failures.list(), std::vector<std::string>{});
  // Four callers each make fifty calls after the failure, which gives 200 refusals; calls that
  // were under way when the lock was poisoned can add more.
  EXPECT_GE(refused, 200);
  // The poisoning lasts after all the threads have ended, and clear is refused just as get and set
  // were.
  EXPECT_EQ(testing::outcome(app.local(R"({"method":"clear","area":"local"})")), "error Storage unavailable");
}

}  // namespace
}  // namespace qv::app
