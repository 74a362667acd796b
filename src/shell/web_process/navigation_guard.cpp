// Runs in every web process. The host decides which navigations a window
// refuses, in the UI process, where WebKit's navigation decision does not say
// which frame navigates; here, where the frame is known, the two are told apart.
//
// The top-level document announces each navigation it is about to start
// ("top-level-navigation", the URL as a string) from its `navigate` event, which
// the engine fires in the navigating document just before it asks the host. A
// refused navigation that was announced is ignored there, before the engine
// starts loading it: the document, its frames and any navigation that follows
// are left as they were.
//
// A refused navigation that was not announced (a redirect, one that another
// site's frame started) is named to the window's page ("navigation-refused",
// the URL) before WebKit goes on with it. A request of that page's top-level
// document for that URL is turned into one that nothing can load: it fails
// before anything leaves, and the window keeps its page. Frames and a page's
// own resources are left alone, whatever their URL.
//
// A navigation to another site may go on in another web process, in a page
// made for it, which the host cannot name in advance. So the host names each
// such refusal to every process too ("navigation-refused-elsewhere"), and hands
// a process it launches the ones of the last moments. They apply only to the
// first top-level request of a page that no window owns (the host names each
// window's own page to it as the window is built: "window-page"), and only for a
// short while: such a page is made at once for the navigation it carries on.
#include <webkit/webkit-web-process-extension.h>

#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

#include "shell/gobject.h"
#include "shell/web_process/navigation_messages.h"

namespace {

using qv::shell::GObjectPtr;

namespace messages = qv::shell::navigation_messages;
// A page's own refusals are few (its way out, the frames of another host); the
// set is only a memory of recent ones.
constexpr std::size_t most_remembered = 256;
constexpr gint64 carried_for_us = gint64{messages::carried_for_seconds} * G_USEC_PER_SEC;

WebKitWebProcessExtension* the_extension = nullptr;
WebKitScriptWorld* the_world = nullptr;  // our own: no page script reaches it

using Refusals = std::unordered_set<std::string>;

struct PageState {
  Refusals own;          // refused for this page's own window
  bool settled = false;  // a window's own page, or one past its first top-level request
};

struct Carried {
  std::string uri;
  gint64 since;  // monotonic time in this process
};
std::deque<Carried> carried;  // refused in some window; for a page made to carry it on

constexpr const char* page_key = "velstane-navigation-state";

// A fragment never reaches the network and is not always kept in the request.
std::string without_fragment(const char* uri) {
  std::string_view text = uri ? uri : "";
  return std::string(text.substr(0, text.find('#')));
}

PageState& state_of(WebKitWebPage* page) {
  return *static_cast<PageState*>(g_object_get_data(G_OBJECT(page), page_key));
}

void remember(Refusals& refusals, const char* uri) {
  if (refusals.size() >= most_remembered) refusals.clear();
  refusals.insert(without_fragment(uri));
}

void carry(const char* uri, gint64 since) {
  const gint64 now = g_get_monotonic_time();
  while (!carried.empty() && (carried.front().since + carried_for_us < now || carried.size() >= most_remembered)) {
    carried.pop_front();
  }
  carried.push_back({without_fragment(uri), since});
}

// Takes a carried refusal of `uri` that is still fresh.
bool take_carried(const std::string& uri) {
  const gint64 now = g_get_monotonic_time();
  for (auto it = carried.begin(); it != carried.end(); ++it) {
    if (it->uri == uri && it->since + carried_for_us >= now) {
      carried.erase(it);
      return true;
    }
  }
  return false;
}

// Whether the top-level document's load of `uri` is one its window refused:
// the page's own refusal, or, for the first top-level load of a page no window
// owns, one carried over from another process. Either is used up by it.
bool take_refusal(WebKitWebPage* page, const char* uri) {
  auto& state = state_of(page);
  const std::string key = without_fragment(uri);
  const bool first = !std::exchange(state.settled, true);
  return state.own.erase(key) > 0 || (first && take_carried(key));
}

const char* uri_of(WebKitUserMessage* message, const char* name) {
  GVariant* uri = webkit_user_message_get_parameters(message);
  if (g_strcmp0(webkit_user_message_get_name(message), name) != 0 || !uri ||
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
  if (!is_top_level(page, request, redirected)) return FALSE;
  if (!take_refusal(page, webkit_uri_request_get_uri(request))) return FALSE;
  // Returning TRUE would cancel the request, but WebKit then commits an empty
  // document in the page's place; a URL of no known scheme fails the load
  // instead, before any connection, and the old document stays.
  webkit_uri_request_set_uri(request, messages::dead_end_uri);
  return FALSE;
}

// A document that needs no request (about:blank, a data URL) is committed
// without one; its load is stopped as soon as it starts, from our own world so
// that no page script stands in for window.stop.
void on_uri_changed(WebKitWebPage* page, GParamSpec*, gpointer) {
  const char* uri = webkit_web_page_get_uri(page);
  const std::string_view text = uri ? uri : "";
  if (!text.starts_with("about:") && !text.starts_with("data:")) return;
  if (!take_refusal(page, uri)) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  auto context = GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, the_world));
  if (!context) return;
  (void)GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), "window.stop()", -1));
}

