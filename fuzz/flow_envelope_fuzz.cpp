// The flow gate on any JSON document as the envelope, the way a downloaded or
// stored text reaches it: read by the JSON reader, then checked. Signatures
// never hold here; this covers the size measure, the envelope's members and
// their encodings.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "flow_updates/flow_document.h"
#include "fuzz_check.h"
#include "support/json.h"
#include "support/json/measure.h"
#include "tally.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv;
  const auto envelope = support::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!envelope) {
    fuzz::tally({"(not JSON: no envelope to check)"});
    return 0;
  }
  // The size limit is applied to a measure of the compact form, never written
  // out; the measure must be that form's length exactly.
  fuzz::require(support::measure_compact_json(*envelope).bytes == support::to_compact_json(*envelope).size(),
                "the compact measure equals the length of the compact text");
  fuzz::tally_outcome(flow_updates::verify_flow_update(*envelope));
  return 0;
}
