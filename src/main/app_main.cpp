/*
 * Takes the application from an empty builder to its running event loop. The hooks are registered
 * first, then the context is built on a separate thread and moved into the build step. That thread
 * is joined at once, so the two threads share the job and the record through plain pointers
 * without a lock. Failures of the thread, the context or the build all end in fail_start.
 */
#include "main/app_main.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <expected>
#include <optional>
#include <string>

#include "main/app_context.h"
#include "main/start_hooks.h"
#include "quorvel/settings.h"
#include "shell/app.h"

namespace qv::app {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

[[noreturn]] void fail_start(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(101);
}

struct ContextJob {
  const EmbeddedAssetRecord* record;
  // Empty until the thread has stored an outcome, which is then either a context or an error
  // message.
  std::optional<std::expected<shell::Context, std::string>> result;
};

void* build_context_thread(void* data) {
  auto& job = *static_cast<ContextJob*>(data);
  // An exception that left a thread's start function would terminate the process, so each one is
  // turned into an error for the joining thread to report.
  try {
    job.result = build_app_context(*job.record);
  } catch (const std::exception& e) {
    job.result = std::unexpected(std::string(e.what()));
  } catch (...) {
    job.result = std::unexpected(std::string("unknown failure"));
  }
  return nullptr;
}

// The context is built on a thread with a large stack of its own, and joined
// before anything else happens.
shell::Context build_context_on_own_thread(const EmbeddedAssetRecord& record) {
  // Lives on this stack frame while the other thread writes to it; the join below must come before
  // any return.
  ContextJob job{&record, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) fail_start("unable to create thread with 8MiB stack: " + std::string(std::strerror(error)));
  // The name has to be set before the join, after which the thread handle is no longer valid.
  pthread_setname_np(thread, "context-build");
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    fail_start("the generated application context failed during its creation: " +
               (job.result ? job.result->error() : std::string("no result")));
  }
  // The first dereference opens the optional, the second the expected; both were checked above.
  return std::move(**job.result);
}

}  // namespace

int app_main(const StartOptions& options) {
  shell::Builder builder;
  builder.plugin(shell::UpdaterPlugin{});
  builder.on_page_load(ignore_page_load);
  builder.on_window_event(on_main_window_event);
  builder.setup(setup_app);
  builder.invoke_handler(invoke_handler);
  if constexpr (settings::test_build) {
    builder.automation(options.automation);
    builder.trust_certificate_for_host(std::string(settings::test_pki_dir) + "/localhost.pem", "localhost");
  }

  const EmbeddedAssetRecord record = embedded_asset_record();
  shell::Context context = build_context_on_own_thread(record);

  auto app = builder.build(std::move(context));
  if (!app) fail_start("Unable to start " + std::string(settings::product_name) + ": " + app.error());
  return app->run();
}

}  // namespace qv::app
