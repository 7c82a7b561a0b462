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
      {"number_out_of_range", kError},
      {"google_ic_price_check", kError},
      {"duplicate_fare_media", kWarning},
      {"route_networks_specified_in_more_than_one_file", kError},
      {"fare_transfer_rule_duration_limit_without_type", kError},
      {"fare_transfer_rule_duration_limit_type_without_duration_limit", kError},
      {"fare_transfer_rule_without_transfer_count", kError},
      {"fare_transfer_rule_invalid_transfer_count", kError},
      {"fare_transfer_rule_with_forbidden_transfer_count", kError},
      {"fare_product_with_multiple_default_rider_categories", kError},
      {"transfer_with_invalid_stop_location_type", kError},
      {"transfer_with_invalid_trip_and_route", kError},
      {"transfer_with_invalid_trip_and_stop", kError},
      {"transfer_with_suspicious_mid_trip_in_seat", kWarning},
      {"inconsistent_route_type_for_in_seat_transfer", kWarning},
      {"google_transfer_type_check", kWarning},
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
