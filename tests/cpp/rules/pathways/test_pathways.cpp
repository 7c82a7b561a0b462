// Pathway rules on feeds written as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/pathways/pathways.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// The header's column order fixes the layout of each test row: "W1,A,B," for id, from and to, then
// mode, is_bidirectional, length, traversal_time and stair_count, so every data row has eight
// fields.
constexpr const char* kPathwaysHeader =
    "pathway_id,from_stop_id,to_stop_id,pathway_mode,is_bidirectional,length,traversal_time,"
    "stair_count\n";

// Loads the text through the real loaders, runs the rule, and checks every notice against the
// declared kinds. A notice that fits no kind fails the test but is still returned, so the caller's
// own comparisons still run.
NoticeContainer run_checked(std::string_view rule, const Members& members,
                            const Settings& settings = {}) {
  NoticeContainer notices = run_rule(rule, members, settings);
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  return notices;
}

// Keeps only the messages, in container order, so a comparison is order-sensitive. For example,
// row "2,0,,0," must give length, then traversal, then stairs.
std::vector<std::string> messages(const NoticeContainer& c) {
  std::vector<std::string> out;
  for (const auto& n : c.notices) out.emplace_back(n.message());
  return out;
}

// ---- pathways_basic ------------------------------------------------------------

TEST(RulePathwaysBasic, EachCheckOnItsOwnGate) {
  const std::string length = "pathway length is missing";
  // This is the rule's own message for traversal_time 0, which differs from the loader's "field
  // value is out of range" for the same value (see the test below).
  const std::string traversal = "value out of range";
  const std::string stairs = "stair_count should be provided for stairs";
  struct Case {
    // The row leaves out pathway_id, from_stop_id and to_stop_id; the loop below prefixes
    // "W1,A,B,".
    std::string row;  // mode,bidirectional,length,traversal_time,stair_count
    bool thorough;
    std::vector<std::string> messages;
  };
  // The cases show the gates. Missing length and missing stair_count on stairs (mode 2) are
  // reported only in thorough mode, while traversal_time 0 is reported in both modes. Mode 2 with
  // length 5 and stair_count 12 gives nothing.
  const std::vector<Case> cases = {
      {"1,0,,,", false, {}},
      {"1,0,,,", true, {length}},
      {"1,0,10,,", true, {}},
      // Exit gates need no length; an unrecognised mode is not an exit gate.
      {"7,0,,,", true, {}},
      {"9,0,,,", true, {length}},
      {"2,0,,,", true, {length, stairs}},
      {"2,0,,,", false, {}},
      {"2,0,5,,12", true, {}},
      {"1,0,10,0,", false, {traversal}},
      {"2,0,,0,", true, {length, traversal, stairs}},
      {"1,0,10,30,", true, {}},
  };
  for (const Case& c : cases) {
    // Labels a failure with its row and mode, since every case runs in the same test.
    SCOPED_TRACE(c.row + (c.thorough ? " thorough" : ""));
    const NoticeContainer notices =
        run_checked("pathways_basic", {{"pathways.txt", kPathwaysHeader + ("W1,A,B," + c.row) + "\n"}},
                    {.thorough = c.thorough});
    EXPECT_EQ(messages(notices), c.messages);
  }
}

TEST(RulePathwaysBasic, LocatedNoticesStartWithTheRow) {
  const NoticeContainer notices = run_checked(
      "pathways_basic",
      {{"pathways.txt", std::string(kPathwaysHeader) + "W1,A,B,1,0,10,30,\nW2,A,B,2,0,,0,\n"}},
      {.thorough = true});
  // Notices come in field order: length, traversal_time, stair_count. Each carries file, row and
  // field as its location, and the fields list them in the report's key order from presented().
  expect_notices(
      notices,
      {{"missing_recommended_field", kWarning, "pathway length is missing",
        {{"csvRowNumber", 3u}, {"fieldName", "length"}, {"filename", "pathways.txt"}},
        "pathways.txt", 3u, "length"},
       {"number_out_of_range", kError, "value out of range",
        {{"csvRowNumber", 3u}, {"fieldName", "traversal_time"}, {"fieldType", "integer"},
         {"fieldValue", 0u}, {"filename", "pathways.txt"}},
        "pathways.txt", 3u, "traversal_time"},
       {"missing_recommended_field", kWarning, "stair_count should be provided for stairs",
        {{"csvRowNumber", 3u}, {"fieldName", "stair_count"}, {"filename", "pathways.txt"}},
        "pathways.txt", 3u, "stair_count"}});
}

