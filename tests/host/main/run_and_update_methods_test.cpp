// The run reservation of create and the installing flag of appInstall, where
// no window and no network is needed: what a failure leaves behind decides
// whether the user can start again.
#include <gtest/gtest.h>

#include <string>

#include "flow_updates/flow_store.h"
#include "helper_testing.h"

namespace qv::app {
namespace {

using testing::HelperApp;
using testing::outcome;

TEST(CreateRun, AFlowTaskThatFailsEndsTheReservationAndKeepsTheScriptAndTheRunNumber) {
  HelperApp app;
  app.change([](Data& data) { data.flow_script = "the last run's script"; });
  HelperApp::poison(**app.app().state<flow_updates::SharedUpdater>());
  for (std::uint64_t run = 1; run <= 2; ++run) {
    EXPECT_EQ(outcome(app.local(R"({"method":"create"})")), "error Flow updater unavailable");
    const Data data = app.data();
    EXPECT_FALSE(data.start_pending) << "a failed start must not block the next";
    EXPECT_EQ(data.run_counter, run);
    EXPECT_EQ(data.flow_script, "the last run's script");
  }
}

TEST(AppInstall, ClearsInstallingWhateverTheOutcomeButNeverClearsAnotherInstallsFlag) {
  HelperApp app;  // a bare application: its updater cannot be made
  const auto failed = app.local(R"({"method":"appInstall","version":"9.0.0"})");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error(), "請先停止填表並關閉官方視窗，再安裝更新");
  EXPECT_FALSE(app.data().installing);

  // While another install runs, everything that would change the application refuses.
  app.change([](Data& data) { data.installing = true; });
  EXPECT_EQ(outcome(app.local(R"({"method":"appInstall","version":"9.0.0"})")),
            "error 請先停止填表並關閉官方視窗，再安裝更新");
  EXPECT_EQ(outcome(app.local(R"({"method":"catalogCheck"})")), "error 請先停止填表並關閉官方視窗，再更新行程");
  EXPECT_EQ(outcome(app.local(R"({"method":"create"})")), "error 已有填表流程進行中，請先停止");
  const Data data = app.data();
  EXPECT_TRUE(data.installing);
  EXPECT_FALSE(data.start_pending);
  EXPECT_EQ(data.run_counter, 0u);
}

}  // namespace
}  // namespace qv::app
