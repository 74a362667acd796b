#include "shell/invoke_channel.h"

#include <memory>
#include <string>
#include <utility>

#include "shell/gobject.h"
#include "shell/main_thread.h"

namespace qv::shell {

InvokeReply::Channel::Channel(WebKitScriptMessageReply* reply_, JSCContext* context_)
    : reply(webkit_script_message_reply_ref(reply_)), context(JSC_CONTEXT(g_object_ref(context_))) {}

InvokeReply::Channel::~Channel() {
  // The last owner may be a worker; WebKit objects are released on the main thread.
  auto* r = reply;
  auto* c = context;
  post_to_main([r, c] {
    webkit_script_message_reply_unref(r);
    g_object_unref(c);
  });
}

void InvokeReply::Channel::settle(bool ok, std::string text) {
  if (answered.exchange(true)) return;
  auto* r = webkit_script_message_reply_ref(reply);
  auto* c = JSC_CONTEXT(g_object_ref(context));
  auto send = [r, c, ok, text = std::move(text)]() mutable {
    if (ok) {
      // Made from the text's bytes and length: no pass looks for its end, and
      // an ASCII text is copied without being converted.
      auto* held = new std::string(std::move(text));
      const BytesPtr bytes(g_bytes_new_with_free_func(
          held->data(), held->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, held));
      const auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(c, bytes.get()));
      webkit_script_message_reply_return_value(r, value.get());
    } else {
      webkit_script_message_reply_return_error_message(r, text.c_str());
    }
    webkit_script_message_reply_unref(r);
    g_object_unref(c);
  };
  if (is_main_thread()) {
    send();
  } else {
    post_to_main(std::move(send));
  }
}

}  // namespace qv::shell
