#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_handle.h"
#include "shell/window.h"
#include "support/json.h"

namespace qv::shell {

// The channel that settles one page call. Either call answers it once; later
// calls do nothing. It may be used from any thread. A reply dropped without an
// answer rejects the call, so no page waits for ever on a lost task.
class InvokeReply {
 public:
  struct Channel;
  explicit InvokeReply(std::shared_ptr<Channel> channel);
  InvokeReply(InvokeReply&&) noexcept = default;
  InvokeReply& operator=(InvokeReply&&) noexcept = default;
  InvokeReply(const InvokeReply&) = delete;
  InvokeReply& operator=(const InvokeReply&) = delete;
  ~InvokeReply();

  // Resolves the page's promise with the value of this JSON text.
  void resolve(std::string json_text);
  // Rejects the page's promise with this message string.
  void reject(std::string message);
  bool answered() const;

 private:
  std::shared_ptr<Channel> channel_;
};

// One call of a command from page code, after the access list let it through.
struct InvokeCall {
  std::string command;
  support::Json args;  // the argument object
  Window window;       // the calling window
  AppHandle app;
  InvokeReply reply;
  // The URL of the page the calling window showed when the call arrived ("" when
  // it had none); read there, on the main thread, so a worker need not ask again.
  std::string page_url;

  // The argument `name`, or the shell's argument error when it is missing.
  std::expected<const support::Json*, std::string> argument(std::string_view name) const;
};

}  // namespace qv::shell
