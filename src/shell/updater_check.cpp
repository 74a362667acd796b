/*
 * Decides whether an update is on offer. Building an updater checks the settings once and turns
 * them into a parsed key, a parsed running version and a resolved path, so later calls need not
 * check them again. A check then asks the endpoints in order: each address has its placeholders
 * filled in, the reply is fetched and parsed as JSON, and its version is compared with the running
 * one. A check changes no member, and the signature it returns is only carried along here, not
 * verified.
 */
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "shell/context.h"
#include "shell/updater.h"
#include "support/json.h"
#include "support/signature.h"

namespace qv::shell {

namespace {

// The search resumes behind the inserted value, so a value that contained the placeholder would
// not be replaced again without end.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// The file itself, not a link to it: the rename must replace the program, and
// a restart must start the same path.
std::expected<std::string, std::string> resolve_executable(const std::string& given) {
  // The link /proc/self/exe names the running program whatever its working directory or arguments;
  // realpath turns it into the real path. With a null buffer realpath allocates the result, hence
  // the free deleter.
  const std::string path = given.empty() ? std::string("/proc/self/exe") : given;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected("updater: cannot find the executable " + path);
  return std::string(resolved.get());
}

std::expected<std::string, std::string> string_member(const support::Json& document, std::string_view name) {
  const auto& value = support::member_or_null(document, name);
  if (!value.is_string()) return std::unexpected("updater: the feed's " + std::string(name) + " is not a string");
  return value.get<std::string>();
}

// Version, url and signature must be strings, and the first bad one in that order names the error.
// The version's form and the url's scheme are not looked at here.
std::expected<AppUpdate, std::string> parse_feed(std::string_view body) {
  auto document = support::parse_json(body);
  if (!document) return std::unexpected("updater: the feed is not JSON: " + document.error());
  if (!document->is_object()) return std::unexpected("updater: the feed is not a JSON object");
  AppUpdate update;
  auto version = string_member(*document, "version");
  auto url = string_member(*document, "url");
  auto signature = string_member(*document, "signature");
  if (!version) return std::unexpected(version.error());
  if (!url) return std::unexpected(url.error());
  if (!signature) return std::unexpected(signature.error());
  update.version = std::move(*version);
  update.url = std::move(*url);
  update.signature = std::move(*signature);
  // Notes are optional: null leaves them unset, while another type, such as a number, makes the
  // whole feed an error.
  const auto& notes = support::member_or_null(*document, "notes");
  if (notes.is_string()) {
    update.notes = notes.get<std::string>();
  } else if (!notes.is_null()) {
    return std::unexpected("updater: the feed's notes are not a string");
  }
  return update;
}

}  // namespace

std::string fill_endpoint(std::string endpoint) {
  replace_all(endpoint, "{{target}}", UpdaterPlugin::target());
  replace_all(endpoint, "{{arch}}", UpdaterPlugin::arch());
  return endpoint;
}

// Everything that can fail is done before the Updater is filled, so a caller gets either a
// complete one or an error. The endpoint list is never empty afterwards, which check() relies on
// to have a failure to report.
std::expected<Updater, std::string> Updater::make(const UpdaterPlugin::Settings& settings, UpdaterOptions options) {
  if (settings.endpoints.empty()) return std::unexpected("updater: no endpoint is configured");
  if (options.timeout.count() <= 0) return std::unexpected("updater: the time-out must be positive");
  // The setting wraps the whole key file in base64, so it is decoded first and then parsed as a
  // key file.
  const auto key_file = support::decode_base64_strict(settings.pubkey);
  if (!key_file) return std::unexpected("updater: the public key is not base64");
  auto key = support::minisign::parse_public_key_file(*key_file);
  if (!key) return std::unexpected("updater: the public key is unusable: " + key.error());
  auto current = parse_semantic_version(options.current_version);
  if (!current) return std::unexpected("updater: the running version " + options.current_version + " is invalid");
  auto executable = resolve_executable(options.executable);
  if (!executable) return std::unexpected(executable.error());

  Updater updater;
  updater.endpoints_ = settings.endpoints;
  updater.key_ = std::move(*key);
  updater.require_signed_version_ = settings.require_signed_version;
  updater.current_ = std::move(*current);
  updater.executable_ = std::move(*executable);
  updater.timeout_ = options.timeout;
  updater.download_cap_ = options.download_cap;
  updater.ca_file_ = std::move(options.ca_file);
  return updater;
}

std::expected<std::optional<AppUpdate>, std::string> Updater::check() const {
  std::string failure;
  for (const auto& endpoint : endpoints_) {
    auto answer = check_endpoint(fill_endpoint(endpoint));
    // "No update" is an answer too: the result holds an empty optional but still counts as
    // success, so later endpoints are not asked. Only a failure moves on to the next one.
    if (answer) return answer;
    // Each failure overwrites the one before, so when all endpoints fail the caller sees the last
    // one's error.
    failure = std::move(answer.error());
  }
  return std::unexpected(failure);
}

std::expected<std::optional<AppUpdate>, std::string> Updater::check_endpoint(const std::string& endpoint) const {
  support::HttpsRequest request;
  request.url = endpoint;
  // One byte past the cap tells a feed that fits from one that was cut.
  request.body_cap = update_feed_cap + 1;
  // Both limits apply to one endpoint. With 10000 ms and three endpoints that do not answer, a
  // check can take about 30 seconds.
  request.connect_timeout = timeout_;
  request.total_timeout = timeout_;
  request.ca_file = ca_file_;
  auto response = support::https_get(request);
  if (!response) {
    return std::unexpected(response.error() == support::HttpsFailure::body
                               ? "updater: the feed could not be read to its end"
                               : "updater: the feed could not be reached");
  }
  if (response->status == 204) return std::nullopt;
  if (response->status != 200) {
    return std::unexpected("updater: the feed answered status " + std::to_string(response->status));
  }
  // A body of exactly the cap passes; the extra byte allowed in the request is what makes a longer
  // one show up here.
  if (response->body.size() > update_feed_cap) return std::unexpected("updater: the feed is too large");
  auto update = parse_feed(response->body);
  if (!update) return std::unexpected(update.error());
  auto offered = parse_semantic_version(update->version);
  if (!offered) return std::unexpected("updater: the offered version " + update->version + " is invalid");
  // Equal precedence is no update, and build metadata does not count: 1.2.0+7 is not offered to a
  // running 1.2.0. A running 1.2.0-rc.1 is offered 1.2.0.
  if (compare_precedence(*offered, current_) <= 0) return std::nullopt;
  return std::optional<AppUpdate>(std::move(*update));
}

// The executable option stays empty, so make() resolves the running program itself; the download
// cap and CA file keep their defaults.
std::expected<Updater, std::string> make_updater(const AppHandle& app, std::chrono::milliseconds timeout) {
  UpdaterOptions options;
  options.timeout = timeout;
  options.current_version = app.context().identity.version;
  return Updater::make(app.updater().settings(), std::move(options));
}

}  // namespace qv::shell
