// The storage calls against a plain model of the two areas: random sequences
// of set, remove, clear and get, with saves of the local area failing now and
// then, must answer what the model answers, byte for byte, and leave in
// team.json what the model last saved; an application started again from
// that file holds the model's local area. A get of the local area answers
// from the text of the last save, so this holds only while every change of
// the area that is no save drops that text.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "helper_testing.h"
#include "update_testing.h"
#include "main/storage_methods.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;
using support::Json;
using testing::HelperApp;
using testing::outcome;

// The model: two plain objects, written by nlohmann's own writer.
struct Model {
  Json local;
  Json session = Json::object();
  std::string saved;  // what team.json holds

  // A get: the whole area for no keys; else the members named by a string or
  // by the strings of an array; nothing for any other kind.
  static std::string get(const Json& area, const Json* keys) {
    if (!keys || keys->is_null()) return area.dump();
    Json found = Json::object();
    const auto take = [&](const Json& key) {
      if (key.is_string() && area.contains(key.get<std::string>())) found[key.get<std::string>()] = area[key.get<std::string>()];
    };
    if (keys->is_string()) take(*keys);
    if (keys->is_array()) {
      for (const Json& key : *keys) take(key);
    }
    return found.dump();
  }
};

class Sequence {
 public:
  explicit Sequence(unsigned seed) : random_(seed) {}

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  bool one_in(std::size_t n) { return below(n) == 0; }

  std::string key() {
    static const std::vector<std::string> keys = {"a", "b", "selectedMemberData", "selectedRouteId", "z", "é", "a b",
                                                  "\"", "玉山", ""};
    return keys[below(keys.size())];
  }

  Json value(int depth = 0) {
    static const std::vector<std::string> texts = {"", "玉山隊", "a\"b\\c\n\x01", "\u2028\u2029", "😀", "1.0", "null"};
    switch (below(depth < 2 ? 9 : 6)) {
      case 0: return nullptr;
      case 1: return one_in(2);
      case 2: return static_cast<std::uint64_t>(below(1000));
      case 3: return -static_cast<std::int64_t>(below(1000)) - 1;
      case 4: return static_cast<double>(below(1000)) / 8;
      case 5: return texts[below(texts.size())];
      case 6: {
        Json array = Json::array();
        for (std::size_t n = below(4); n > 0; --n) array.push_back(value(depth + 1));
        return array;
      }
      default: {
        Json object = Json::object();
        for (std::size_t n = below(4); n > 0; --n) object[key()] = value(depth + 1);
        return object;
      }
    }
  }

  // What a get asks for: nothing, null, a name, an array of names with
  // repeats and other kinds among them, or a kind that names nothing.
  std::optional<Json> keys() {
    switch (below(6)) {
      case 0: return nullptr;
      case 1: return key();
      case 2:
      case 3: {
        Json array = Json::array();
        for (std::size_t n = below(5); n > 0; --n) array.push_back(one_in(5) ? value(2) : Json(key()));
        return array;
      }
      case 4: return value(2);
      default: return std::nullopt;  // the member left out
    }
  }

 private:
  std::mt19937 random_;
};

// Texts compared, shown cut short when they differ: a write may be a megabyte.
::testing::AssertionResult same(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const auto cut = [](const std::string& text) { return text.size() > 400 ? text.substr(0, 400) + "…" : text; };
  return ::testing::AssertionFailure() << "\n  got:      " << cut(actual) << "\n  expected: " << cut(expected);
}

constexpr std::size_t limit_bytes = 200;  // the size limit while one is set

void run_sequence(unsigned seed, int steps) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  Sequence next(seed);
  const std::string start = R"({"a":1,"b":{"c":[1.5,-2,"玉山"]},"z":null})";
  HelperApp app({{"team.json", start}});
  Model model{testing::json(start), Json::object(), start};
  const fs::path temporary = app.folder() / "team.json.tmp";
  bool blocked = false;  // a folder stands in the temporary file's place
  std::optional<update_testing::FileSizeLimit> limit;

  for (int step = 0; step < steps; ++step) {
    // Now and then a save starts or stops failing: its temporary file cannot
    // be opened, or a size limit stops the write of a text longer than it.
    // (A write stopped by the limit leaves its temporary file behind.)
    if (next.one_in(12)) {
      blocked = !blocked;
      fs::remove(temporary);
      if (blocked) fs::create_directory(temporary);
    }
    if (next.one_in(12)) {
      if (limit) {
        limit.reset();
      } else {
        limit.emplace(limit_bytes);
      }
    }
    const bool local = !next.one_in(4);
    Json& area = local ? model.local : model.session;
    Json request = {{"area", local ? "local" : "session"}};
    Json changed = area;  // the area once the call has been carried out
    std::string expected = "ok null";
    switch (next.below(7)) {
      case 0:
      case 1: {
        request["method"] = "set";
        Json values = Json::object();
        for (std::size_t n = next.below(3) + 1; n > 0; --n) values[next.key()] = next.value();
        // A write too large for the area is refused whole.
        if (next.one_in(40)) values["big"] = std::string(max_set_bytes, 'x');
        for (const auto& [key, value] : values.items()) changed[key] = value;
        if (values.contains("big")) {
          changed = area;
          expected = "error 隊伍資料過大";
        }
        request["values"] = std::move(values);
        break;
      }
      case 2: {
        request["method"] = "remove";
        const std::string key = next.key();
        request["key"] = key;
        changed.erase(key);
        break;
      }
      case 3:
        if (!next.one_in(4)) {  // a clear empties the area, and is rarer
          request["method"] = "remove";
          request["key"] = next.value(2);  // a key that is no string removes nothing
          if (request["key"].is_string()) changed.erase(request["key"].get<std::string>());
          break;
        }
        request["method"] = "clear";
        changed = Json::object();
        break;
      default: {
        request["method"] = "get";
        const std::optional<Json> keys = next.keys();
        if (keys) request["keys"] = *keys;
        expected = "ok " + Model::get(area, keys ? &*keys : nullptr);
        break;
      }
    }
    const bool writes = request["method"] != "get";
    if (local && writes && expected == "ok null") {
      // The save of the area as it would be.
      const std::string text = changed.dump();
      if (blocked) {
        expected = "error 無法儲存隊伍資料";
      } else if (limit && text.size() > limit_bytes) {
        expected = "error 無法寫入隊伍資料";
      } else {
        model.saved = text;
      }
    }
    if (expected == "ok null") area = std::move(changed);

    const std::string call = "step " + std::to_string(step) + ": " + request.dump().substr(0, 400);
    ASSERT_TRUE(same(outcome(app.call(CallerKind::local, request)), expected)) << call;
    ASSERT_TRUE(same(app.team_text(), model.saved)) << call;
  }
  limit.reset();
  // Whatever the last call was, a get now answers the model's areas.
  EXPECT_EQ(outcome(app.local(R"({"method":"get","area":"local"})")), "ok " + model.local.dump());
  EXPECT_EQ(outcome(app.local(R"({"method":"get","area":"session"})")), "ok " + model.session.dump());
  // Started again from the file, the application holds the model's local area.
  HelperApp again({{"team.json", app.team_text()}});
  EXPECT_EQ(outcome(again.local(R"({"method":"get","area":"local"})")), "ok " + model.local.dump());
}

TEST(StorageModel, RandomCallsWithFailingSavesAnswerAndSaveWhatAPlainModelDoes) {
  for (unsigned seed = 1; seed <= 8; ++seed) run_sequence(seed, 800);
}

}  // namespace
}  // namespace qv::app
