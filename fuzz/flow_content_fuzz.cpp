// The flow gate on any bytes as the signed content: the input is signed with
// the test key, so every input passes the signature and meets the content
// rules. Flow documents are read by a fast reader of their own (only the top
// level is kept); it must take exactly the documents the full JSON reader
// takes, and read the same members from them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "flow_updates/flow_document.h"
#include "fuzz_check.h"
#include "support/json.h"
#include "tally.h"
#include "test_signing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto envelope = support::parse_json(fuzz::test_signer().envelope_text(content));
  fuzz::require(envelope.has_value(), "a signed envelope is JSON");
  const auto flow = flow_updates::verify_flow_update(*envelope);
  fuzz::tally_outcome(flow);

  const auto reference = support::parse_json(content);
  const bool refused_as_unreadable = !flow && flow.error() == "流程內容格式錯誤";
  fuzz::require(refused_as_unreadable == !reference.has_value(),
                "the content is refused as unreadable exactly when the JSON reader refuses it");
  if (!flow) return 0;

  fuzz::require(reference->is_object(), "an accepted flow document is an object");
  const support::Json& script = support::member_or_null(*reference, "script");
  fuzz::require(script.is_string() && script.get_ref<const std::string&>() == flow->script,
                "the script is the document's \"script\"");
  fuzz::require(support::member_or_null(*reference, "version") == support::Json(flow->version),
                "the version is the document's \"version\"");
  fuzz::require(support::as_unsigned(support::member_or_null(*reference, "sequence")) == flow->sequence,
                "the sequence is the document's \"sequence\"");
  return 0;
}
