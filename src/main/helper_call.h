#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "main/data.h"
#include "shell/app_handle.h"
#include "support/json.h"

namespace qv::app {

// Who a helper call comes from, by its window's label and current page.
enum class CallerKind { untrusted, local, official };

// What a method body gets besides the request: the caller's kind (local or
// official, never untrusted), the application and the Data store.
struct HelperCall {
  CallerKind caller;
  shell::AppHandle app;
  DataStore& data;
};

// An answer's compact text, written already: a get writes the members it
// answers straight from the store, under its lock, rather than copy them out
// first (a party is a tree of thousands of allocations).
struct WrittenAnswer {
  std::string text;
};

// An answer value, written compactly for the page, or its text written
// already.
using AnswerValue = std::variant<support::Json, WrittenAnswer>;

// The compact text the page gets for an answer value.
inline std::string answer_text(AnswerValue value) {
  if (auto* written = std::get_if<WrittenAnswer>(&value)) return std::move(written->text);
  return support::to_compact_json(std::get<support::Json>(value));
}

// An answer value, or the message the page's promise rejects with.
using HelperAnswer = std::expected<AnswerValue, std::string>;

// Settles a call: called once, from any thread, at once or when the call's
// wait has ended.
using HelperReply = std::move_only_function<void(HelperAnswer)>;

// The messages of a store whose lock a failed holder left poisoned.
inline constexpr std::string_view storage_unavailable = "Storage unavailable";
inline constexpr std::string_view flow_updater_unavailable = "Flow updater unavailable";
inline constexpr std::string_view catalog_unavailable = "Catalog unavailable";

}  // namespace qv::app
