// Every code the engine and its rules push is in the notice descriptor table
// with the severity the rule gives it.
#include <gtest/gtest.h>

#include "notice/notice_descriptors.hpp"
#include "rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Lists the notice codes pushed by the engine and its rules, each with the severity it is pushed
// at. It requires that find_notice_descriptor finds every code and that the descriptor's
// severity_level equals severity_level of that severity. A code missing from the table fails at
// ASSERT_NE and ends the test at that code. A wrong severity is reported and the loop goes on.
// Adding a pushed code or changing its severity means updating both this list and the descriptor
// table.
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
      {"number_out_of_range", kError},
      {"point_near_origin", kError},
      {"point_near_pole", kError},
      {"missing_stop_name", kError},
      {"stop_without_location", kError},
      {"same_name_and_description_for_stop", kWarning},
      {"wrong_parent_location_type", kError},
      {"unused_station", kInfo},
      {"station_with_parent_station", kError},
      {"location_without_parent_station", kError},
      {"platform_without_parent_station", kInfo},
      {"stop_access_specified_for_stop_with_no_parent_station", kError},
      {"stop_access_specified_for_incorrect_location", kError},
      {"pathway_to_stop_with_access_outside_of_station_pathways", kError},
      {"unused_stop", kWarning},
      {"stop_without_zone_id", kInfo},
      {"transfer_distance_too_large", kWarning},
      {"transfer_distance_above_2_km", kInfo},
      {"stop_headsign_invalid_char", kWarning},
      {"bidirectional_exit_gate", kError},
      {"missing_level_id", kError},
      {"pathway_loop", kWarning},
      {"pathway_to_wrong_location_type", kError},
      {"pathway_to_platform_with_boarding_areas", kError},
      {"pathway_dangling_generic_node", kWarning},
      {"pathway_unreachable_location", kError},
      {"forbidden_geography_id", kError},
      {"location_with_unexpected_stop_time", kError},
      {"stop_without_stop_time", kWarning},
      {"duplicate_geography_id", kError},
      {"forbidden_pickup_type", kError},
      {"forbidden_drop_off_type", kError},
      {"forbidden_arrival_or_departure_time", kError},
      {"missing_pickup_or_drop_off_window", kError},
      {"invalid_pickup_drop_off_window", kError},
      {"missing_pickup_drop_off_booking_rule_id", kWarning},
      {"forbidden_continuous_pickup_drop_off", kError},
      {"forbidden_real_time_booking_field_value", kError},
      {"forbidden_same_day_booking_field_value", kError},
      {"forbidden_prior_day_booking_field_value", kError},
      {"missing_prior_notice_duration_min", kError},
      {"invalid_prior_notice_duration_min", kError},
      {"forbidden_prior_notice_start_day", kError},
      {"prior_notice_last_day_after_start_day", kError},
      {"missing_prior_notice_last_day", kError},
      {"missing_prior_notice_last_time", kError},
      {"forbidden_prior_notice_start_time", kError},
      {"missing_prior_notice_start_time", kError},
      {"overlapping_zone_and_pickup_drop_off_window", kError},
      // locations.geojson notices, pushed by the rule that reports them.
      {"geo_json_unknown_element", kInfo},
      {"missing_required_element", kError},
      {"unsupported_geo_json_type", kError},
      {"unsupported_feature_type", kError},
      {"duplicate_geo_json_key", kError},
      {"unsupported_geometry_type", kError},
      {"geo_json_duplicated_element", kError},
      {"invalid_geometry", kError},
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
