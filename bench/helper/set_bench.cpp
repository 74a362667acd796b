// A set of 1,000,000 bytes on the local area, against a plain write + fsync +
// rename of the same bytes (the team.json text the set leaves), in one run,
// alternating the two so that the disk's drift hits both alike: every other
// round the plain write goes first, since whichever write follows a spell
// without disk writes takes longer (about a fifth, on the test machine).
// Measures the storage call from its parsed request, and the whole host side
// of the call from the request text to the answer text; and, in the same
// rounds, the project's compact writer alone on the same value, so that the
// set's time can be split into the writer's share and the disk's. Prints
// medians and the ratios.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "main/helper_command.h"
#include "main/setup.h"
#include "shell/app_core.h"
#include "support/json.h"

namespace {

using qv::support::Json;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Json person(int i) {
  return Json{{"name", "王小明" + std::to_string(i)}, {"idNumber", "A123456789"}, {"birthday", "1990-01-01"},
              {"gender", "男"}, {"phone", "0912-345-678"}, {"email", "hiker" + std::to_string(i) + "@example.test"},
              {"address", "台北市中正區重慶南路一段122號"}, {"nationality", "中華民國"},
              {"emergencyName", "王大明"}, {"emergencyPhone", "0987-654-321"}};
}

// Values of exactly 1,000,000 bytes of compact text. As a party: the team
// editor's nested records, thousands of them. As text: one string, with the
// quotes and non-ASCII letters that such data has.
Json values_of_a_million_bytes(bool party, int round) {
  Json values;
  if (party) {
    Json members = Json::array();
    for (int i = 0; i < 3'400; ++i) members.push_back(person(i + round));
    values = Json{{"selectedMemberData", {{"leader", person(0)}, {"members", members}, {"watcher", person(1)}}}};
  } else {
    std::string text;
    while (text.size() < 900'000) text += "王小明 \"A123456789\" 0912-345-678 hiker@example.test; ";
    values = Json{{"selectedMemberData", text + std::to_string(round)}};
  }
  const std::size_t size = qv::support::to_compact_json(values).size();
  if (size > 1'000'000) std::abort();
  values["padding"] = std::string(1'000'000 - size - std::string(R"(,"padding":"")").size(), 'x');
  return values;
}

bool plain_save(const std::filesystem::path& target, const std::string& bytes) {
  const std::filesystem::path temporary = target.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  const bool ok = ::fsync(fd) == 0 && ::rename(temporary.c_str(), target.c_str()) == 0;
  ::close(fd);
  return ok;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const int rounds = std::getenv("QV_BENCH_ROUNDS") ? std::atoi(std::getenv("QV_BENCH_ROUNDS")) : 200;
  char pattern[] = "/tmp/qv-set-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path scratch = pattern;
  ::setenv("XDG_DATA_HOME", scratch.c_str(), 1);
  qv::shell::AppHandle app(std::make_shared<qv::shell::AppCore>());
  if (auto ok = qv::app::setup_app(app); !ok) {
    std::fprintf(stderr, "setup failed: %s\n", ok.error().c_str());
    return 1;
  }
  auto& store = *app.state<qv::app::DataStore>();
  const qv::app::HelperCall call{qv::app::CallerKind::local, app, store};
  const std::filesystem::path team = scratch / "Tarnwick" / "team.json";
  const std::filesystem::path plain = scratch / "Tarnwick" / "plain.json";

  std::printf("set of 1,000,000 bytes on the local area, %d rounds each, medians\n", rounds);
  std::string json = "{\"rounds\":" + std::to_string(rounds);
  std::string written;  // kept between rounds, as the store keeps its text's storage
  for (const bool party : {true, false}) {
    std::vector<double> set_ms, call_ms, plain_ms, writer_ms;
    for (int round = -5; round < rounds; ++round) {  // five rounds to warm up
      const Json values = values_of_a_million_bytes(party, round + 10);
      // The set replaces both members the area holds, so this is its text after.
      const std::string bytes = qv::support::to_compact_json(values);
      if (bytes.size() != 1'000'000) return 1;
      const Json request{{"method", "set"}, {"area", "local"}, {"values", values}};
      const std::string request_text = qv::support::to_compact_json(Json{{"request", request}});

      Json owned = request;  // the call owns its request, as the command hands it over
      const bool plain_first = (round & 1) != 0;
      double write = 0;
      const auto plain_write = [&] {
        const auto start = Clock::now();
        const bool ok = plain_save(plain, bytes);
        write = ms_since(start);
        return ok;
      };
      if (plain_first && !plain_write()) return 1;
      auto start = Clock::now();
      // A set answers before the dispatch returns.
      qv::app::HelperAnswer answer = std::unexpected(std::string("no answer"));
      qv::app::dispatch_helper(call, std::move(owned), [&answer](qv::app::HelperAnswer a) { answer = std::move(a); });
      const double set = ms_since(start);
      if (!answer) {
        std::fprintf(stderr, "set failed: %s\n", answer.error().c_str());
        return 1;
      }
      // The writer alone, on the area the set just wrote, right after it: the
      // same value in the same state of the caches as the set's own writing.
      double writer = 0;
      {
        auto data = store.lock();
        start = Clock::now();
        written.clear();
        qv::support::append_compact_json((*data)->local, written);
        writer = ms_since(start);
      }
      if (written != bytes) return 1;
      if (!plain_first && !plain_write()) return 1;

      // The whole host side: the argument text read, the call, the answer written.
      start = Clock::now();
      auto parsed = qv::support::parse_json(request_text);
      qv::app::HelperAnswer whole = std::unexpected(std::string("no answer"));
      qv::app::dispatch_helper(call, std::move((*parsed)["request"]),
                               [&whole](qv::app::HelperAnswer a) { whole = std::move(a); });
      if (!whole) return 1;
      const std::string answer_text = qv::app::answer_text(std::move(*whole));
      const double host = ms_since(start);
      if (qv::support::to_compact_json((**store.lock()).local) != bytes) return 1;

      if (round >= 0) {
        set_ms.push_back(set);
        plain_ms.push_back(write);
        call_ms.push_back(host);
        writer_ms.push_back(writer);
      }
    }
    const double set = median(set_ms), host = median(call_ms), write = median(plain_ms), writer = median(writer_ms);
    const char* shape = party ? "party" : "text";
    std::printf(" %s (%s)\n", shape, party ? "nested records" : "one string");
    std::printf("  plain write + fsync + rename   %7.3f ms\n", write);
    std::printf("  set (storage call)             %7.3f ms   ratio %.2f (target <= 1.2)\n", set, set / write);
    std::printf("  set (request text to answer)   %7.3f ms   ratio %.2f\n", host, host / write);
    std::printf("  the writer alone on the value  %7.3f ms   %.0f %% of the set; the disk's write %.0f %%\n", writer,
                100 * writer / set, 100 * write / set);
    char line[320];
    std::snprintf(line, sizeof line,
                  ",\"%s\":{\"plainMs\":%.3f,\"setMs\":%.3f,\"setRatio\":%.3f,\"hostCallMs\":%.3f,\"hostCallRatio\":%.3f,"
                  "\"writerMs\":%.3f,\"writerShare\":%.3f,\"diskShare\":%.3f}",
                  shape, write, set, set / write, host, host / write, writer, writer / set, write / set);
    json += line;
  }
  std::filesystem::remove_all(scratch);
  std::printf("%s}\n", json.c_str());
  return 0;
}
