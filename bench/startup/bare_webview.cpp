// A bare WebKitGTK window: one web view loading a page from a custom scheme,
// nothing else (no bridge, no policy, no compression). It serves the files of
// an asset list ("<url path>\t<file>" lines) as they are on disk, so it loads
// the same bytes as the application. It lets a WebDriver session drive it.
// Given an answer file, it also has the least a page call can cost: a
// script-message handler "bare" in the page's own world that answers every
// message with the file's text, from the main thread, as a string made from
// its bytes (the helper benchmark's floor).
//   bare-webview --automation <asset list> <url path> [<answer file>]
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

std::map<std::string, std::string> files;
std::string first_path;
GBytes* answer = nullptr;
WebKitWebView* view = nullptr;

void serve(WebKitURISchemeRequest* request, gpointer) {
  const auto found = files.find(webkit_uri_scheme_request_get_path(request));
  if (found == files.end()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::ifstream in(found->second, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string body = bytes.str();
  GBytes* data = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  const std::string& path = found->first;
  const char* type = path.ends_with(".html") ? "text/html" : path.ends_with(".js") ? "text/javascript" : "text/plain";
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), type);
  g_object_unref(stream);
  g_bytes_unref(data);
}

gboolean answer_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* text = jsc_value_new_string_from_bytes(jsc_value_get_context(message), answer);
  webkit_script_message_reply_return_value(reply, text);
  g_object_unref(text);
  return TRUE;
}

GtkWidget* give_view(WebKitAutomationSession*, gpointer) { return GTK_WIDGET(view); }

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-webview");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(give_view), nullptr);
}

void activate(GtkApplication* app, gpointer) {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session",
                                      webkit_web_context_get_network_session_for_automation(context),
                                      "is-controlled-by-automation", TRUE, nullptr));
  if (answer) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::bare", G_CALLBACK(answer_message), nullptr);
  }
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 540, 850);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  gtk_window_present(GTK_WINDOW(window));
  webkit_web_view_load_uri(view, ("bare://localhost" + first_path).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    g_printerr("usage: bare-webview --automation <asset list> <url path> [<answer file>]\n");
    return 2;
  }
  if (argc == 5) {
    std::ifstream in(argv[4], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    answer = g_bytes_new(text.data(), text.size());
  }
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) files[line.substr(0, tab)] = line.substr(tab + 1);
  }
  first_path = argv[3];
  webkit_web_context_set_automation_allowed(webkit_web_context_get_default(), TRUE);
  g_signal_connect(webkit_web_context_get_default(), "automation-started", G_CALLBACK(automation_started), nullptr);
  GtkApplication* app = gtk_application_new("org.quorvel.barewebview", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  g_object_unref(app);
  if (answer) g_bytes_unref(answer);
  return status;
}
