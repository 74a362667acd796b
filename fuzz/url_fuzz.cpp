// The URL parser on any bytes. Besides not crashing, what it gives must be a
// serialised URL: ASCII only, and parsed again it gives itself, as the
// standard's serialiser promises. The page URLs the web engine reports are
// serialised already, and the host parses them once more to decide on them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "support/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv;
  const auto url = support::parse_url(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!url) return 0;
  bool ascii = true;
  for (const char c : url->href) ascii &= static_cast<unsigned char>(c) < 0x80;
  fuzz::require(ascii, "a serialised URL is ASCII");
  const auto again = support::parse_url(url->href);
  fuzz::require(again.has_value(), "a serialised URL parses");
  fuzz::require(again->href == url->href, "a serialised URL parses to itself");
  return 0;
}
