// The local-page scheme: the embedded assets, each with its content type and
// the content security policy, for the application's own local windows only.
#include <libsoup/soup.h>

#include <memory>
#include <mutex>
#include <utility>

#include "shell/app_core.h"
#include "quorvel/settings.h"

namespace qv::shell {

namespace {

void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  const ErrorPtr error(g_error_new_literal(G_IO_ERROR, code, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Other origins reach the scheme too (an https page can ask for an image from
// it): only a window that shows one of the shell's own pages, and is one of
// the windows that may show them, gets an answer.
bool from_local_window(const AppCore& core, WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!view) return false;
  const auto window = core.find(view);
  if (!window || !core.is_local_window(window->label)) return false;
  const char* uri = webkit_web_view_get_uri(view);
  auto url = support::parse_url(uri ? uri : "");
  return url && is_local_page_url(*url);
}

// A scheme is registered on the web context once per process; it serves the
// application built last, while that application lasts.
struct Serving {
  std::mutex mutex;
  std::weak_ptr<const AppCore> core;
  bool registered = false;
};

Serving& serving() {
  static Serving* state = new Serving;  // the web context is never freed either
  return *state;
}

std::shared_ptr<const AppCore> serving_core() {
  auto& state = serving();
  std::lock_guard lock(state.mutex);
  return state.core.lock();
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const auto served = serving_core();
  if (!served) {
    fail(request, G_IO_ERROR_NOT_FOUND, "not found");
    return;
  }
  const auto& core = *served;
  auto url = support::parse_url(webkit_uri_scheme_request_get_uri(request));
  if (!url || !is_local_page_url(*url)) {
    fail(request, G_IO_ERROR_NOT_FOUND, "not found");
    return;
  }
  if (!from_local_window(core, request)) {
    fail(request, G_IO_ERROR_PERMISSION_DENIED, "refused");
    return;
  }
  auto asset = core.context.assets.get(url->path);
  if (!asset) {
    fail(request, G_IO_ERROR_NOT_FOUND, asset.error());
    return;
  }
  const auto size = asset->bytes.size();
  auto* bytes = new std::string(std::move(asset->bytes));
  const BytesPtr body(g_bytes_new_with_free_func(
      bytes->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, bytes));
  const auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
  const auto response =
      GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(AppCore& core) {
  auto& state = serving();
  {
    std::lock_guard lock(state.mutex);
    state.core = core.weak_from_this();
    if (std::exchange(state.registered, true)) return;
  }
  const std::string scheme(settings::local_scheme);
  webkit_web_context_register_uri_scheme(core.web_context, scheme.c_str(), on_scheme_request, nullptr, nullptr);
  // A secure context, as the pages' Web Crypto calls need.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(core.web_context),
                                                        scheme.c_str());
}

}  // namespace qv::shell
