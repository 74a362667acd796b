#pragma once

#include <span>
#include <string_view>

#include "main/helper_call.h"

namespace qv::app {

// A method owns its request, so that a set can move the values in.
using HelperMethodBody = HelperAnswer (*)(const HelperCall& call, support::Json request);
// A method that waits (for a task on the blocking pool, the network, or a store
// that such a task holds) answers through `reply` once that has ended, and
// keeps no worker meanwhile.
using HelperWaitingBody = void (*)(const HelperCall& call, support::Json request, HelperReply reply);

// What the official window may do with a method. Everything else is for the
// local pages alone.
enum class OfficialUse {
  never,
  always,
  session_area,  // only when the request's area is the string "session"
};

// One method of the helper command: its exact name, who may call it, and its
// body, one that answers at once or one that waits. A method without either is
// not available yet and is answered as an unknown one.
struct HelperMethod {
  std::string_view name;
  bool local;
  OfficialUse official;
  HelperMethodBody body;
  HelperWaitingBody waiting = nullptr;
};

// Every method, in one table.
std::span<const HelperMethod> helper_methods();

// The method of that name, byte for byte and case-sensitive; null for none.
const HelperMethod* find_helper_method(std::string_view name);

}  // namespace qv::app
