// Booking rule fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/flex/booking_rules.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// These are the nine columns, with booking_rule_id first. Each test row supplies the values in
// this order.
constexpr const char* kHeader =
    "booking_rule_id,booking_type,prior_notice_duration_min,prior_notice_duration_max,"
    "prior_notice_last_day,prior_notice_last_time,prior_notice_start_day,"
    "prior_notice_start_time,prior_notice_service_id\n";

// Runs the rule on booking_rules.txt alone and checks that every notice matches one of the
// declared notice kinds.
NoticeContainer run_booking(const std::string& rows) {
  NoticeContainer notices = run_rule("booking_rules_entity", {{"booking_rules.txt", kHeader + rows}});
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  return notices;
}

// Type 0 forbids prior_notice_duration_min and prior_notice_service_id. Type 1 needs the minimum
// and forbids the last day. Type 2 needs the last day and time and forbids the minimum.
// Forbidden-field notices come before missing-field notices. The duration and start-day checks
// apply whatever the type.
TEST(RuleBookingRulesEntity, ChecksInOrderPerRow) {
  struct Case {
    // type,min,max,last_day,last_time,start_day,start_time,service
    std::string fields;
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {"0,,,,,,,", {}},
      {"0,30,,,,,,SVC", {"forbidden_real_time_booking_field_value"}},
      {"1,30,,,,,,", {}},
      {"1,,,1,,,,", {"forbidden_same_day_booking_field_value", "missing_prior_notice_duration_min"}},
      {"2,,,1,17:00:00,,,", {}},
      {"2,,,,,,,", {"missing_prior_notice_last_day", "missing_prior_notice_last_time"}},
      {"2,10,,1,17:00:00,,,", {"forbidden_prior_day_booking_field_value"}},
      // Equal values pass; max below min and last day after start day do not.
      {"1,60,60,,,,,", {}},
      {"1,60,30,,,,,", {"invalid_prior_notice_duration_min"}},
      {"2,,,3,17:00:00,3,08:00:00,", {}},
      {"2,,,3,17:00:00,2,08:00:00,", {"prior_notice_last_day_after_start_day"}},
      {"1,10,20,,,2,08:00:00,", {"forbidden_prior_notice_start_day"}},
      {"1,10,,,,,08:00:00,", {"forbidden_prior_notice_start_time"}},
      {"1,10,,,,2,,", {"missing_prior_notice_start_time"}},
      // An unrecognised or empty type skips the type checks, not the others.
      {"4,60,30,5,,,,SVC", {"invalid_prior_notice_duration_min"}},
      {",60,30,5,,,,SVC", {"invalid_prior_notice_duration_min"}},
      {"4,,20,4,,3,,",
       {"forbidden_prior_notice_start_day", "prior_notice_last_day_after_start_day",
        "missing_prior_notice_start_time"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    // BR1 becomes booking_rule_id, and each case is the second line of the file.
    EXPECT_EQ(codes(run_booking("BR1," + c.fields + "\n")), c.codes);
  }
}

// The rows are csvRowNumber 2, 3 and 4. PD's maximum of -1 still counts as set, so its start day
// is forbidden. Its last day of 4 exceeds its start day of 2. The last-day-after-start-day notice
// is the only one without a bookingRuleId.
TEST(RuleBookingRulesEntity, NoticeShapes) {
  JsonArray real_time_fields;
  // The forbidden field names are listed in column order.
  real_time_fields.emplace_back("prior_notice_duration_min");
  real_time_fields.emplace_back("prior_notice_service_id");
  expect_notices(
      run_booking("RT,0,30,,,,,,SVC\n"
                  "SD,1,60,30,,,,18:00:00,\n"
                  "PD,2,,-1,4,,2,,\n"),
      {{"forbidden_real_time_booking_field_value", kError,
        "booking_type REALTIME forbids fields for booking_rule_id RT: "
        "prior_notice_duration_min, prior_notice_service_id",
        {{"bookingRuleId", "RT"}, {"csvRowNumber", 2u}, {"fieldNames", JsonValue(real_time_fields)}}},
       {"invalid_prior_notice_duration_min", kError,
        "prior_notice_duration_max 30 is less than prior_notice_duration_min 60",
        {{"bookingRuleId", "SD"}, {"csvRowNumber", 3u}, {"priorNoticeDurationMax", 30},
         {"priorNoticeDurationMin", 60}}},
       {"forbidden_prior_notice_start_time", kError,
        "prior_notice_start_time is forbidden when prior_notice_start_day is not set",
        {{"bookingRuleId", "SD"}, {"csvRowNumber", 3u}, {"priorNoticeStartTime", "18:00:00"}}},
       {"forbidden_prior_day_booking_field_value", kError,
        "booking_type PRIORDAY forbids fields for booking_rule_id PD: prior_notice_duration_max",
        {{"bookingRuleId", "PD"}, {"csvRowNumber", 4u},
         {"fieldNames", JsonValue(JsonArray{JsonValue("prior_notice_duration_max")})}}},
       {"forbidden_prior_notice_start_day", kError,
        "prior_notice_start_day is forbidden when prior_notice_duration_max is set",
        {{"bookingRuleId", "PD"}, {"csvRowNumber", 4u}, {"priorNoticeDurationMax", -1},
         {"priorNoticeStartDay", 2}}},
       {"prior_notice_last_day_after_start_day", kError,
        "prior_notice_last_day is greater than prior_notice_start_day",
        {{"csvRowNumber", 4u}, {"priorNoticeLastDay", 4}, {"priorNoticeStartDay", 2}}},
       {"missing_prior_notice_last_time", kError,
        "prior_notice_last_time is required when booking_type=PRIORDAY",
        {{"bookingRuleId", "PD"}, {"csvRowNumber", 4u}}},
       {"missing_prior_notice_start_time", kError,
        "prior_notice_start_time is required when prior_notice_start_day is set",
        {{"bookingRuleId", "PD"}, {"csvRowNumber", 4u}, {"priorNoticeStartDay", 2}}}});
}

// A file with a header and no rows, or no file at all, gives no notices.
TEST(RuleBookingRulesEntity, NothingWithoutRecords) {
  EXPECT_TRUE(run_booking("").notices.empty());
  EXPECT_TRUE(run_rule("booking_rules_entity", {}).notices.empty());
}

}  // namespace
}  // namespace orvel
