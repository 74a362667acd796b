#pragma once
// What the tests of both update layers share: envelopes signed by the test
// tool (tools/sign-envelope.js), flow and catalog documents, a scratch folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace qv::update_testing {

using support::Json;

// Signs a batch of requests with one run of the tool; each request is an object
// as the tool's --batch takes it: {"content": text} or {"contentBase64": bytes},
// and optionally "key" ("other" for an untrusted key), "breaks", "extra",
// "signedContent", "pretty". Gives the envelope texts in request order; fails
// the test (and gives nothing) when the tool fails.
std::vector<std::string> sign_all(const Json& requests);
std::string sign(const Json& request);
Json sign_json(const Json& request);  // the envelope parsed

// A flow document with the given members and schema 1, hostApi 1.
Json flow_content(std::uint64_t sequence, std::string_view version = "2026.12.1.1",
                  std::string_view script = "console.log('flow');");

// A catalog document with the given sequence and route templates.
Json catalog_content(std::uint64_t sequence, const Json& routes);
// One valid route template.
Json route_template(std::string_view id = "sample-route");

// A scratch folder removed with everything in it at the end of the test.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The failure message of a result, or "(passed)" when it holds a value.
template <class T>
std::string message_of(const std::expected<T, std::string>& result) {
  return result ? std::string("(passed)") : result.error();
}

// Marks a file immutable while it lives, so that a rename over it fails even
// for root. `active()` is false where the file system or the process cannot.
class ImmutableFile {
 public:
  explicit ImmutableFile(std::filesystem::path file);
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  ~ImmutableFile();
  bool active() const { return active_; }

 private:
  bool set(bool on);
  std::filesystem::path file_;
  bool active_ = false;
};

// Limits the size of files this process writes while it lives (writes beyond
// fail instead of raising SIGXFSZ), so that a save fails in its write step.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes);
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit();

 private:
  unsigned long long previous_soft_ = 0;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace qv::update_testing
