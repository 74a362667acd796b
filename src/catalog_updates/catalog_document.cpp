/*
 * Decides whether a downloaded or stored catalog text may be used, and hands back the parsed
 * document when it may. The key is decoded first, then the text passes a size limit, the envelope
 * parse, the signature check and a second parse of the signed payload; only then are the format
 * and the routes looked at. The first check that fails ends the work with its message, so the
 * order decides what a text with several faults reports. Nothing is kept between calls.
 */
#include "catalog_updates/catalog_document.h"

#include <array>
#include <optional>
#include <set>

#include "flow_updates/envelope.h"
#include "quorvel/settings.h"
#include "support/unicode.h"

namespace qv::catalog_updates {

using flow_updates::EnvelopeFailure;
using support::Json;

namespace {

// Limits count UTF-8 bytes, not characters: at three bytes for a common Chinese character, 300
// bytes hold 100 of them.
constexpr std::size_t max_name_bytes = 300;
constexpr std::size_t max_text_bytes = 1000;
constexpr std::uint64_t max_days = 30;
constexpr std::size_t max_spots = 50;

// The office names the flow knows how to fill in. An office it does not know
// needs a newer application, so it is not reported as a broken field.
constexpr std::array<std::string_view, 3> known_offices{
    "太魯閣國家公園管理處", "玉山國家公園管理處", "雪霸國家公園管理處"};

// A member that route_failure is to read or let through must be listed here, since one template
// with an unlisted name refuses the whole catalog.
constexpr std::array<std::string_view, 8> route_fields{
    "id", "org", "plan", "label", "route", "notice", "numOfDays", "destination"};

// Coarser than the failure classes: the three key failures share one message, and so do a
// signature that does not decode and one of the wrong length.
std::string catalog_message(EnvelopeFailure failure) {
  switch (failure) {
    case EnvelopeFailure::key_encoding:
    case EnvelopeFailure::key_length:
    case EnvelopeFailure::key_point:
      return "行程公鑰錯誤";
    case EnvelopeFailure::missing_payload:
      return "缺少行程內容";
    case EnvelopeFailure::payload_encoding:
      return "行程編碼錯誤";
    case EnvelopeFailure::missing_signature:
      return "缺少行程簽章";
    case EnvelopeFailure::signature_encoding:
    case EnvelopeFailure::signature_length:
      return "行程簽章錯誤";
    case EnvelopeFailure::verification:
      return "行程簽章驗證失敗";
    case EnvelopeFailure::content_format:
      return "行程內容格式錯誤";
  }
  return "行程簽章驗證失敗";
}

// A string of at most `limit` bytes with something left after trimming.
bool is_filled_name(const Json& value, std::size_t limit) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  return text.size() <= limit && !support::is_blank(text);
}

// An absent member arrives here as null and passes, as does an empty string; only another type or
// more than 1000 bytes fails.
bool is_optional_text(const Json& value) {
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().size() <= max_text_bytes);
}

// A member that is absent or not an unsigned integer leaves as_unsigned empty, which never equals
// 1; for the sequence it counts as 0 and fails as well.
bool is_compatible(const Json& document) {
  return support::as_unsigned(support::member_or_null(document, "schema")) == 1u &&
         support::member_or_null(document, "kind") == Json("itineraries") &&
         support::as_unsigned(support::member_or_null(document, "hostApi")) == 1u &&
         support::as_unsigned(support::member_or_null(document, "sequence")).value_or(0) >= 1;
}

// One template, with the ids of the templates before it; the message of its
// first failing check, or nothing.
std::optional<std::string> route_failure(const Json& route, std::set<std::string>& seen_ids) {
  // Also guards the lines below: once this loop has passed, "id" and "org" are present and
  // strings, so at() and get_ref cannot throw.
  for (const char* field : {"id", "label", "org", "route"}) {
    if (!is_filled_name(support::member_or_null(route, field), max_name_bytes)) return "行程欄位錯誤";
  }
  // Ids are compared byte for byte and untrimmed, so "a" and "a " are two different ids.
  if (!seen_ids.insert(route.at("id").get<std::string>()).second) return "行程代碼重複";

  const std::string& org = route.at("org").get_ref<const std::string&>();
  bool known = false;
  for (const std::string_view office : known_offices) known |= org == office;
  if (!known) return "此行程需要新版 App";

  const auto days = support::as_unsigned(support::member_or_null(route, "numOfDays"));
  // The range is tested before the plan: 31 days is refused here whatever the plan holds, while 2
  // days with a plan of three entries fails the next check.
  if (!days || *days < 1 || *days > max_days) return "行程天數錯誤";
  const Json& plan = support::member_or_null(route, "plan");
  if (!plan.is_array() || plan.size() != *days) return "行程天數不符";
  for (const Json& day : plan) {
    const Json& spots = support::member_or_null(day, "spots");
    // A day needs 1 to 50 spots. The array test comes before has_invalid_spot, whose loop would
    // take an object's member values for spots.
    if (!day.is_object() || !spots.is_array() || spots.empty() || spots.size() > max_spots ||
        has_invalid_spot(spots)) {
      return "行程地點錯誤";
    }
  }

  if (has_unknown_route_field(route)) return "未知行程欄位";
  if (!is_optional_text(support::member_or_null(route, "destination")) ||
      !is_optional_text(support::member_or_null(route, "notice"))) {
    return "行程說明錯誤";
  }
  return std::nullopt;
}

}  // namespace

// An empty list gives false, so the caller has to refuse it separately.
bool has_invalid_spot(const Json& spots) {
  for (const Json& spot : spots) {
    if (!is_filled_name(spot, max_name_bytes)) return true;
  }
  return false;
}

// Names must match exactly, case included: "Notice" is unknown although "notice" is listed.
bool has_unknown_route_field(const Json& route) {
  for (const auto& [name, value] : route.items()) {
    bool known = false;
    for (const std::string_view field : route_fields) known |= name == field;
    if (!known) return true;
  }
  return false;
}

std::expected<Json, std::string> verify_catalog_update_with_key(std::string_view text, std::string_view key_text) {
  const auto key = flow_updates::decode_update_key(key_text);
  if (!key) return std::unexpected(catalog_message(key.error()));

  // Measured on the raw text, before anything is parsed.
  if (text.size() > max_catalog_bytes) return std::unexpected("行程清單過大");
  const auto envelope = support::parse_json(text);
  if (!envelope) return std::unexpected("行程更新格式錯誤");

  const auto payload = flow_updates::open_envelope(*envelope, *key);
  if (!payload) return std::unexpected(catalog_message(payload.error()));
  // Parsed only after the signature holds, so content that fails verification never reaches this
  // second parse.
  auto document = support::parse_json(*payload);
  if (!document) return std::unexpected(catalog_message(EnvelopeFailure::content_format));

  // "kind" keeps other signed content, a flow document for one, from passing
  // as a catalog.
  if (!is_compatible(*document)) return std::unexpected("行程更新不相容");
  // Refers into the document, which therefore must not be moved from until the loop below is done.
  const Json& routes = support::member_or_null(*document, "routes");
  if (!routes.is_array() || routes.empty() || routes.size() > max_catalog_routes) {
    return std::unexpected("行程數量錯誤");
  }
  std::set<std::string> seen_ids;
  for (const Json& route : routes) {
    if (auto failure = route_failure(route, seen_ids)) return std::unexpected(std::move(*failure));
  }
  return std::move(*document);
}

std::expected<Json, std::string> verify_catalog_update(std::string_view text) {
  return verify_catalog_update_with_key(text, settings::update_public_key);
}

}  // namespace qv::catalog_updates
