#include "shell/invoke_channel.h"

#include <memory>
#include <string>
#include <utility>

#include "shell/gobject.h"
#include "shell/main_thread.h"

namespace qv::shell {

InvokeReply::Channel::Channel(WebKitScriptMessageReply* reply_, JSCContext* context_)
    : reply(decltype(reply)::retain(reply_)), context(GObjectPtr<JSCContext>::retain(context_)) {}

InvokeReply::Channel::~Channel() {
  // The last owner may be a worker; WebKit objects are released on the main thread.
  if (!is_main_thread()) post_to_main([reply = std::move(reply), context = std::move(context)] {});
}

void InvokeReply::Channel::settle(bool ok, std::string text) {
  if (answered.exchange(true)) return;
  auto send = [reply = reply, context = context, ok, text = std::move(text)]() mutable {
    if (ok) {
      // Made from the text's bytes and length: no pass looks for its end, and
      // an ASCII text is copied without being converted.
      auto* held = new std::string(std::move(text));
      const BytesPtr bytes(g_bytes_new_with_free_func(
          held->data(), held->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, held));
      const auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context.get(), bytes.get()));
      webkit_script_message_reply_return_value(reply.get(), value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply.get(), text.c_str());
    }
  };
  if (is_main_thread()) {
    send();
  } else {
    post_to_main(std::move(send));
  }
}

}  // namespace qv::shell
