// The compact size measure: the length of the text the writer writes, without
// writing it, and the deepest nesting.
#include "support/json/measure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/json/write.h"

namespace qv::support {
namespace {

// The replace handler matters for the value with broken UTF-8: by default dump() throws on it.
std::string reference_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(CompactMeasure, CountsWhatTheWriterWrites) {
  Json nested = Json::object();
  nested["k\"ey\n"] = Json::array({Json::array(), Json::object(), nullptr, true, false});
  // Puts an escaped quote, a character of several bytes and a newline deep inside a long string,
  // where a shortcut for plain text would miscount.
  const std::string long_text = std::string(70'000, 'a') + "\"流\n" + std::string(70'000, 'b');
  const std::vector<Json> values = {
      Json(nullptr), Json(true), Json(false), Json(0), Json(7), Json(-1), Json(-9223372036854775807LL - 1),
      Json(std::numeric_limits<std::uint64_t>::max()), Json(2.5), Json(-0.0), Json(1e300), Json(0.1),
      Json(""), Json("plain"), Json("\"\\\b\f\n\r\t\x01\x1f\x7f"), Json("流程 \xF0\x9F\x98\x80"),
      Json(std::string("broken \xff\xfe utf-8")), Json(long_text), Json::array(), Json::object(), nested,
      Json{{"b", 1}, {"a", {1, 2, {{"c", "d"}}}}}};
  for (const Json& value : values) {
    EXPECT_EQ(measure_compact_json(value).bytes, reference_text(value).size()) << reference_text(value).substr(0, 80);
    EXPECT_EQ(measure_compact_json(value).bytes, to_compact_json(value).size()) << reference_text(value).substr(0, 80);
  }
}

TEST(CompactMeasure, TellsTheDeepestNestingEvenBeyondWhatTheReaderTakes) {
  EXPECT_EQ(measure_compact_json(Json(5)).depth, 0u);
  // The outer array is level 1, the object and the array in it level 2, and the empty array inside
  // that one level 3. Empty containers count; a bare number has depth 0.
  EXPECT_EQ(measure_compact_json(Json::array({Json::object(), Json::array({Json::array()})})).depth, 3u);
  Json deep;
  Json* inner = &deep;
  // Goes down one member per round without recursion, turning each null into an object.
  for (std::size_t depth = 0; depth < 2 * max_json_depth; ++depth) inner = &(*inner)["a"];
  *inner = 1;
  const CompactMeasure measured = measure_compact_json(deep);
  EXPECT_EQ(measured.depth, 2 * max_json_depth);
  // Each level adds the six bytes of {"a":} and the innermost 1 adds one: two levels give
  // {"a":{"a":1}}, 13 bytes.
  EXPECT_EQ(measured.bytes, 2 * max_json_depth * std::string(R"({"a":})").size() + 1);
}

}  // namespace
}  // namespace qv::support
