#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::support {

// The CA file that the build trusts for its HTTPS requests: the test CA in test
// builds (local test hosts only), else empty for the system's trust store.
std::string trusted_ca_file();

struct HttpsRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::optional<std::string> user_agent;  // no User-Agent header at all when absent
  std::size_t body_cap = 0;               // at most this many body bytes are read
  std::chrono::milliseconds connect_timeout{3000};
  std::chrono::milliseconds total_timeout{7000};
  std::string ca_file = trusted_ca_file();
  // When set, the body is handed to it piece by piece as it arrives (the cap
  // counts it all the same) and the answer's body stays empty. Returning false
  // ends the transfer as a failed body read.
  std::function<bool(std::string_view)> body_sink;
};

struct HttpsResponse {
  long status = 0;
  std::string body;  // at most body_cap bytes
};

// How a GET failed, in the order the stores word their messages.
enum class HttpsFailure {
  client,  // the client could not be created
  send,    // no response (connection, TLS, time-out before headers, not https, a header
           // that cannot be sent as given) or status >= 400
  body,    // the body could not be read to its end (or the cap), the total time-out included
};

// One GET over a new client: https only, redirects not followed (a redirect's
// body is the answer), the given time-outs. Reaching the cap is no failure: the
// body is cut there and the transfer ends.
std::expected<HttpsResponse, HttpsFailure> https_get(const HttpsRequest& request);

}  // namespace qv::support
