/*
 * Finds embedded assets by exact path and turns a hit into a reply holding the unpacked bytes, a
 * content type and a policy text. get() drives the rest and unpacks first, so a damaged asset
 * gives an error before any policy is built. Nothing is cached: each request unpacks the asset and
 * joins the policy again.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace qv::shell {

// The two spans are kept as views, so the tables behind them must outlive the provider; the map
// and the directives are owned.
AssetProvider::AssetProvider(std::span<const support::EmbeddedAsset> assets,
                             std::span<const std::string_view> script_hashes,
                             std::map<std::string, std::vector<std::string>> page_hashes,
                             std::vector<std::string> csp_directives)
    : assets_(assets),
      script_hashes_(script_hashes),
      page_hashes_(std::move(page_hashes)),
      csp_directives_(std::move(csp_directives)) {}

std::string AssetProvider::content_security_policy(std::string_view path) const {
  std::string policy;
  for (const auto& directive : csp_directives_) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
    // The space in the prefix keeps script-src-elem from matching; "script-src 'self'" with one
    // hash H becomes "script-src 'self' H".
    if (directive == "script-src" || directive.starts_with("script-src ")) {
      for (const auto hash : script_hashes_) policy.append(" ").append(hash);
      if (const auto page = page_hashes_.find(std::string(path)); page != page_hashes_.end()) {
        for (const auto& hash : page->second) policy.append(" ").append(hash);
      }
    }
  }
  return policy;
}

std::expected<ServedAsset, std::string> AssetProvider::get(std::string_view path) const {
  for (const auto& asset : assets_) {
    if (asset.path != path) continue;
    auto bytes = brotli_decompress(asset.brotli, asset.size);
    if (!bytes) return std::unexpected(std::string(path) + ": " + bytes.error());
    return ServedAsset{std::move(*bytes), std::string(content_type_for(path)), content_security_policy(path)};
  }
  return std::unexpected("no asset " + std::string(path));
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // No listed extension is a suffix of another ("a.json" does not end in ".js"), so the table's
  // order does not matter.
  for (const auto& [extension, type] : types) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::expected<std::string, std::string> brotli_decompress(std::string_view packed, std::size_t size) {
  std::string out(size, '\0');
  std::size_t written = size;
  // One spare byte shows a stream that is longer than recorded.
  out.push_back('\0');
  // With size 10 the decoder has room for 11: a stream of 9 or 11 bytes decodes but fails the
  // comparison, and one of 12 does not fit.
  written = out.size();
  const auto result = BrotliDecoderDecompress(packed.size(), reinterpret_cast<const uint8_t*>(packed.data()),
                                              &written, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || written != size) return std::unexpected("damaged asset");
  out.resize(size);
  return out;
}

}  // namespace qv::shell