// Called from the top-level document's `navigate` listener, in our world.
void announce(const char* uri, gpointer page_id) {
  WebKitWebPage* page = webkit_web_process_extension_get_page(the_extension, GPOINTER_TO_SIZE(page_id));
  if (!page || !uri) return;
  // Sent at once, on the connection that carries the navigation decision that
  // the engine asks for next, so the host has it first.
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(messages::top_level_navigation, g_variant_new_string(uri)),
                                       nullptr, nullptr, nullptr);
}

// The `navigate` event fires in the document that navigates: the top-level
// document's own navigations, whether its script, a link, a form or a
// same-origin frame starts them. Frames navigating themselves fire it in their
// own documents, which are not listened to. A navigation within the document
// (a fragment, history.pushState) stays in the page and is not announced.
constexpr const char* listen_script =
    "(announce) => {"
    "  if (!globalThis.navigation) return;"
    "  navigation.addEventListener('navigate', (event) => {"
    "    if (event.isTrusted && !event.destination.sameDocument) announce(event.destination.url);"
    "  });"
    "}";

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  auto context = GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context) return;
  auto listen = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), listen_script, -1));
  auto callback = GObjectPtr<JSCValue>::adopt(
      jsc_value_new_function(context.get(), nullptr, G_CALLBACK(announce), GSIZE_TO_POINTER(webkit_web_page_get_id(page)),
                             nullptr, G_TYPE_NONE, 1, G_TYPE_STRING));
  if (!listen || !jsc_value_is_function(listen.get())) return;
  (void)GObjectPtr<JSCValue>::adopt(
      jsc_value_function_call(listen.get(), JSC_TYPE_VALUE, callback.get(), G_TYPE_NONE));
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), messages::window_page) == 0) {
    state_of(page).settled = true;
    return TRUE;
  }
  const char* uri = uri_of(message, messages::refused);
  if (uri) remember(state_of(page).own, uri);
  return uri != nullptr;
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_object_set_data_full(G_OBJECT(page), page_key, new PageState(),
                         [](gpointer state) { delete static_cast<PageState*>(state); });
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  g_signal_connect(page, "notify::uri", G_CALLBACK(on_uri_changed), nullptr);
}

gboolean on_process_message(WebKitWebProcessExtension*, WebKitUserMessage* message, gpointer) {
  const char* uri = uri_of(message, messages::refused_elsewhere);
  if (uri) carry(uri, g_get_monotonic_time());
  return uri != nullptr;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, GVariant* data) {
  the_extension = extension;
  the_world = webkit_script_world_new_with_name("velstane-navigation");
  // The refusals of the last moments, each with its age in milliseconds, for
  // a page this process was launched to make.
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE("a(sx)"))) {
    GVariantIter iter;
    const char* uri = nullptr;
    gint64 age_ms = 0;
    const gint64 now = g_get_monotonic_time();
    g_variant_iter_init(&iter, data);
    while (g_variant_iter_next(&iter, "(&sx)", &uri, &age_ms)) carry(uri, now - age_ms * 1000);
  }
  g_signal_connect(the_world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_process_message), nullptr);
}
