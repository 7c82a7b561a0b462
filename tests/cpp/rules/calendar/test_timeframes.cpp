// Timeframe rules: start and end times, the service reference, overlapping
// windows.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include "rules/calendar/timeframes.hpp"
#include "../rule_test_support.hpp"
#include "calendar_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// The header has all four columns, so the row strings below only give values.
constexpr const char* kHeader = "timeframe_group_id,start_time,end_time,service_id\n";

// Builds a feed whose only file is timeframes.txt with the given rows appended.
Members timeframes(const std::string& rows) { return {{"timeframes.txt", kHeader + rows}}; }

Expected only_one(std::uint64_t row) {
  return {"timeframe_only_start_or_end_time_specified", kError,
          "start_time and end_time must both be set or both empty", {{"csvRowNumber", row}}};
}

Expected over_24h(std::uint64_t row, const char* field, const char* time) {
  return {"timeframe_start_or_end_time_greater_than_twenty_four_hours", kError,
          "timeframe time is greater than 24:00:00",
          {{"csvRowNumber", row}, {"fieldName", field}, {"time", time}}};
}

// 24:00:00 is accepted, and anything above it is reported. Row 4 gets both notices, the
// missing-pair one first. Row 5 is reported only for the missing pair. Row 6 leaves both times
// empty, which is allowed. Within a row, start_time comes before end_time.
TEST(RuleTimeframeStartAndEndTime, PairsAndTheStrictDayLimit) {
  const NoticeContainer got = run_rule("timeframe_start_and_end_time",
                                       timeframes("G,00:00:00,24:00:00,S\n"      // the limit passes
                                                  "G,24:00:01,100:00:00,S\n"    // both above
                                                  "G,25:00:00,,S\n"             // lone start above
                                                  "G,,08:00:00,S\n"             // lone end
                                                  "G,,,S\n"));                  // neither
  expect_notices(got, {over_24h(3, "start_time", "24:00:01"), over_24h(3, "end_time", "100:00:00"),
                       only_one(4), over_24h(4, "start_time", "25:00:00"), only_one(5)});
  for (const ValidationNotice& n : got.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  // With no timeframes.txt there is nothing to check.
  EXPECT_TRUE(run_rule("timeframe_start_and_end_time", {}).notices.empty());
}

// parentFilename names both calendar files, because an id may come from either one.
Expected missing_service(std::uint64_t row, const char* service) {
  return {"foreign_key_violation", kError, "missing referenced service_id",
          {{"childFieldName", "service_id"}, {"childFilename", "timeframes.txt"},
           {"csvRowNumber", row}, {"fieldValue", service}, {"parentFieldName", "service_id"},
           {"parentFilename", "calendar.txt or calendar_dates.txt"}}};
}

// WK is found in calendar.txt and HOL in calendar_dates.txt. Since the match is case-sensitive, wk
// matches neither.
TEST(RuleTimeframeServiceIdForeignKey, ServicesOfEitherCalendarFile) {
  const std::string calendar = std::string(kCalendarHeader) + "WK,1,1,1,1,1,0,0,20240101,20241231\n";
  const std::string dates = std::string(kDatesHeader) + "HOL,20240101,1\n";
  const std::string rows = "G,08:00:00,09:00:00,WK\n"
                           "G,08:00:00,09:00:00,HOL\n"
                           "G,08:00:00,09:00:00,wk\n"   // ids are case-sensitive
                           "G,08:00:00,09:00:00,NONE\n";
  Members members = timeframes(rows);
  members.emplace_back("calendar.txt", calendar);
  members.emplace_back("calendar_dates.txt", dates);
  const NoticeContainer got = run_rule("timeframe_service_id_foreign_key", members);
  expect_notices(got, {missing_service(4, "wk"), missing_service(5, "NONE")});
  for (const ValidationNotice& n : got.notices) EXPECT_TRUE(fits_a_declared_kind(n));

  // Without either calendar file every non-empty service_id is reported.
  expect_notices(run_rule("timeframe_service_id_foreign_key", timeframes(rows)),
                 {missing_service(2, "WK"), missing_service(3, "HOL"), missing_service(4, "wk"),
                  missing_service(5, "NONE")});
}

// The table is built by hand so that the header can be set freely. Only an ASCII case-insensitive
// match of the whole name enables the check. A leading space, an extra letter or a hyphen disables
// it.
TEST(RuleTimeframeServiceIdForeignKey, HeaderTestFoldsAsciiCaseOnly) {
  struct Case {
    const char* header;
    bool checked;
  };
  for (const Case c : {Case{"service_id", true}, Case{"SERVICE_ID", true}, Case{"Service_Id", true},
                       Case{"service_idx", false}, Case{" service_id", false},
                       Case{"service-id", false}}) {
    SCOPED_TRACE(c.header);
    GtfsFeed feed = new_test_feed();
    auto& table = present(feed, feed.timeframes, FeedFile::Timeframes);
    table.headers = {"timeframe_group_id", c.header};
    Timeframe timeframe;
    timeframe.service_id = intern(feed, "X");
    add_record(table, timeframe);
    // An empty service_id (a loaded feed has it only with an ERROR of the
    // file, which stops the rule first) is never reported.
    add_record(table, Timeframe{});
    const NoticeContainer got = run_rule(rule_by_id("timeframe_service_id_foreign_key"), feed);
    EXPECT_EQ(got.notices.size(), c.checked ? 1u : 0u);
  }
}

// In every case the rule returns nothing. This holds even though X references no service in the
// second, third and fourth cases. "8am" is an invalid time.
TEST(RuleTimeframeServiceIdForeignKey, SilentWhenAGateFails) {
  // An invalid date: an ERROR of calendar.txt.
  const std::string bad_calendar =
      std::string(kCalendarHeader) + "WK,1,1,1,1,1,0,0,2024-01-01,20241231\n";
  struct Case {
    const char* label;
    Members members;
  };
  const std::vector<Case> cases = {
      {"no timeframes.txt", {{"calendar_dates.txt", std::string(kDatesHeader) + "A,20240101,1\n"}}},
      {"calendar.txt with errors", {{"timeframes.txt", std::string(kHeader) + "G,,,X\n"},
                                    {"calendar.txt", bad_calendar}}},
      {"calendar_dates.txt with errors",
       {{"timeframes.txt", std::string(kHeader) + "G,,,X\n"},
        {"calendar_dates.txt", std::string(kDatesHeader) + "A,2024,1\n"}}},
      {"timeframes.txt with errors", {{"timeframes.txt", std::string(kHeader) + "G,8am,,X\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(run_rule("timeframe_service_id_foreign_key", c.members).notices.empty());
  }
}

// curr is the later window in start order and prev is the one it overlaps. currStartTime is before
// prevEndTime.
Expected overlap(std::uint64_t curr_row, const char* curr_start, std::uint64_t prev_row,
                 const char* prev_end, const char* service, const char* group) {
  return {"timeframe_overlap", kError,
          "timeframes overlap for same timeframe_group_id and service_id",
          {{"currCsvRowNumber", curr_row}, {"currStartTime", curr_start},
           {"prevCsvRowNumber", prev_row}, {"prevEndTime", prev_end}, {"serviceId", service},
           {"timeframeGroupId", group}}};
}

// Rows are grouped by (timeframe_group_id, service_id) and sorted by start time within each group.
// For key A, the order is rows 3, 5, 4. Row 5 starts at 09:00, before row 3 ends at 12:00. That is
// the one pair reported, so row 4 against row 3 is never reported. Notices follow the order in
// which the keys first appear: B, A, D, then the empty group.
TEST(RuleTimeframeOverlap, FirstOverlappingPairPerKeyInFirstAppearanceOrder) {
  const Members members = timeframes(
      "B,09:00:00,11:00:00,S\n"  // 2: key (B, S) appears first
      "A,08:00:00,12:00:00,S\n"  // 3: key (A, S)
      "A,11:00:00,13:00:00,S\n"  // 4
      "A,09:00:00,10:00:00,S\n"  // 5: sorts second, overlaps row 3 first
      "B,08:00:00,10:00:00,S\n"  // 6: sorts before row 2 and overlaps it
      "C,08:00:00,10:00:00,S\n"  // 7: touching windows
      "C,10:00:00,12:00:00,S\n"  // 8
      "D,08:00:00,09:00:00,S\n"  // 9: identical non-empty windows overlap
      "D,08:00:00,09:00:00,S\n"  // 10
      "E,10:00:00,10:00:00,S\n"  // 11: identical empty windows do not
      "E,10:00:00,10:00:00,S\n"  // 12
      ",08:00:00,10:00:00,S\n"   // 13: no group
      ",09:00:00,11:00:00,S\n"   // 14
      "A,08:30:00,09:00:00,T\n"  // 15: another service, alone
      "F,08:00:00,,S\n"          // 16: no end: takes no part
      "F,08:00:00,09:00:00,S\n");
  const NoticeContainer got = run_rule("timeframe_overlap", members);
  // For B, row 6 sorts first, so row 2 is curr. C's windows only touch at 10:00, which is not an
  // overlap.
  expect_notices(got, {overlap(2, "09:00:00", 6, "10:00:00", "S", "B"),
                       overlap(5, "09:00:00", 3, "12:00:00", "S", "A"),
                       overlap(10, "08:00:00", 9, "09:00:00", "S", "D"),
                       overlap(14, "09:00:00", 13, "10:00:00", "S", "")});
  for (const ValidationNotice& n : got.notices) EXPECT_TRUE(fits_a_declared_kind(n));

  // The same notices whatever the pool size.
  const TextFeed feed = load_text_feed(members);
  // The same loaded feed is run with 1 and with 8 worker threads. The notices and their order must
  // equal the first run exactly.
  for (const int threads : {1, 8}) {
    tbb::task_arena arena(threads);
    arena.execute([&] {
      EXPECT_EQ(run_rule(rule_by_id("timeframe_overlap"), feed.feed).notices, got.notices);
    });
  }
}

// Equal starts are ordered by end time. In the second case 09:00-12:00 sorts first. Row 2's start
// at 10:00 is before 12:00, so row 2 is curr.
TEST(RuleTimeframeOverlap, ReversedWindowTakesPartAsItIs) {
  // 10:00-08:00 sorts before 10:00-11:00 and ends before it starts: no
  // overlap; 09:00-12:00 starts before 10:00-08:00 ends.
  expect_notices(run_rule("timeframe_overlap", timeframes("G,10:00:00,08:00:00,S\n"
                                                          "G,10:00:00,11:00:00,S\n")),
                 {});
  expect_notices(run_rule("timeframe_overlap", timeframes("G,10:00:00,08:00:00,S\n"
                                                          "G,09:00:00,12:00:00,S\n")),
                 {overlap(2, "10:00:00", 3, "12:00:00", "S", "G")});
}

}  // namespace
}  // namespace orvel
