// The process that the durability test kills: it starts the way the
// application does (the setup hook loads team.json, and fails on a damaged
// one), then saves one party after another through the helper command's
// storage path, telling its parent the number of each save once it answered.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "main/helper_command.h"
#include "main/setup.h"
#include "shell/app_core.h"
#include "team_durability.h"

int main(int argc, char** argv) {
  using namespace qv;
  if (argc != 2) {
    std::fprintf(stderr, "usage: team_save_child DATA_HOME\n");
    return 2;
  }
  ::setenv("XDG_DATA_HOME", argv[1], 1);
  shell::AppHandle app(std::make_shared<shell::AppCore>());
  if (auto ok = app::setup_app(app); !ok) {
    std::fprintf(stderr, "start failed: %s\n", ok.error().c_str());
    return 3;
  }
  app::DataStore& store = *app.state<app::DataStore>();
  std::uint64_t n = 1;
  {
    auto data = store.lock();
    const auto& party = support::member_or_null((*data)->local, app::durability::party_key);
    if (party.is_string()) {
      const std::string text = support::to_compact_json((*data)->local);
      if (auto saved = app::durability::saved_number(text)) n = *saved + 1;
    }
  }
  for (;; ++n) {
    const support::Json request{{"method", "set"},
                                {"area", "local"},
                                {"values", {{app::durability::party_key, app::durability::party(n)}}}};
    // A set answers before the dispatch returns.
    app::HelperAnswer answer = std::unexpected(std::string("no answer"));
    app::dispatch_helper(app::HelperCall{app::CallerKind::local, app, store}, request,
                         [&answer](app::HelperAnswer settled) { answer = std::move(settled); });
    if (!answer) {
      std::fprintf(stderr, "save %llu failed: %s\n", static_cast<unsigned long long>(n), answer.error().c_str());
      return 4;
    }
    const std::string line = std::to_string(n) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 5;
  }
}
