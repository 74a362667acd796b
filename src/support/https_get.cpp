#include "support/https_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

#include "quorvel/settings.h"

namespace qv::support {

std::string trusted_ca_file() {
  if constexpr (settings::test_build) return std::string(settings::test_pki_dir) + "/ca.pem";
  return {};
}

namespace {

// curl's global set-up is not safe to race, and the checks start on worker
// threads: the first request does it, once for the whole process.
bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// What one transfer has seen so far; the callbacks fill it in.
struct Transfer {
  CURL* easy = nullptr;
  std::size_t cap = 0;
  const std::function<bool(std::string_view)>* sink = nullptr;
  std::size_t received = 0;  // body bytes taken, into `body` or the sink
  std::string body;
  bool final_headers = false;  // the headers of the real answer (not a 1xx) have all arrived
  bool stopped = false;        // we ended the transfer ourselves: the cap was reached
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // The empty line ends a header block; an interim 1xx block is followed by another.
  if (!t.final_headers && (line == "\r\n" || line == "\n")) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) t.final_headers = true;
    // A failing status decides the outcome; its body is not worth waiting for.
    if (status >= 400) return 0;
  }
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t offered = size * count;
  const std::size_t taken = std::min(offered, t.cap - t.received);
  if (*t.sink) {
    if (taken > 0 && !(*t.sink)(std::string_view(data, taken))) return 0;
  } else {
    t.body.append(data, taken);
  }
  t.received += taken;
  // Taking less than offered makes curl end the transfer (its write error).
  if (taken < offered) t.stopped = true;
  return taken;
}

// Also ends a transfer whose body has reached the cap exactly: what follows
// would not be read anyway, so a server that then stalls costs no time-out.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.final_headers && t.received >= t.cap) {
    t.stopped = true;
    return 1;
  }
  return 0;
}

// A header line that curl would send as given: a token for the name, and no
// line break or NUL in the value that could start another header.
bool well_formed(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  constexpr std::string_view token_symbols = "!#$%&'*+-.^_`|~";
  for (unsigned char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && token_symbols.find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

std::expected<HttpsResponse, HttpsFailure> https_get(const HttpsRequest& request) {
  if (!curl_ready()) return std::unexpected(HttpsFailure::client);
  Easy easy(curl_easy_init());
  if (!easy) return std::unexpected(HttpsFailure::client);

  // A header that cannot be formed fails the send, as a refused URL does.
  if (request.user_agent && !well_formed("User-Agent", *request.user_agent)) {
    return std::unexpected(HttpsFailure::send);
  }
  HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    if (!well_formed(name, value)) return std::unexpected(HttpsFailure::send);
    // "Name;" is curl's way to send a header whose value is empty.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
    if (!appended) return std::unexpected(HttpsFailure::client);
    headers.release();  // the list grew in place: `appended` is its head
    headers.reset(appended);
  }

  Transfer transfer;
  transfer.easy = easy.get();
  transfer.cap = request.body_cap;
  transfer.sink = &request.body_sink;

  CURL* h = easy.get();
  bool set = curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  // The application takes nothing from the environment but the home folder, so
  // no proxy variable may send a feed request anywhere else.
  set = set && curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                                static_cast<long>(request.connect_timeout.count())) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                                static_cast<long>(request.total_timeout.count())) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
  if (request.user_agent) {
    set = set && curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent->c_str()) == CURLE_OK;
  }
  if (!request.ca_file.empty()) {
    set = set && curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str()) == CURLE_OK;
    // Only the given CA: the system's certificate folder would otherwise be trusted beside it.
    set = set && curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr)) == CURLE_OK;
  }
  set = set && curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
  set = set && curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  if (!set) return std::unexpected(HttpsFailure::client);

  const CURLcode result = curl_easy_perform(h);

  // Without the answer's headers nothing was received: the send failed.
  if (!transfer.final_headers) return std::unexpected(HttpsFailure::send);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) return std::unexpected(HttpsFailure::send);
  const bool our_stop =
      transfer.stopped && (result == CURLE_WRITE_ERROR || result == CURLE_ABORTED_BY_CALLBACK);
  if (result != CURLE_OK && !our_stop) return std::unexpected(HttpsFailure::body);
  return HttpsResponse{status, std::move(transfer.body)};
}

}  // namespace qv::support
