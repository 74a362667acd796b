// Runs in every web process. The host decides which navigations a window
// refuses, in the UI process, where WebKit cannot tell the top-level document
// from a frame; here, where the request is made, the two are told apart.
//
// The host names each URL that a window refused ("navigation-refused", the URL
// as a string) to that window's page before WebKit goes on with the
// navigation. A request of the top-level document for such a URL is turned into
// one that nothing can load: it fails before anything leaves, and the window
// keeps its page. Frames and a page's own resources are left alone, whatever
// their URL.
//
// A navigation to another site may go on in another web process, under a new
// page. So the host also tells every process (and hands a process it launches
// its recent refusals); a page takes those that came before it was made, since
// a page made for such a navigation is made after the refusal.
#include <webkit/webkit-web-process-extension.h>

#include <string>
#include <string_view>
#include <unordered_set>

namespace {

// What the host and this module agree on; the host keeps the same texts.
constexpr const char* refused_message = "navigation-refused";
constexpr const char* dead_end_uri = "velstane-refused-navigation:";
// Refusals are few (a page's way out, the frames of another host); the set is
// only a memory of recent ones.
constexpr std::size_t most_remembered = 256;

using Refusals = std::unordered_set<std::string>;
Refusals in_process;  // told to the whole process: what the next page starts with
constexpr const char* page_key = "velstane-refused-navigations";

// A fragment never reaches the network and is not always kept in the request.
std::string without_fragment(const char* uri) {
  std::string_view text = uri ? uri : "";
  return std::string(text.substr(0, text.find('#')));
}

void remember(Refusals& refusals, const char* uri) {
  if (refusals.size() >= most_remembered) refusals.clear();
  refusals.insert(without_fragment(uri));
}

Refusals& refusals_of(WebKitWebPage* page) {
  return *static_cast<Refusals*>(g_object_get_data(G_OBJECT(page), page_key));
}

bool is_refused(WebKitWebPage* page, const char* uri) {
  return uri && refusals_of(page).contains(without_fragment(uri));
}

const char* refused_uri(WebKitUserMessage* message) {
  GVariant* uri = webkit_user_message_get_parameters(message);
  if (g_strcmp0(webkit_user_message_get_name(message), refused_message) != 0 || !uri ||
      !g_variant_is_of_type(uri, G_VARIANT_TYPE_STRING)) {
    return nullptr;
  }
  return g_variant_get_string(uri, nullptr);
}

// The page's URI follows the top-level document's provisional load (it moves
// to a redirect's target only after the redirected request is sent), while
// frames and resources leave it alone.
bool is_top_level(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected) {
  const std::string page_uri = without_fragment(webkit_web_page_get_uri(page));
  if (redirected) return without_fragment(webkit_uri_response_get_uri(redirected)) == page_uri;
  return without_fragment(webkit_uri_request_get_uri(request)) == page_uri;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  if (!is_refused(page, webkit_uri_request_get_uri(request)) || !is_top_level(page, request, redirected)) return FALSE;
  // Returning TRUE would cancel the request, but WebKit then commits an empty
  // document in the page's place; a URL of no known scheme fails the load
  // instead, before any connection, and the old document stays.
  webkit_uri_request_set_uri(request, dead_end_uri);
  return FALSE;
}

// A document that needs no request (about:blank, a data URL) is committed
// without one; its load is stopped as soon as it starts, from a world of our
// own so that no page script stands in for window.stop.
void on_uri_changed(WebKitWebPage* page, GParamSpec*, gpointer) {
  const char* uri = webkit_web_page_get_uri(page);
  if (!is_refused(page, uri)) return;
  const std::string_view text = uri;
  if (!text.starts_with("about:") && !text.starts_with("data:")) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  static WebKitScriptWorld* world = webkit_script_world_new();
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!context) return;
  JSCValue* result = jsc_context_evaluate(context, "window.stop()", -1);
  if (result) g_object_unref(result);
  g_object_unref(context);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* uri = refused_uri(message);
  if (uri) remember(refusals_of(page), uri);
  return uri != nullptr;
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_object_set_data_full(G_OBJECT(page), page_key, new Refusals(in_process),
                         [](gpointer refusals) { delete static_cast<Refusals*>(refusals); });
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  g_signal_connect(page, "notify::uri", G_CALLBACK(on_uri_changed), nullptr);
}

gboolean on_process_message(WebKitWebProcessExtension*, WebKitUserMessage* message, gpointer) {
  const char* uri = refused_uri(message);
  if (uri) remember(in_process, uri);
  return uri != nullptr;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, GVariant* data) {
  // The host's recent refusals, as an array of URL strings.
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING_ARRAY)) {
    GVariantIter iter;
    const char* uri = nullptr;
    g_variant_iter_init(&iter, data);
    while (g_variant_iter_next(&iter, "&s", &uri)) remember(in_process, uri);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_process_message), nullptr);
}
