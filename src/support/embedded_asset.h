#pragma once

#include <cstddef>
#include <string_view>

namespace qv::support {

// One file of the web folder as the build embeds it: its absolute URL path, its
// bytes brotli-compressed, and the size they decompress to.
struct EmbeddedAsset {
  std::string_view path;
  std::string_view brotli;
  std::size_t size;
};

}  // namespace qv::support
