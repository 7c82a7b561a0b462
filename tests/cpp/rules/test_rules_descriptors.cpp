// Every code the engine and its rules push is in the notice descriptor table
// with the severity the rule gives it.
#include <gtest/gtest.h>

#include "notice/notice_descriptors.hpp"
#include "rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

TEST(RuleDescriptors, PushedCodesAreDescribedWithTheirSeverity) {
  const std::vector<std::pair<const char*, NoticeSeverity>> pushed = {
      {"missing_calendar_and_calendar_date_files", kError},
      {"missing_required_file", kError},
      {"empty_file", kError},
      {"missing_required_field", kError},
      {"missing_recommended_file", kWarning},
      {"foreign_key_violation", kError},
      {"duplicate_key", kError},
      {"route_short_name_too_long", kWarning},
      {"route_long_name_contains_short_name", kWarning},
      {"route_both_short_and_long_name_missing", kError},
      {"same_name_and_description_for_route", kWarning},
      {"missing_bike_allowance", kWarning},
      {"missing_recommended_field", kWarning},
      {"missing_required_agency_id", kError},
      {"route_color_contrast", kWarning},
      {"duplicate_route_name", kWarning},
      {"unused_route", kWarning},
      {"u_r_i_syntax_error", kError},
      {"same_route_and_agency_url", kWarning},
      {"same_stop_and_agency_url", kWarning},
      {"same_stop_and_route_url", kWarning},
      {"inconsistent_agency_timezone", kError},
      {"inconsistent_agency_lang", kWarning},
      {"unused_agency", kWarning},
      {"agency_phone_invalid", kWarning},
      {"feed_info_lang_and_agency_lang_mismatch", kWarning},
      {"more_than_one_entity", kWarning},
      {"start_and_end_range_out_of_order", kError},
      {"missing_feed_info_date", kWarning},
      {"feed_expiration_date7_days", kWarning},
      {"feed_expiration_date30_days", kWarning},
      {"missing_feed_contact_email_and_url", kWarning},
      {"attribution_without_role", kWarning},
      {"translation_unexpected_value", kError},
      {"translation_unknown_table_name", kWarning},
      {"translation_foreign_key_violation", kError},
      {"unused_trip", kWarning},
      {"unusable_trip", kWarning},
      {"stop_time_with_only_arrival_or_departure_time", kError},
      {"stop_time_with_arrival_before_previous_departure_time", kError},
      {"missing_timepoint_value", kWarning},
      {"stop_time_timepoint_without_times", kError},
      {"missing_trip_edge", kError},
      {"missing_stop_times_record", kError},
      {"decreasing_or_equal_stop_time_distance", kError},
      {"forbidden_shape_dist_traveled", kError},
      {"trip_with_shape_dist_traveled_but_no_shape_distances", kInfo},
      {"fast_travel_between_consecutive_stops", kWarning},
      {"fast_travel_between_far_stops", kWarning},
      {"trip_headsign_matches_intermediate_stop", kInfo},
      {"unsorted_stop_times", kInfo},
      {"block_trips_with_overlapping_stop_times", kError},
      {"inconsistent_route_type_for_block_id", kWarning},
      {"duplicate_trip", kWarning},
      {"start_and_end_range_equal", kError},
      {"overlapping_frequency", kError},
      {"headway_too_large", kWarning},
      {"runtime_exception_in_validator_error", kError},
      {"runtime_exception_in_loader_error", kError},
      {"i_o_error", kError},
      {"malformed_json", kError},
      {"csv_parsing_failed", kError},
  };
  for (const auto& [code, severity] : pushed) {
    const NoticeDescriptor* d = find_notice_descriptor(code);
    ASSERT_NE(d, nullptr) << code;
    EXPECT_EQ(d->severity_level, severity_level(severity)) << code;
  }
}

}  // namespace
}  // namespace orvel
