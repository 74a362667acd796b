// verify_flow_update of a flow envelope of about 1.5 MB (its compact form just
// under the limit), against the raw cost of what it cannot avoid: decoding the
// payload's base64 and one Ed25519 verification over the payload. Prints the
// ratio of the two at the end (the target is at most 1.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "flow_updates/flow_document.h"
#include "quorvel/settings.h"
#include "support/json.h"
#include "support/signature.h"
#include "support/unicode.h"

namespace {

using qv::support::Json;

// A script of the largest size, with the quotes and line breaks that real
// script text has (they are escaped in the document).
std::string largest_script() {
  const std::string piece = "function step(n) {\n  if (n > 0) return \"done: \" + n;\n  return 'wait';\n}\n";
  std::string script;
  while (script.size() < qv::flow_updates::max_flow_script_bytes) script += piece;
  script.resize(qv::flow_updates::max_flow_script_bytes);
  return script;
}

// The document text, grown by an ignored member until the envelope's compact
// form is just under the limit: 117 bytes of envelope around the base64.
std::string largest_content() {
  constexpr std::size_t payload_bytes = (qv::flow_updates::max_flow_envelope_bytes - 117) / 4 * 3;
  Json content = {{"schema", 1}, {"hostApi", 1}, {"sequence", 9}, {"version", "2026.12.1.1"},
                  {"script", largest_script()}, {"notes", ""}};
  const std::size_t base = qv::support::to_compact_json(content).size();
  content["notes"] = std::string(payload_bytes - base, 'n');
  return qv::support::to_compact_json(content);
}

std::string sign_with_the_test_key(const std::string& content) {
  const std::string file = "/tmp/qv-verify-bench-content.json";
  if (FILE* out = std::fopen(file.c_str(), "wb")) {
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
  }
  const std::string command = "node '" QV_SOURCE_DIR "/tools/sign-envelope.js' < " + file;
  std::string envelope;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[65536];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) envelope.append(chunk, n);
    ::pclose(pipe);
  }
  std::remove(file.c_str());
  return envelope;
}

const Json& envelope() {
  static const Json value = [] {
    auto parsed = qv::support::parse_json(sign_with_the_test_key(largest_content()));
    if (!parsed) {
      std::cerr << "could not make the envelope\n";
      std::exit(1);
    }
    return *parsed;
  }();
  return value;
}

void VerifyFlowUpdate(benchmark::State& state) {
  const Json& value = envelope();
  if (!qv::flow_updates::verify_flow_update(value)) state.SkipWithError("the envelope does not verify");
  state.counters["compact_bytes"] = static_cast<double>(qv::support::to_compact_json(value).size());
  for (auto _ : state) {
    auto flow = qv::flow_updates::verify_flow_update(value);
    benchmark::DoNotOptimize(flow);
  }
}

void DecodeAndVerifyOnly(benchmark::State& state) {
  const std::string& payload_text = envelope()["payload"].get_ref<const std::string&>();
  const std::string& signature_text = envelope()["signature"].get_ref<const std::string&>();
  const auto key = qv::support::decode_base64_strict(qv::support::trim_white_space(qv::settings::update_public_key));
  for (auto _ : state) {
    const auto payload = qv::support::decode_base64_strict(payload_text);
    const auto signature = qv::support::decode_base64_strict(signature_text);
    bool good = qv::support::verify_ed25519_strict(*signature, *payload, *key);
    benchmark::DoNotOptimize(good);
  }
}

BENCHMARK(VerifyFlowUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAndVerifyOnly)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto full = reporter.times.find("VerifyFlowUpdate");
  const auto raw = reporter.times.find("DecodeAndVerifyOnly");
  if (full != reporter.times.end() && raw != reporter.times.end() && raw->second > 0) {
    std::cout << "verify_flow_update / (base64 decode + Ed25519 verification) = " << full->second / raw->second
              << " (target at most 1.5)\n";
  }
  return 0;
}
