/*
 * Checks what load_updater makes of the state file in a folder: which texts it accepts, how it
 * derives the highWater mark and which stored flows survive. Most checks pass a text to loaded(),
 * which writes it to disk, loads it with a new Updater and returns the resulting flow_state for
 * comparison. The flows are envelopes signed once for the suite and shared as static members, so a
 * test has to copy one before altering it. The scratch folder, in contrast, belongs to a single
 * test.
 */
#include "flow_updates/flow_loading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update_testing.h"

namespace qv::flow_updates {
namespace {

namespace fs = std::filesystem;
using support::Json;
using update_testing::flow_content;
using update_testing::read_file;
using update_testing::TempFolder;
using update_testing::write_file;

class FlowLoading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto envelopes = update_testing::sign_all(Json::array({
        {{"content", support::to_compact_json(flow_content(7, "A-7", "a();"))}},
        {{"content", support::to_compact_json(flow_content(8, "B-8", "b();"))}},
        {{"content", support::to_compact_json(flow_content(50, "X-50", "x();"))}, {"key", "other"}},
    }));
    // sign_all gives an empty vector when it fails, so this has to return before the indexing
    // below.
    ASSERT_EQ(envelopes.size(), 3u);
    flow_7 = *support::parse_json(envelopes[0]);
    flow_8 = *support::parse_json(envelopes[1]);
    untrusted_50 = *support::parse_json(envelopes[2]);
  }

  // The state loaded from a file of this text.
  Json loaded(std::string_view text) {
    // Writing truncates the file, so repeated calls within one test do not see each other's text.
    write_file(state_file(), text);
    return load_updater(folder.path()).flow_state;
  }
  fs::path state_file() const { return folder / flow_state_file_name; }

  TempFolder folder;
  static inline Json flow_7;
  static inline Json flow_8;
  static inline Json untrusted_50;
};

TEST_F(FlowLoading, AMissingOrUnusableFileGivesAnEmptyState) {
  const Updater fresh = load_updater(folder / "not-there");
  EXPECT_EQ(fresh.path, folder / "not-there" / "flow-updates.json");
  EXPECT_EQ(fresh.flow_state, (Json{{"highWater", 1}}));
  EXPECT_EQ(fresh.message, "開始填表前會自動檢查流程更新");

  // The cut-off object shows that a broken text is dropped as a whole: its highWater of 9 is not
  // picked out and the mark is 1.
  for (const std::string_view text : {"", "not json", "[1,2]", "\"text\"", "{\"highWater\":9", "\xEF\xBB\xBF{}"}) {
    EXPECT_EQ(loaded(text), (Json{{"highWater", 1}})) << text;
  }
  // The loop leaves a regular file at this path, which has to go before a folder can take its
  // name.
  fs::remove(state_file());
  fs::create_directory(state_file());
  EXPECT_EQ(load_updater(folder.path()).flow_state, (Json{{"highWater", 1}}));
}

TEST_F(FlowLoading, AFileIsReadUpToItsSizeLimit) {
  const std::string head = R"({"highWater":9,"pad":")";
  const std::string tail = R"("})";
  // Head and tail take 22 and 2 bytes, so padding of the limit minus 24 makes a text of exactly
  // the limit. The second text below has one more x and is refused whole, which shows as a mark of
  // 1 instead of 9.
  const std::string fits = head + std::string(max_flow_state_file_bytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(fits.size(), 3'004'096u);
  EXPECT_EQ(loaded(fits)["highWater"], 9);
  EXPECT_EQ(loaded(head + std::string(fits.size() - head.size() - tail.size() + 1, 'x') + tail),
            (Json{{"highWater", 1}}));
}

TEST_F(FlowLoading, TheHighWaterMarkIsAtLeastOneAndTheStoredFlowsSequences) {
  struct Case {
    Json stored;
    Json active;
    Json previous;
    std::uint64_t expected;
  };
  const Json absent(Json::value_t::discarded);  // the member is left out
  // The expected mark is the largest of 1, a stored whole number and the sequences of the flows
  // that verify: 3 with flow_7 and flow_8 gives 8, while 9 with flow_7 stays 9. Stored values such
  // as "9", 2.5 or true count as 1. The envelope with sequence 50 is signed with the other key, so
  // it leaves the mark at 3.
  const std::vector<Case> cases = {
      {absent, absent, absent, 1}, {0, absent, absent, 1},       {1, absent, absent, 1},
      {-3, absent, absent, 1},     {2.5, absent, absent, 1},     {"9", absent, absent, 1},
      {true, absent, absent, 1},   {nullptr, absent, absent, 1}, {9, absent, absent, 9},
      {3, flow_7, absent, 7},      {9, flow_7, absent, 9},       {3, flow_7, flow_8, 8},
      {3, absent, flow_8, 8},      {3, untrusted_50, absent, 3},
  };
  for (const Case& c : cases) {
    Json state = Json::object();
    if (!c.stored.is_discarded()) state["highWater"] = c.stored;
    if (!c.active.is_discarded()) state["active"] = c.active;
    if (!c.previous.is_discarded()) state["previous"] = c.previous;
    EXPECT_EQ(loaded(support::to_compact_json(state))["highWater"], c.expected) << state.dump().substr(0, 80);
  }
}

TEST_F(FlowLoading, FlowsThatNoLongerVerifyBecomeNullAndEverythingElseStaysAsStored) {
  Json tampered = flow_8;
  // The signature of flow_7 does not fit the content of flow_8, so active turns null and its
  // sequence 8 does not count. The mark still rises from 2 to 7 because previous verifies.
  tampered["signature"] = flow_7["signature"];
  const Json state = loaded(support::to_compact_json(Json{
      {"active", tampered}, {"previous", flow_7}, {"highWater", 2}, {"paused", "yes"}, {"note", {1, 2}}}));
  EXPECT_EQ(state, (Json{{"active", nullptr}, {"previous", flow_7}, {"highWater", 7}, {"paused", "yes"},
                         {"note", {1, 2}}}));

  // An absent member stays absent, a null one null; nothing is written back.
  const std::string text = R"({"previous":null,"highWater":3,"active":)" + flow_7.dump(2) + "}";
  const Json kept = loaded(text);
  EXPECT_EQ(kept, (Json{{"previous", nullptr}, {"highWater", 7}, {"active", flow_7}}));
  EXPECT_FALSE(loaded(R"({"previous":null})").contains("active"));
  EXPECT_EQ(read_file(state_file()), R"({"previous":null})");
}

}  // namespace
}  // namespace qv::flow_updates
