// The catalog gate on any text, as downloaded or stored: its size, the JSON
// reader, the envelope's members and their encodings. Signatures never hold.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog_updates/catalog_document.h"
#include "tally.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::fuzz::tally_outcome(
      qv::catalog_updates::verify_catalog_update(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
