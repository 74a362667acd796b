// Placeholder: the URL parser is being written.
#include "support/url.h"

namespace qv::support {

std::expected<Url, std::string> parse_url(std::string_view) { return std::unexpected("URL parser not built"); }

}  // namespace qv::support