// Loads once and reads the load notices directly, so it can compare the loader's notice with the
// rule's. The rule run on the loaded feed skips run_checked and uses default, non-thorough
// settings.
TEST(RulePathwaysBasic, ZeroTraversalTimeIsReportedByTheLoaderAndAgainByTheRule) {
  const TextFeed loaded = load_text_feed(
      {{"pathways.txt", std::string(kPathwaysHeader) + "W1,A,B,1,0,10,0,\n"}});
  std::vector<std::string> load_messages;
  for (const ValidationNotice& n : loaded.load_notices.notices) {
    // Filters by code so that other load notices on this feed don't affect the comparison.
    if (n.code() == "number_out_of_range") load_messages.emplace_back(n.message());
  }
  EXPECT_EQ(load_messages, std::vector<std::string>{"field value is out of range"});
  EXPECT_EQ(messages(run_rule(rule_by_id("pathways_basic"), loaded.feed)),
            std::vector<std::string>{"value out of range"});
}

TEST(RulePathwaysBasic, NothingWithoutPathwayRecords) {
  // Covers both cases: a pathways.txt with only its header, and a feed with no pathways.txt at all
  // (empty Members). Neither gives a notice, even in thorough mode.
  EXPECT_TRUE(run_rule("pathways_basic", {{"pathways.txt", kPathwaysHeader}}, {.thorough = true})
                  .notices.empty());
  EXPECT_TRUE(run_rule("pathways_basic", {}, {.thorough = true}).notices.empty());
}

// ---- bidirectional_exit_gate -----------------------------------------------------

TEST(RuleBidirectionalExitGate, OnlyAnExitGateMarkedBidirectional) {
  // Only W1, with mode 7 and is_bidirectional 1, is reported. An is_bidirectional of 0, empty or 2
  // is not reported, and neither is mode 6 with 1.
  const NoticeContainer notices = run_checked(
      "bidirectional_exit_gate",
      {{"pathways.txt", std::string(kPathwaysHeader) +
                            "W1,A,B,7,1,,,\n"  // reported
                            "W2,A,B,7,0,,,\n"
                            "W3,A,B,7,,,,\n"
                            "W4,A,B,7,2,,,\n"
                            "W5,A,B,6,1,,,\n"}});
  // This notice has no file, row or field location; csvRowNumber is a context entry.
  // isBidirectional and pathwayMode are signed integers, unlike the unsigned row number.
  expect_notices(notices,
                 {{"bidirectional_exit_gate", kError, "exit gate pathways must not be bidirectional",
                   {{"csvRowNumber", 2u}, {"isBidirectional", 1}, {"pathwayMode", 7}}}});
}

// ---- missing_level_id ------------------------------------------------------------

Members level_feed(bool with_levels) {
  // The stop rows are C=2, B=3, A=4, C=5, A=6 and D=7. D is on no pathway, so it can't be
  // reported.
  Members members = {
      {"stops.txt",
       "stop_id,stop_name,location_type,level_id\n"
       "C,Concourse,3,\n"  // last record of C has a level: not reported
       "B,Bridge,3,\n"
       "A,Platform A,0,L1\n"
       "C,Concourse,3,L1\n"
       "A,Platform A,0,\n"  // last record of A has none: reported with this row
       "D,Unused,3,\n"},
      {"pathways.txt", std::string(kPathwaysHeader) +
                           "W1,A,B,1,1,,,\n"
                           "W2,B,A,1,1,,,\n"
                           "W3,C,A,1,1,,,\n"
                           "W4,X,B,1,1,,,\n"},  // X names no stop
  };
  // levels.txt holds only a header: its presence, not its content, is what turns the check on.
  if (with_levels) members.emplace_back("levels.txt", "level_id,level_index\n");
  return members;
}

// B (last record at row 3) is reported before A (last record at row 6), so the order follows each
// stop's last record. C is not reported because its last record, row 5, has L1.
TEST(RuleMissingLevelId, OncePerStopWithTheLastRecordsRowInFileOrder) {
  const NoticeContainer notices =
      run_checked("missing_level_id", level_feed(true), {.thorough = true});
  expect_notices(
      notices,
      {{"missing_level_id", kError,
        "stops.level_id is required when levels.txt is present and stop is part of a pathway",
        {{"csvRowNumber", 3u}, {"stopId", "B"}, {"stopName", "Bridge"}}},
       {"missing_level_id", kError,
        "stops.level_id is required when levels.txt is present and stop is part of a pathway",
        {{"csvRowNumber", 6u}, {"stopId", "A"}, {"stopName", "Platform A"}}}});
}

TEST(RuleMissingLevelId, NeedsThoroughModeAndLevels) {
  // The first call drops thorough mode and the second drops levels.txt; each alone yields no
  // notice.
  EXPECT_TRUE(run_rule("missing_level_id", level_feed(true)).notices.empty());
  EXPECT_TRUE(run_rule("missing_level_id", level_feed(false), {.thorough = true}).notices.empty());
}

// ---- pathway_loop, pathway_endpoint_type, pathway_dangling_generic_node -----------

