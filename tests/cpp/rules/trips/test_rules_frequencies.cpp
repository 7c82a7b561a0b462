// Frequency rules: ordered and non-empty ranges, overlapping ranges of one
// trip, overlong headways.
#include <gtest/gtest.h>

#include "rules/trips/frequencies.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Tests three frequency rules over a feed holding only frequencies.txt: frequencies_basic for
// ranges whose start is not before their end, overlapping_frequency for overlapping ranges of one
// trip, and headway_reasonableness for headways above an hour. frequencies prepends the header, so
// data rows are numbered from 2, and overlap builds the expected error naming the current and the
// previous row. Case tables run under SCOPED_TRACE so a failure names its case.
Members frequencies(const std::string& rows) {
  return {{"frequencies.txt", "trip_id,start_time,end_time,headway_secs\n" + rows}};
}

TEST(RuleFrequenciesBasic, RangesInOrderAndNotEmpty) {
  // T3 running to 25:30:00 is accepted, so times past 24 hours count as later ones, and T4's end
  // written 8:05:00 is reported as 08:05:00.
  expect_notices(
      run_rule("frequencies_basic", frequencies("T1,10:00:00,09:00:00,600\n"
                                                "T2,08:05:00,08:05:00,600\n"
                                                "T3,08:00:00,25:30:00,600\n"
                                                "T4,25:30:00,8:05:00,600\n")),
      {{"start_and_end_range_out_of_order", kError, "start_time must be < end_time",
        {{"csvRowNumber", 2u},
         {"endFieldName", "end_time"},
         {"endValue", "09:00:00"},
         {"entityId", "T1"},
         {"filename", "frequencies.txt"},
         {"startFieldName", "start_time"},
         {"startValue", "10:00:00"}}},
       {"start_and_end_range_equal", kError, "start_time must be different from end_time",
        {{"csvRowNumber", 3u},
         {"endFieldName", "end_time"},
         {"entityId", "T2"},
         {"filename", "frequencies.txt"},
         {"startFieldName", "start_time"},
         {"value", "08:05:00"}}},
       {"start_and_end_range_out_of_order", kError, "start_time must be < end_time",
        {{"csvRowNumber", 5u},
         {"endFieldName", "end_time"},
         {"endValue", "08:05:00"},
         {"entityId", "T4"},
         {"filename", "frequencies.txt"},
         {"startFieldName", "start_time"},
         {"startValue", "25:30:00"}}}});
  // An absent frequencies.txt gives no notices.
  EXPECT_TRUE(run_rule("frequencies_basic", Members{}).notices.empty());
}

Expected overlap(std::uint64_t curr_row, const char* curr_start, std::uint64_t prev_row,
                 const char* prev_end, const char* trip_id) {
  return {"overlapping_frequency", kError, "frequencies overlap for a trip",
          {{"currCsvRowNumber", curr_row},
           {"currStartTime", curr_start},
           {"prevCsvRowNumber", prev_row},
           {"prevEndTime", prev_end},
           {"tripId", trip_id}}};
}

TEST(RuleOverlappingFrequency, SortedNeighboursOfEachTrip) {
  struct Case {
    const char* label;
    std::string rows;
    std::vector<Expected> expected;
  };
  // Rows of one trip are sorted before neighbours are compared: 25:00-27:00 on row 2 and
  // 24:00-25:30 on row 3 become row 3 then row 2, so row 2 is the current range. Equal ranges with
  // headways 900, 300, 900 on rows 2, 3, 4 sort as 3, 2, 4, giving two notices. A range ending
  // exactly where the next starts is no overlap.
  const std::vector<Case> cases = {
      {"touching ranges", "T,06:00:00,09:00:00,600\nT,09:00:00,12:00:00,600\n", {}},
      {"one second of overlap", "T,06:00:00,09:00:00,600\nT,08:59:59,12:00:00,600\n",
       {overlap(3, "08:59:59", 2, "09:00:00", "T")}},
      {"only neighbours are compared",
       "T,06:00:00,12:00:00,600\nT,07:00:00,08:00:00,600\nT,09:00:00,10:00:00,600\n",
       {overlap(3, "07:00:00", 2, "12:00:00", "T")}},
      {"rows sorted before comparing, times over 24 hours",
       "T,25:00:00,27:00:00,600\nT,24:00:00,25:30:00,600\n",
       {overlap(2, "25:00:00", 3, "25:30:00", "T")}},
      {"equal ranges keep file order, the headway decides first",
       "T,06:00:00,07:00:00,900\nT,06:00:00,07:00:00,300\nT,06:00:00,07:00:00,900\n",
       {overlap(2, "06:00:00", 3, "07:00:00", "T"), overlap(4, "06:00:00", 2, "07:00:00", "T")}},
      {"trips in order of their first row",
       "U,06:00:00,08:00:00,600\nT,06:00:00,08:00:00,600\nT,07:00:00,09:00:00,600\n"
       "U,07:00:00,09:00:00,600\n",
       {overlap(5, "07:00:00", 2, "08:00:00", "U"), overlap(4, "07:00:00", 3, "08:00:00", "T")}},
      {"different trips never overlap", "T,06:00:00,08:00:00,600\nU,07:00:00,09:00:00,600\n", {}},
  };
  // Notices follow each trip's first row, so U (row 2) is reported before T (row 3), even though
  // T's overlap lies on an earlier row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_notices(run_rule("overlapping_frequency", frequencies(c.rows)), c.expected);
  }
}

TEST(RuleOverlappingFrequency, EmptyTripIdAndAbsentTableGiveNothing) {
  // Rows without trip_id are left out, even when their ranges overlap by an hour.
  EXPECT_TRUE(run_rule("overlapping_frequency",
                       frequencies(",06:00:00,08:00:00,600\n,07:00:00,09:00:00,600\n"))
                  .notices.empty());
  EXPECT_TRUE(run_rule("overlapping_frequency", Members{}).notices.empty());
}

TEST(RuleHeadwayReasonableness, AboveOneHourWithGoogleRules) {
  const Members members = frequencies("T,06:00:00,08:00:00,3600\nT,08:00:00,09:00:00,3601\n");
  // 3600 seconds is exactly one hour and passes; 3601 on row 3 is flagged, and this expectation
  // also names file, row and field after its context.
  expect_notices(run_rule("headway_reasonableness", members, {.google = true}),
                 {{"headway_too_large", kWarning,
                   "Headway of 3601 seconds is unusually large (> 1 hour)",
                   {{"filename", "frequencies.txt"}, {"csvRowNumber", 3u}, {"fieldName", "headway_secs"}},
                   "frequencies.txt", 3u, "headway_secs"}});
  // Without the google switch the rule is silent.
  EXPECT_TRUE(run_rule("headway_reasonableness", members).notices.empty());
}

}  // namespace
}  // namespace orvel
