#pragma once

#include <webkit/webkit.h>

#include <atomic>
#include <string>

#include "shell/gobject.h"
#include "shell/invoke.h"

namespace qv::shell {

// The WebKit reply behind an InvokeReply. Settling posts the answer to the main
// thread, where the script values live.
struct InvokeReply::Channel {
  Channel(WebKitScriptMessageReply* reply, JSCContext* context);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void settle(bool ok, std::string text);

  std::atomic<bool> answered{false};
  // Let go on the main thread only; counting them is safe anywhere.
  RefPtr<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref> reply;
  GObjectPtr<JSCContext> context;
};

}  // namespace qv::shell