TEST(RulePathwayLoop, FromAndToTheSameStop) {
  // W2 on row 3 is the loop, while W1 from A to B is not.
  const NoticeContainer notices =
      run_checked("pathway_loop", {{"pathways.txt", std::string(kPathwaysHeader) +
                                                        "W1,A,B,1,0,,,\n"
                                                        "W2,A,A,1,0,,,\n"}});
  expect_notices(notices, {{"pathway_loop", kWarning,
                            "pathway from_stop_id and to_stop_id must be different",
                            {{"csvRowNumber", 3u}, {"pathwayId", "W2"}, {"stopId", "A"}}}});

  // Two empty ends are not a loop.
  GtfsFeed feed = new_test_feed();
  // The feed is built in memory so the record can have only pathway_id set, leaving from_stop_id
  // and to_stop_id at their defaults. add_record gives it row 2, since the table is empty (0 + 2).
  GtfsTable<Pathway>& pathways = present(feed, feed.pathways, FeedFile::Pathways);
  Pathway pathway;
  pathway.pathway_id = intern(feed, "W1");
  add_record(pathways, pathway);
  EXPECT_TRUE(run_rule(rule_by_id("pathway_loop"), feed).notices.empty());
}

// P1 and P2 are reported, so any child of a platform triggers the notice, even a generic node. P3
// (no children), E1 (an entrance) and ZZ (no such stop) give nothing.
TEST(RulePathwayEndpointType, StationsAndPlatformsWithChildren) {
  const NoticeContainer notices = run_checked(
      "pathway_endpoint_type",
      {{"stops.txt",
        "stop_id,location_type,parent_station\n"
        "ST,1,\n"
        "P1,,ST\n"    // absent type: a platform; has a boarding area
        "BA,4,P1\n"
        "P2,0,ST\n"   // a platform whose only child is a generic node
        "N1,3,P2\n"
        "P3,0,ST\n"   // a platform without children
        "E1,2,ST\n"},
       {"pathways.txt", std::string(kPathwaysHeader) +
                            "W1,ST,P1,1,0,,,\n"
                            "W2,E1,P2,1,0,,,\n"
                            "W3,E1,P3,1,0,,,\n"
                            "W4,E1,ZZ,1,0,,,\n"}});
  // Both W1 notices carry row 2; from_stop_id comes before to_stop_id within the row.
  expect_notices(
      notices,
      {{"pathway_to_wrong_location_type", kError, "pathway endpoints must not reference stations",
        {{"csvRowNumber", 2u}, {"fieldName", "from_stop_id"}, {"pathwayId", "W1"},
         {"stopId", "ST"}}},
       {"pathway_to_platform_with_boarding_areas", kError,
        "pathway endpoints should reference boarding areas when a platform has them",
        {{"csvRowNumber", 2u}, {"fieldName", "to_stop_id"}, {"pathwayId", "W1"},
         {"stopId", "P1"}}},
       {"pathway_to_platform_with_boarding_areas", kError,
        "pathway endpoints should reference boarding areas when a platform has them",
        {{"csvRowNumber", 3u}, {"fieldName", "to_stop_id"}, {"pathwayId", "W2"},
         {"stopId", "P2"}}}});
}

// Neighbours are counted as distinct stops in either direction. N1 reaches only A (W1 and W2), so
// it is dangling. N2 has itself and A, which makes two and is not reported. N4's only neighbour is
// itself. N3 is on no pathway and A is not a generic node, so neither is reported.
TEST(RulePathwayDanglingGenericNode, DistinctNeighboursCountedWithoutDirection) {
  const NoticeContainer notices = run_checked(
      "pathway_dangling_generic_node",
      {{"stops.txt",
        "stop_id,stop_name,location_type,parent_station\n"
        "N1,Twice to A,3,ST\n"
        "N2,Self and A,3,\n"
        "N3,Off the graph,3,\n"
        "N1,Twice to A again,3,\n"
        "A,Platform,0,\n"
        "N4,Self only,3,\n"},
       {"pathways.txt", std::string(kPathwaysHeader) +
                            "W1,N1,A,1,0,,,\n"
                            "W2,A,N1,1,0,,,\n"
                            "W3,N2,N2,1,0,,,\n"
                            "W4,N2,A,1,0,,,\n"
                            "W5,N4,N4,1,0,,,\n"}});
  // Each record of a dangling node is reported with its own row; a node
  // whose only neighbour is itself is dangling too.
  expect_notices(
      notices,
      {{"pathway_dangling_generic_node", kWarning,
        "generic node is incident to only one pathway endpoint",
        {{"csvRowNumber", 2u}, {"parentStation", "ST"}, {"stopId", "N1"},
         {"stopName", "Twice to A"}}},
       {"pathway_dangling_generic_node", kWarning,
        "generic node is incident to only one pathway endpoint",
        {{"csvRowNumber", 5u}, {"parentStation", ""}, {"stopId", "N1"},
         {"stopName", "Twice to A again"}}},
       {"pathway_dangling_generic_node", kWarning,
        "generic node is incident to only one pathway endpoint",
        {{"csvRowNumber", 7u}, {"parentStation", ""}, {"stopId", "N4"},
         {"stopName", "Self only"}}}});
}

}  // namespace
}  // namespace orvel
