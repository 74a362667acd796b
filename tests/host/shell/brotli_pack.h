#pragma once
// Brotli-compresses a text as the build embeds an asset, for tests that make
// asset tables of their own.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qv::shell::testing_assets {

inline std::string pack(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const uint8_t*>(raw.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

}  // namespace qv::shell::testing_assets
