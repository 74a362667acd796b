#pragma once

#include <span>
#include <string_view>

#include "main/helper_call.h"

namespace qv::app {

// A method owns its request, so that a set can move the values in.
using HelperMethodBody = HelperAnswer (*)(const HelperCall& call, support::Json request);

// What the official window may do with a method. Everything else is for the
// local pages alone.
enum class OfficialUse {
  never,
  always,
  session_area,  // only when the request's area is the string "session"
};

// One method of the helper command: its exact name, who may call it, and its
// body. A method without a body is not available yet and is answered as an
// unknown one.
struct HelperMethod {
  std::string_view name;
  bool local;
  OfficialUse official;
  HelperMethodBody body;
};

// Every method, in one table.
std::span<const HelperMethod> helper_methods();

// The method of that name, byte for byte and case-sensitive; null for none.
const HelperMethod* find_helper_method(std::string_view name);

}  // namespace qv::app
