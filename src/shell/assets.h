#pragma once

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/embedded_asset.h"

namespace qv::shell {

// One asset as the local-page scheme answers it.
struct ServedAsset {
  std::string bytes;
  std::string content_type;
  std::string content_security_policy;
};

// The embedded asset table with the policy the shell serves its pages under.
class AssetProvider {
 public:
  AssetProvider() = default;
  AssetProvider(std::span<const support::EmbeddedAsset> assets, std::span<const std::string_view> script_hashes,
                std::map<std::string, std::vector<std::string>> page_hashes, std::vector<std::string> csp_directives);

  std::span<const support::EmbeddedAsset> assets() const { return assets_; }
  std::span<const std::string_view> script_hashes() const { return script_hashes_; }
  const std::map<std::string, std::vector<std::string>>& page_hashes() const { return page_hashes_; }

  // The policy text for the asset at `path`: the directives joined by "; ",
  // with the script hashes (and the page's own hashes) added to script-src.
  std::string content_security_policy(std::string_view path) const;

  // The asset at the absolute `path`, decompressed; an error when there is none
  // or its bytes do not decompress to their recorded size.
  std::expected<ServedAsset, std::string> get(std::string_view path) const;

 private:
  std::span<const support::EmbeddedAsset> assets_;
  std::span<const std::string_view> script_hashes_;
  std::map<std::string, std::vector<std::string>> page_hashes_;
  std::vector<std::string> csp_directives_;
};

// The content type the shell serves a path under, by its extension.
std::string_view content_type_for(std::string_view path);

// Decompresses one brotli stream that must give exactly `size` bytes.
std::expected<std::string, std::string> brotli_decompress(std::string_view packed, std::size_t size);

}  // namespace qv::shell
