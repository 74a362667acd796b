#include "flow_updates/flow_document.h"

#include "flow_updates/envelope.h"
#include "quorvel/settings.h"
#include "support/json/measure.h"
#include "support/json/scan.h"

namespace qv::flow_updates {

using support::Json;

namespace {

std::string flow_message(EnvelopeFailure failure) {
  switch (failure) {
    case EnvelopeFailure::key_encoding:
      return "流程公鑰編碼錯誤";
    case EnvelopeFailure::key_length:
      return "流程公鑰長度錯誤";
    case EnvelopeFailure::missing_payload:
      return "缺少流程內容";
    case EnvelopeFailure::payload_encoding:
      return "流程編碼錯誤";
    case EnvelopeFailure::missing_signature:
      return "缺少流程簽章";
    case EnvelopeFailure::signature_encoding:
      return "流程簽章編碼錯誤";
    case EnvelopeFailure::signature_length:
      return "流程簽章錯誤";
    case EnvelopeFailure::key_point:
      return "流程公鑰錯誤";
    case EnvelopeFailure::verification:
      return "流程簽章驗證失敗";
    case EnvelopeFailure::content_format:
      return "流程內容格式錯誤";
  }
  return "流程簽章驗證失敗";
}

bool is_integer_one(const Json& value) { return support::as_unsigned(value) == 1u; }

// A small top-level member as the reader gives it; null when absent.
Json member(const support::JsonTopLevel& content, std::string_view name) {
  const auto it = content.members.find(name);
  if (it == content.members.end()) return nullptr;
  return support::parse_json(it->second).value_or(Json());
}

}  // namespace

bool is_valid_flow_version(const Json& text) {
  if (!text.is_string()) return false;
  const std::string& name = text.get_ref<const std::string&>();
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         c == '.' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::expected<VerifiedFlow, std::string> verify_flow_update_with_key(const Json& envelope,
                                                                     std::string_view key_text) {
  const auto key = decode_update_key(key_text);
  if (!key) return std::unexpected(flow_message(key.error()));

  // The limit is on the compact form, so indentation in a stored or served text
  // neither helps nor hurts. Writing that form and reading it back gives an
  // equal value whenever the reader accepts its nesting, so the read-back is a
  // depth check and the later steps go on with the value as given.
  const support::CompactMeasure compact = support::measure_compact_json(envelope);
  if (compact.bytes > max_flow_envelope_bytes) return std::unexpected("流程更新檔過大");
  if (compact.depth > support::max_json_depth) return std::unexpected("流程更新格式錯誤");

  const auto payload = open_envelope(envelope, *key);
  if (!payload) return std::unexpected(flow_message(payload.error()));
  const auto content = support::scan_json_top_level(*payload);
  if (!content) return std::unexpected(flow_message(EnvelopeFailure::content_format));

  // A document for another format or a newer host interface is never run.
  if (!content->is_object || !is_integer_one(member(*content, "schema")) ||
      !is_integer_one(member(*content, "hostApi"))) {
    return std::unexpected("此流程需要更新桌面程式");
  }
  const auto sequence = support::as_unsigned(member(*content, "sequence"));
  if (!sequence || *sequence < 1) return std::unexpected("流程版本序號錯誤");
  const Json version = member(*content, "version");
  if (!is_valid_flow_version(version)) return std::unexpected("流程版本名稱錯誤");
  // The script is nearly all of the payload: decoded straight from its text.
  const auto script_text = content->members.find("script");
  auto script = script_text == content->members.end() ? std::nullopt : support::decode_json_string(script_text->second);
  // The script reaches the official window through the web engine's
  // user-script interface, which takes a C string: a NUL would end the whole
  // init script there, and the page would get neither the shim nor the flow.
  if (!script || script->empty() || script->size() > max_flow_script_bytes ||
      script->find('\0') != std::string::npos) {
    return std::unexpected("流程程式大小錯誤");
  }

  return VerifiedFlow{
      .version = version.get<std::string>(),
      .script = std::move(*script),
      .sequence = *sequence,
  };
}

std::expected<VerifiedFlow, std::string> verify_flow_update(const Json& envelope) {
  return verify_flow_update_with_key(envelope, settings::update_public_key);
}

}  // namespace qv::flow_updates
