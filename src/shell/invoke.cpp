/*
 * Passes a command's answer to the channel it shares, where settle() lets just the first one
 * through, and looks up call arguments by name.
 */
#include "shell/invoke.h"

#include <utility>

#include "shell/invoke_channel.h"
#include "shell/main_thread.h"

namespace qv::shell {

InvokeReply::InvokeReply(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

InvokeReply::~InvokeReply() {
  // A moved-from reply has a null channel and rejects nothing.
  if (channel_ && !channel_->answered.load()) reject("the command ended without an answer");
}

void InvokeReply::resolve(std::string json_text) {
  if (channel_) channel_->settle(true, std::move(json_text));
}

void InvokeReply::reject(std::string message) {
  if (channel_) channel_->settle(false, std::move(message));
}

bool InvokeReply::answered() const { return !channel_ || channel_->answered.load(); }

std::expected<const support::Json*, std::string> InvokeCall::argument(std::string_view name) const {
  if (args.is_object()) {
    const auto found = args.find(std::string(name));
    // The pointer leads into args, so it must not be used after the call is gone.
    if (found != args.end()) return &*found;
  }
  return std::unexpected("the command " + command + " needs the argument " + std::string(name));
}

}  // namespace qv::shell
