// The catalog gate on any bytes as the signed content: signed with the test
// key, every input passes the signature and meets the document and route
// template rules. What passes is handed on as the document itself.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog_updates/catalog_document.h"
#include "fuzz_check.h"
#include "support/json.h"
#include "tally.h"
#include "test_signing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto catalog = catalog_updates::verify_catalog_update(fuzz::test_signer().envelope_text(content));
  fuzz::tally_outcome(catalog);
  if (!catalog) return 0;
  const auto reference = support::parse_json(content);
  fuzz::require(reference && support::json_equal(*catalog, *reference),
                "an accepted catalog is its content as read");
  return 0;
}
