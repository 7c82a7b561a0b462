// The static table of every notice type the validator can emit: its code,
// its severity level and the context fields its notices carry, each with the
// type text the notice schema shows. Validation never reads this table; it
// feeds `notice_codes()` and `notice_schema()` only.
//
// Codes are sorted by byte and each field list by name; the checks at the end
// of this file keep it that way.
#include "notice/notice_descriptors.hpp"

#include <array>
#include <cstddef>

namespace orvel {

namespace {

constexpr std::string_view kString = "string";
constexpr std::string_view kInteger = "integer";
constexpr std::string_view kObject = "object";
constexpr std::string_view kNumber = "number";
constexpr std::string_view kLatLonPair = "array<number,2>";

constexpr std::uint64_t kInfo = 0;
constexpr std::uint64_t kWarning = 1;
constexpr std::uint64_t kError = 2;

// All field lists, one after the other in code order.
constexpr NoticeFieldDescriptor kFields[] = {
    // agency_phone_invalid
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"filename", kString},
    // attribution_without_role
    {"attributionId", kString},
    {"csvRowNumber", kInteger},
    // bidirectional_exit_gate
    {"csvRowNumber", kInteger},
    {"isBidirectional", kObject},
    {"pathwayMode", kObject},
    // big_gap_in_service
    {"gapDurationDays", kNumber},
    {"gapEndDate", kString},
    {"gapStartDate", kString},
    {"serviceId", kString},
    // block_trips_with_overlapping_stop_times
    {"blockId", kString},
    {"csvRowNumberA", kInteger},
    {"csvRowNumberB", kInteger},
    {"intersection", kObject},
    {"serviceIdA", kString},
    {"serviceIdB", kString},
    {"tripIdA", kString},
    {"tripIdB", kString},
    // csv_parsing_failed
    {"charIndex", kInteger},
    {"columnIndex", kInteger},
    {"filename", kString},
    {"lineIndex", kInteger},
    {"message", kObject},
    {"parsedContent", kObject},
    // decreasing_or_equal_stop_time_distance
    {"csvRowNumber", kInteger},
    {"prevCsvRowNumber", kInteger},
    {"prevShapeDistTraveled", kNumber},
    {"prevStopSequence", kInteger},
    {"shapeDistTraveled", kNumber},
    {"stopId", kString},
    {"stopSequence", kInteger},
    {"tripId", kString},
    // duplicate_fare_media
    {"csvRowNumber1", kInteger},
    {"csvRowNumber2", kInteger},
    {"fareMediaId1", kString},
    {"fareMediaId2", kString},
    // duplicate_geo_json_key
    {"featureId", kString},
    {"firstIndex", kInteger},
    {"secondIndex", kInteger},
    // duplicate_geography_id
    {"csvRowNumberA", kInteger},
    {"csvRowNumberB", kInteger},
    {"featureIndex", kInteger},
    {"geographyId", kString},
    // duplicate_key
    {"fieldName1", kString},
    {"fieldName2", kString},
    {"fieldValue1", kString},
    {"fieldValue2", kString},
    {"filename", kString},
    {"newCsvRowNumber", kInteger},
    {"oldCsvRowNumber", kInteger},
    // duplicate_route_name
    {"agencyId", kString},
    {"csvRowNumber1", kInteger},
    {"csvRowNumber2", kInteger},
    {"routeId1", kString},
    {"routeId2", kString},
    {"routeLongName", kString},
    {"routeShortName", kString},
    {"routeTypeValue", kObject},
    // duplicate_trip
    {"exampleTripIds", kString},
    {"tripCount", kInteger},
    // duplicated_column
    {"fieldName", kString},
    {"filename", kString},
    {"firstIndex", kInteger},
    {"secondIndex", kInteger},
    // empty_column_name
    {"filename", kString},
    {"index", kInteger},
    // empty_file
    {"filename", kString},
    // empty_row
    {"csvRowNumber", kInteger},
    {"filename", kString},
    // expired_calendar
    {"csvRowNumber", kInteger},
    {"serviceId", kString},
    // fare_product_with_multiple_default_rider_categories
    {"csvRowNumber1", kInteger},
    {"csvRowNumber2", kInteger},
    {"fareProductId", kString},
    {"riderCategoryId1", kString},
    {"riderCategoryId2", kString},
    // fare_transfer_rule_duration_limit_type_without_duration_limit
    {"csvRowNumber", kInteger},
    // fare_transfer_rule_duration_limit_without_type
    {"csvRowNumber", kInteger},
    // fare_transfer_rule_invalid_transfer_count
    {"csvRowNumber", kInteger},
    {"transferCount", kInteger},
    // fare_transfer_rule_with_forbidden_transfer_count
    {"csvRowNumber", kInteger},
    // fare_transfer_rule_without_transfer_count
    {"csvRowNumber", kInteger},
    // feed_info_lang_and_agency_lang_mismatch
    {"agencyId", kString},
    {"agencyLang", kString},
    {"agencyName", kString},
    {"csvRowNumber", kInteger},
    {"feedLang", kString},
    // feed_valid_beyond_total_service_window
    {"feedEndDate", kString},
    {"feedStartDate", kString},
    {"serviceWindowEndDate", kString},
    {"serviceWindowStartDate", kString},
    // forbidden_arrival_or_departure_time
    {"arrivalTime", kObject},
    {"csvRowNumber", kInteger},
    {"departureTime", kObject},
    {"endPickupDropOffWindow", kObject},
    {"startPickupDropOffWindow", kObject},
    // forbidden_continuous_pickup_drop_off
    {"endPickupDropOffWindow", kObject},
    {"routeCsvRowNumber", kInteger},
    {"startPickupDropOffWindow", kObject},
    {"stopTimeCsvRowNumber", kInteger},
    {"tripId", kString},
    // forbidden_drop_off_type
    {"csvRowNumber", kInteger},
    {"endPickupDropOffWindow", kObject},
    {"startPickupDropOffWindow", kObject},
    // forbidden_geography_id
    {"csvRowNumber", kInteger},
    {"locationGroupId", kString},
    {"locationId", kString},
    {"stopId", kString},
    // forbidden_pickup_type
    {"csvRowNumber", kInteger},
    {"endPickupDropOffWindow", kObject},
    {"startPickupDropOffWindow", kObject},
    // forbidden_prior_notice_start_day
    {"bookingRuleId", kString},
    {"csvRowNumber", kInteger},
    {"priorNoticeDurationMax", kObject},
    {"priorNoticeStartDay", kObject},
    // forbidden_prior_notice_start_time
    {"bookingRuleId", kString},
    {"csvRowNumber", kInteger},
    {"priorNoticeStartTime", kObject},
    // forbidden_shape_dist_traveled
    {"csvRowNumber", kInteger},
    {"locationGroupId", kString},
    {"locationId", kString},
    {"shapeDistTraveled", kNumber},
    {"tripId", kString},
    // foreign_key_violation
    {"childFieldName", kString},
    {"childFilename", kString},
    {"csvRowNumber", kInteger},
    {"fieldValue", kString},
    {"parentFieldName", kString},
    {"parentFilename", kString},
    // future_calendar
    {"currentDate", kString},
    {"minServiceStartDate", kString},
    // future_feed
    {"currentDate", kString},
    {"feedStartDate", kString},
    // geo_json_duplicated_element
    {"duplicatedElement", kString},
    {"filename", kString},
    // geo_json_unknown_element
    {"filename", kString},
    {"unknownElement", kString},
    // google_ic_price_check
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"filename", kString},
    // google_transfer_type_check
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"filename", kString},
    // headway_too_large
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"filename", kString},
    // i_o_error
    {"exception", kObject},
    {"message", kObject},
    // inconsistent_agency_lang
    {"actual", kString},
    {"csvRowNumber", kInteger},
    {"expected", kString},
    // inconsistent_agency_timezone
    {"actual", kString},
    {"csvRowNumber", kInteger},
    {"expected", kString},
    // inconsistent_route_type_for_block_id
    {"blockId", kString},
    {"routeIds", kString},
    {"routeTypes", kString},
    // inconsistent_route_type_for_in_seat_transfer
    {"csvRowNumber", kInteger},
    {"fromRouteId", kString},
    {"fromRouteType", kString},
    {"toRouteId", kString},
    {"toRouteType", kString},
    // invalid_character
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"fieldValue", kString},
    {"filename", kString},
    // invalid_currency_amount
    {"csvRowNumber", kInteger},
    {"currencyCode", kString},
    {"fieldName", kString},
    {"fieldValue", kString},
    {"filename", kString},
    // invalid_geometry
    {"featureId", kString},
    {"featureIndex", kInteger},
    {"geometryType", kString},
    {"message", kObject},
    // invalid_pickup_drop_off_window
    {"csvRowNumber", kInteger},
    {"endPickupDropOffWindow", kObject},
    {"startPickupDropOffWindow", kObject},
    // invalid_prior_notice_duration_min
    {"bookingRuleId", kString},
    {"csvRowNumber", kInteger},
    {"priorNoticeDurationMax", kObject},
    {"priorNoticeDurationMin", kObject},
    // invalid_row_length
    {"csvRowNumber", kInteger},
    {"filename", kString},
    {"headerCount", kInteger},
    {"rowLength", kInteger},
    // leading_or_trailing_whitespaces
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"fieldValue", kString},
    {"filename", kString},
    // location_with_unexpected_stop_time
    {"csvRowNumber", kInteger},
    {"stopId", kString},
    {"stopName", kString},
    {"stopTimeCsvRowNumber", kInteger},
    // location_without_parent_station
    {"csvRowNumber", kInteger},
    {"locationType", kObject},
    {"stopId", kString},
    {"stopName", kString},
    // malformed_json
    {"filename", kString},
    {"message", kObject},
    // missing_bike_allowance
    {"csvRowNumber", kInteger},
    {"routeId", kString},
    {"tripId", kString},
    // missing_feed_contact_email_and_url
    {"csvRowNumber", kInteger},
    // missing_feed_info_date
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    // missing_level_id
    {"csvRowNumber", kInteger},
    {"stopId", kString},
    {"stopName", kString},
    // missing_pickup_drop_off_booking_rule_id
    {"csvRowNumber", kInteger},
    {"dropOffType", kNumber},
    {"pickupType", kNumber},
    // missing_pickup_or_drop_off_window
    {"csvRowNumber", kInteger},
    {"endPickupDropOffWindow", kObject},
    {"startPickupDropOffWindow", kObject},
    // missing_prior_day_booking_field_value
    {"bookingRuleId", kString},
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    // missing_prior_notice_duration_min
    {"bookingRuleId", kString},
    {"csvRowNumber", kInteger},
    // missing_prior_notice_last_day
    {"bookingRuleId", kString},
    {"csvRowNumber", kInteger},
    // missing_prior_notice_last_time
    {"bookingRuleId", kString},
    {"csvRowNumber", kInteger},
    // missing_prior_notice_start_time
    {"bookingRuleId", kString},
    {"csvRowNumber", kInteger},
    {"priorNoticeStartDay", kObject},
    // missing_recommended_column
    {"fieldName", kString},
    {"filename", kString},
    // missing_recommended_field
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"filename", kString},
    // missing_recommended_file
    {"filename", kString},
    // missing_required_agency_id
    {"agencyName", kObject},
    {"csvRowNumber", kInteger},
    {"filename", kString},
    // missing_required_column
    {"fieldName", kString},
    {"filename", kString},
    // missing_required_element
    {"featureId", kObject},
    {"featureIndex", kInteger},
    {"missingElement", kString},
    // missing_required_field
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"filename", kString},
    // missing_required_file
    {"filename", kString},
    // missing_stop_name
    {"csvRowNumber", kInteger},
    {"locationType", kString},
    {"stopId", kString},
    // missing_stop_times_record
    {"csvRowNumber", kInteger},
    {"locationGroupId", kString},
    {"locationId", kString},
    {"tripId", kString},
    // missing_timepoint_value
    {"csvRowNumber", kInteger},
    {"stopSequence", kInteger},
    {"tripId", kString},
    // missing_trip_edge
    {"csvRowNumber", kInteger},
    {"specifiedField", kString},
    {"stopSequence", kInteger},
    {"tripId", kString},
    // mixed_case_recommended_field
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"fieldValue", kString},
    {"filename", kString},
    // more_than_one_entity
    {"entityCount", kInteger},
    {"filename", kString},
    // new_line_in_value
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"fieldValue", kString},
    {"filename", kString},
    // non_ascii_or_non_printable_char
    {"columnName", kString},
    {"csvRowNumber", kInteger},
    {"fieldValue", kString},
    {"filename", kString},
    // number_out_of_range
    {"csvRowNumber", kInteger},
    {"entityId", kString},
    {"fieldName", kString},
    {"fieldType", kString},
    {"fieldValue", kNumber},
    {"filename", kString},
    // overlapping_frequency
    {"currCsvRowNumber", kInteger},
    {"currStartTime", kObject},
    {"prevCsvRowNumber", kInteger},
    {"prevEndTime", kObject},
    {"tripId", kString},
    // overlapping_zone_and_pickup_drop_off_window
    {"endPickupDropOffWindow1", kObject},
    {"endPickupDropOffWindow2", kObject},
    {"locationId1", kString},
    {"locationId2", kString},
    {"startPickupDropOffWindow1", kObject},
    {"startPickupDropOffWindow2", kObject},
    {"stopSequence1", kInteger},
    {"stopSequence2", kInteger},
    {"tripId", kString},
    // pathway_dangling_generic_node
    {"csvRowNumber", kInteger},
    {"parentStation", kString},
    {"stopId", kString},
    {"stopName", kString},
    // pathway_loop
    {"csvRowNumber", kInteger},
    {"pathwayId", kString},
    {"stopId", kString},
    // pathway_to_platform_with_boarding_areas
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"pathwayId", kString},
    {"stopId", kString},
    // pathway_to_stop_with_access_outside_of_station_pathways
    {"csvRowNumber", kInteger},
    {"pathwayId", kString},
    {"platformCode", kString},
    {"stopId", kString},
    // pathway_to_wrong_location_type
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"pathwayId", kString},
    {"stopId", kString},
    // pathway_unreachable_location
    {"csvRowNumber", kInteger},
    {"hasEntrance", kObject},
    {"hasExit", kObject},
    {"locationType", kObject},
    {"parentStation", kString},
    {"stopId", kString},
    {"stopName", kString},
    // platform_without_parent_station
    {"csvRowNumber", kInteger},
    {"stopId", kString},
    {"stopName", kString},
    // point_near_origin
    {"csvRowNumber", kInteger},
    {"entityId", kString},
    {"featureIndex", kInteger},
    {"filename", kString},
    {"latFieldName", kNumber},
    {"latFieldValue", kNumber},
    {"lonFieldName", kNumber},
    {"lonFieldValue", kNumber},
    // point_near_pole
    {"csvRowNumber", kInteger},
    {"entityId", kString},
    {"featureIndex", kInteger},
    {"filename", kString},
    {"latFieldName", kNumber},
    {"latFieldValue", kNumber},
    {"lonFieldName", kNumber},
    {"lonFieldValue", kNumber},
    // prior_notice_last_day_after_start_day
    {"csvRowNumber", kInteger},
    {"priorNoticeLastDay", kObject},
    {"priorNoticeStartDay", kObject},
    // route_both_short_and_long_name_missing
    {"csvRowNumber", kInteger},
    {"routeId", kString},
    // route_color_contrast
    {"csvRowNumber", kInteger},
    {"routeColor", kObject},
    {"routeId", kString},
    {"routeTextColor", kObject},
    // route_long_name_contains_short_name
    {"csvRowNumber", kInteger},
    {"routeId", kString},
    {"routeLongName", kString},
    {"routeShortName", kString},
    // route_networks_specified_in_more_than_one_file
    {"fieldName", kString},
    {"fileNameA", kString},
    {"fileNameB", kString},
    // route_short_name_too_long
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"filename", kString},
    {"routeId", kString},
    {"routeShortName", kString},
    // runtime_exception_in_loader_error
    {"exception", kObject},
    {"filename", kString},
    {"message", kObject},
    // runtime_exception_in_validator_error
    {"exception", kObject},
    {"message", kObject},
    {"validator", kString},
    // same_name_and_description_for_route
    {"csvRowNumber", kInteger},
    {"routeDesc", kString},
    {"routeId", kString},
    {"specifiedField", kString},
    // same_name_and_description_for_stop
    {"csvRowNumber", kInteger},
    {"stopDesc", kString},
    {"stopId", kString},
    // same_route_and_agency_url
    {"agencyCsvRowNumber", kInteger},
    {"agencyName", kString},
    {"routeCsvRowNumber", kInteger},
    {"routeId", kString},
    {"routeUrl", kString},
    // same_stop_and_agency_url
    {"agencyCsvRowNumber", kInteger},
    {"agencyName", kString},
    {"stopCsvRowNumber", kInteger},
    {"stopId", kString},
    {"stopUrl", kString},
    // same_stop_and_route_url
    {"routeCsvRowNumber", kInteger},
    {"routeId", kString},
    {"stopCsvRowNumber", kInteger},
    {"stopId", kString},
    {"stopUrl", kString},
    // service_extends_far_in_the_future
    {"serviceId", kString},
    {"serviceWindowEndDate", kString},
    // service_has_no_active_day_of_the_week
    {"csvRowNumber", kInteger},
    {"serviceId", kString},
    // service_never_active
    {"csvRowNumber", kInteger},
    {"filename", kString},
    {"serviceId", kString},
    // service_window_outside_feed_period
    {"daysAfterFeedEnd", kObject},
    {"daysBeforeFeedStart", kObject},
    {"serviceId", kString},
    {"serviceWindowEndDate", kString},
    {"serviceWindowStartDate", kString},
    // single_shape_point
    {"csvRowNumber", kInteger},
    {"shapeId", kString},
    // start_and_end_range_equal
    {"csvRowNumber", kInteger},
    {"endFieldName", kString},
    {"entityId", kString},
    {"filename", kString},
    {"startFieldName", kString},
    {"value", kObject},
    // start_and_end_range_out_of_order
    {"csvRowNumber", kInteger},
    {"endFieldName", kString},
    {"endValue", kObject},
    {"entityId", kString},
    {"filename", kString},
    {"startFieldName", kString},
    {"startValue", kObject},
    // station_with_parent_station
    {"csvRowNumber", kInteger},
    {"parentStation", kString},
    {"stopId", kString},
    {"stopName", kString},
    // stop_has_too_many_matches_for_shape
    {"match", kLatLonPair},
    {"matchCount", kInteger},
    {"shapeId", kString},
    {"stopId", kString},
    {"stopName", kString},
    {"stopTimeCsvRowNumber", kInteger},
    {"tripCsvRowNumber", kInteger},
    {"tripId", kString},
    // stop_headsign_invalid_char
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"filename", kString},
    // stop_time_timepoint_without_times
    {"csvRowNumber", kInteger},
    {"specifiedField", kString},
    {"stopSequence", kInteger},
    {"tripId", kString},
    // stop_time_with_arrival_before_previous_departure_time
    {"arrivalTime", kObject},
    {"csvRowNumber", kInteger},
    {"departureTime", kObject},
    {"prevCsvRowNumber", kInteger},
    {"tripId", kString},
    // stop_time_with_only_arrival_or_departure_time
    {"csvRowNumber", kInteger},
    {"specifiedField", kString},
    {"stopSequence", kInteger},
    {"tripId", kString},
    // stop_without_location
    {"csvRowNumber", kInteger},
    {"locationType", kString},
    {"stopId", kString},
    // stop_without_stop_time
    {"csvRowNumber", kInteger},
    {"stopId", kString},
    {"stopName", kString},
    // stop_without_zone_id
    {"csvRowNumber", kInteger},
    {"stopId", kString},
    {"stopName", kString},
    // stops_match_shape_out_of_order
    {"match1", kLatLonPair},
    {"match2", kLatLonPair},
    {"shapeId", kString},
    {"stopId1", kString},
    {"stopId2", kString},
    {"stopName1", kString},
    {"stopName2", kString},
    {"stopTimeCsvRowNumber1", kInteger},
    {"stopTimeCsvRowNumber2", kInteger},
    {"tripCsvRowNumber", kInteger},
    {"tripId", kString},
    // thread_execution_error
    {"exception", kObject},
    {"filename", kString},
    {"message", kObject},
    // timeframe_only_start_or_end_time_specified
    {"csvRowNumber", kInteger},
    // timeframe_overlap
    {"currCsvRowNumber", kInteger},
    {"currStartTime", kObject},
    {"prevCsvRowNumber", kInteger},
    {"prevEndTime", kObject},
    {"serviceId", kString},
    {"timeframeGroupId", kString},
    // timeframe_start_or_end_time_greater_than_twenty_four_hours
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"time", kObject},
    // too_many_days_without_service
    {"firstDate", kString},
    {"nextDate", kString},
    // too_many_rows
    {"filename", kString},
    {"rowNumber", kInteger},
    // transfer_with_invalid_stop_location_type
    {"csvRowNumber", kInteger},
    {"locationTypeName", kString},
    {"locationTypeValue", kString},
    {"stopId", kString},
    {"stopIdFieldName", kString},
    // transfer_with_invalid_trip_and_route
    {"csvRowNumber", kInteger},
    {"expectedRouteId", kString},
    {"routeFieldName", kString},
    {"routeId", kString},
    {"tripFieldName", kString},
    {"tripId", kString},
    // transfer_with_invalid_trip_and_stop
    {"csvRowNumber", kInteger},
    {"stopFieldName", kString},
    {"stopId", kString},
    {"tripFieldName", kString},
    {"tripId", kString},
    // transfer_with_suspicious_mid_trip_in_seat
    {"csvRowNumber", kInteger},
    {"stopId", kString},
    {"stopIdFieldName", kString},
    {"tripId", kString},
    {"tripIdFieldName", kString},
    // translation_foreign_key_violation
    {"csvRowNumber", kInteger},
    {"recordId", kString},
    {"recordSubId", kString},
    {"tableName", kString},
    // translation_unexpected_value
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"fieldValue", kString},
    // translation_unknown_table_name
    {"csvRowNumber", kInteger},
    {"tableName", kString},
    // trip_coverage_not_active_for_next7_days
    {"currentDate", kObject},
    {"serviceWindowEndDate", kObject},
    {"serviceWindowStartDate", kObject},
    // trip_headsign_matches_intermediate_stop
    {"csvRowNumber", kInteger},
    {"stopId1", kString},
    {"stopId2", kString},
    {"stopSequence", kInteger},
    {"tripHeadsign", kString},
    {"tripId", kString},
    // trip_with_shape_dist_traveled_but_no_shape_distances
    {"shapeId", kString},
    {"stopTimeCsvRowNumber", kInteger},
    {"tripCsvRowNumber", kInteger},
    {"tripId", kString},
    // u_r_i_syntax_error
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"fieldValue", kString},
    {"filename", kString},
    // unexpected_enum_value
    {"csvRowNumber", kInteger},
    {"fieldName", kString},
    {"fieldValue", kNumber},
    {"filename", kString},
    // unknown_column
    {"fieldName", kString},
    {"filename", kString},
    {"index", kInteger},
    // unknown_file
    {"filename", kString},
    // unsorted_stop_times
    {"endCsvRowNumber", kInteger},
    {"startCsvRowNumber", kInteger},
    {"tripId", kString},
    // unsupported_feature_type
    {"featureId", kObject},
    {"featureIndex", kInteger},
    {"featureType", kString},
    // unsupported_geo_json_type
    {"geoJsonType", kString},
    {"message", kObject},
    // unsupported_geometry_type
    {"featureId", kString},
    {"featureIndex", kInteger},
    {"geometryType", kString},
    // unusable_trip
    {"csvRowNumber", kInteger},
    {"tripId", kString},
    // unused_agency
    {"agencyId", kString},
    {"agencyName", kString},
    {"csvRowNumber", kInteger},
    // unused_parent_station
    {"csvRowNumber", kInteger},
    {"stopId", kString},
    {"stopName", kString},
    // unused_route
    {"csvRowNumber", kInteger},
    {"routeId", kString},
    {"routeLongName", kString},
    {"routeShortName", kString},
    // unused_shape
    {"csvRowNumber", kInteger},
    {"shapeId", kString},
    // unused_station
    {"csvRowNumber", kInteger},
    {"stopId", kString},
    {"stopName", kString},
    // unused_stop
    {"csvRowNumber", kInteger},
    {"stopId", kString},
    {"stopName", kString},
    // unused_trip
    {"csvRowNumber", kInteger},
    {"tripId", kString},
    // wrong_parent_location_type
    {"csvRowNumber", kInteger},
    {"expectedLocationType", kObject},
    {"locationType", kObject},
    {"parentCsvRowNumber", kInteger},
    {"parentLocationType", kObject},
    {"parentStation", kString},
    {"parentStopName", kString},
    {"stopId", kString},
    {"stopName", kString},
};

constexpr std::size_t kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

constexpr std::span<const NoticeFieldDescriptor> fields_at(std::size_t first, std::size_t count) {
  return std::span<const NoticeFieldDescriptor>(kFields).subspan(first, count);
}

constexpr std::array<NoticeDescriptor, 191> kDescriptors = {{
    {"agency_phone_invalid", fields_at(0, 3), kWarning},
    {"attribution_without_role", fields_at(3, 2), kWarning},
    {"bidirectional_exit_gate", fields_at(5, 3), kError},
    {"big_gap_in_service", fields_at(8, 4), kInfo},
    {"block_trips_with_overlapping_stop_times", fields_at(12, 8), kError},
    {"csv_parsing_failed", fields_at(20, 6), kError},
    {"decreasing_or_equal_stop_time_distance", fields_at(26, 8), kError},
    {"decreasing_shape_distance", fields_at(34, 0), kError},
    {"duplicate_fare_media", fields_at(34, 4), kWarning},
    {"duplicate_geo_json_key", fields_at(38, 3), kError},
    {"duplicate_geography_id", fields_at(41, 4), kError},
    {"duplicate_key", fields_at(45, 7), kError},
    {"duplicate_route_name", fields_at(52, 8), kWarning},
    {"duplicate_trip", fields_at(60, 2), kWarning},
    {"duplicated_column", fields_at(62, 4), kError},
    {"empty_column_name", fields_at(66, 2), kError},
    {"empty_file", fields_at(68, 1), kError},
    {"empty_row", fields_at(69, 2), kWarning},
    {"equal_shape_distance_diff_coordinates", fields_at(71, 0), kError},
    {"equal_shape_distance_diff_coordinates_distance_below_threshold", fields_at(71, 0), kWarning},
    {"equal_shape_distance_same_coordinates", fields_at(71, 0), kWarning},
    {"expired_calendar", fields_at(71, 2), kWarning},
    {"fare_product_with_multiple_default_rider_categories", fields_at(73, 5), kError},
    {"fare_transfer_rule_duration_limit_type_without_duration_limit", fields_at(78, 1), kError},
    {"fare_transfer_rule_duration_limit_without_type", fields_at(79, 1), kError},
    {"fare_transfer_rule_invalid_transfer_count", fields_at(80, 2), kError},
    {"fare_transfer_rule_with_forbidden_transfer_count", fields_at(82, 1), kError},
    {"fare_transfer_rule_without_transfer_count", fields_at(83, 1), kError},
    {"fast_travel_between_consecutive_stops", fields_at(84, 0), kWarning},
    {"fast_travel_between_far_stops", fields_at(84, 0), kWarning},
    {"feed_expiration_date30_days", fields_at(84, 0), kWarning},
    {"feed_expiration_date7_days", fields_at(84, 0), kWarning},
    {"feed_info_lang_and_agency_lang_mismatch", fields_at(84, 5), kWarning},
    {"feed_valid_beyond_total_service_window", fields_at(89, 4), kInfo},
    {"forbidden_arrival_or_departure_time", fields_at(93, 5), kError},
    {"forbidden_continuous_pickup_drop_off", fields_at(98, 5), kError},
    {"forbidden_drop_off_type", fields_at(103, 3), kError},
    {"forbidden_geography_id", fields_at(106, 4), kError},
    {"forbidden_pickup_type", fields_at(110, 3), kError},
    {"forbidden_prior_day_booking_field_value", fields_at(113, 0), kError},
    {"forbidden_prior_notice_start_day", fields_at(113, 4), kError},
    {"forbidden_prior_notice_start_time", fields_at(117, 3), kError},
    {"forbidden_real_time_booking_field_value", fields_at(120, 0), kError},
    {"forbidden_same_day_booking_field_value", fields_at(120, 0), kError},
    {"forbidden_shape_dist_traveled", fields_at(120, 5), kError},
    {"foreign_key_violation", fields_at(125, 6), kError},
    {"future_calendar", fields_at(131, 2), kInfo},
    {"future_feed", fields_at(133, 2), kInfo},
    {"geo_json_duplicated_element", fields_at(135, 2), kError},
    {"geo_json_unknown_element", fields_at(137, 2), kInfo},
    {"google_ic_price_check", fields_at(139, 3), kError},
    {"google_transfer_type_check", fields_at(142, 3), kWarning},
    {"headway_too_large", fields_at(145, 3), kWarning},
    {"i_o_error", fields_at(148, 2), kError},
    {"inconsistent_agency_lang", fields_at(150, 3), kWarning},
    {"inconsistent_agency_timezone", fields_at(153, 3), kError},
    {"inconsistent_route_type_for_block_id", fields_at(156, 3), kWarning},
    {"inconsistent_route_type_for_in_seat_transfer", fields_at(159, 5), kWarning},
    {"invalid_character", fields_at(164, 4), kError},
    {"invalid_color", fields_at(168, 0), kError},
    {"invalid_currency", fields_at(168, 0), kError},
    {"invalid_currency_amount", fields_at(168, 5), kError},
    {"invalid_date", fields_at(173, 0), kError},
    {"invalid_email", fields_at(173, 0), kError},
    {"invalid_float", fields_at(173, 0), kError},
    {"invalid_geometry", fields_at(173, 4), kError},
    {"invalid_input_files_in_subfolder", fields_at(177, 0), kError},
    {"invalid_integer", fields_at(177, 0), kError},
    {"invalid_language_code", fields_at(177, 0), kError},
    {"invalid_phone_number", fields_at(177, 0), kError},
    {"invalid_pickup_drop_off_window", fields_at(177, 3), kError},
    {"invalid_prior_notice_duration_min", fields_at(180, 4), kError},
    {"invalid_row_length", fields_at(184, 4), kError},
    {"invalid_time", fields_at(188, 0), kError},
    {"invalid_timezone", fields_at(188, 0), kError},
    {"invalid_url", fields_at(188, 0), kError},
    {"leading_or_trailing_whitespaces", fields_at(188, 4), kWarning},
    {"location_with_unexpected_stop_time", fields_at(192, 4), kError},
    {"location_without_parent_station", fields_at(196, 4), kError},
    {"malformed_json", fields_at(200, 2), kError},
    {"missing_bike_allowance", fields_at(202, 3), kWarning},
    {"missing_calendar_and_calendar_date_files", fields_at(205, 0), kError},
    {"missing_feed_contact_email_and_url", fields_at(205, 1), kWarning},
    {"missing_feed_info_date", fields_at(206, 2), kWarning},
    {"missing_level_id", fields_at(208, 3), kError},
    {"missing_pickup_drop_off_booking_rule_id", fields_at(211, 3), kWarning},
    {"missing_pickup_or_drop_off_window", fields_at(214, 3), kError},
    {"missing_prior_day_booking_field_value", fields_at(217, 3), kError},
    {"missing_prior_notice_duration_min", fields_at(220, 2), kError},
    {"missing_prior_notice_last_day", fields_at(222, 2), kError},
    {"missing_prior_notice_last_time", fields_at(224, 2), kError},
    {"missing_prior_notice_start_time", fields_at(226, 3), kError},
    {"missing_recommended_column", fields_at(229, 2), kWarning},
    {"missing_recommended_field", fields_at(231, 3), kWarning},
    {"missing_recommended_file", fields_at(234, 1), kWarning},
    {"missing_required_agency_id", fields_at(235, 3), kError},
    {"missing_required_column", fields_at(238, 2), kError},
    {"missing_required_element", fields_at(240, 3), kError},
    {"missing_required_field", fields_at(243, 3), kError},
    {"missing_required_file", fields_at(246, 1), kError},
    {"missing_stop_name", fields_at(247, 3), kError},
    {"missing_stop_times_record", fields_at(250, 4), kError},
    {"missing_timepoint_value", fields_at(254, 3), kWarning},
    {"missing_trip_edge", fields_at(257, 4), kError},
    {"mixed_case_recommended_field", fields_at(261, 4), kWarning},
    {"more_than_one_entity", fields_at(265, 2), kWarning},
    {"new_line_in_value", fields_at(267, 4), kError},
    {"non_ascii_or_non_printable_char", fields_at(271, 4), kWarning},
    {"number_out_of_range", fields_at(275, 6), kError},
    {"overlapping_frequency", fields_at(281, 5), kError},
    {"overlapping_zone_and_pickup_drop_off_window", fields_at(286, 9), kError},
    {"pathway_dangling_generic_node", fields_at(295, 4), kWarning},
    {"pathway_loop", fields_at(299, 3), kWarning},
    {"pathway_to_platform_with_boarding_areas", fields_at(302, 4), kError},
    {"pathway_to_stop_with_access_outside_of_station_pathways", fields_at(306, 4), kError},
    {"pathway_to_wrong_location_type", fields_at(310, 4), kError},
    {"pathway_unreachable_location", fields_at(314, 7), kError},
    {"platform_without_parent_station", fields_at(321, 3), kInfo},
    {"point_near_origin", fields_at(324, 8), kError},
    {"point_near_pole", fields_at(332, 8), kError},
    {"prior_notice_last_day_after_start_day", fields_at(340, 3), kError},
    {"route_both_short_and_long_name_missing", fields_at(343, 2), kError},
    {"route_color_contrast", fields_at(345, 4), kWarning},
    {"route_long_name_contains_short_name", fields_at(349, 4), kWarning},
    {"route_networks_specified_in_more_than_one_file", fields_at(353, 3), kError},
    {"route_short_name_too_long", fields_at(356, 5), kWarning},
    {"runtime_exception_in_loader_error", fields_at(361, 3), kError},
    {"runtime_exception_in_validator_error", fields_at(364, 3), kError},
    {"same_name_and_description_for_route", fields_at(367, 4), kWarning},
    {"same_name_and_description_for_stop", fields_at(371, 3), kWarning},
    {"same_route_and_agency_url", fields_at(374, 5), kWarning},
    {"same_stop_and_agency_url", fields_at(379, 5), kWarning},
    {"same_stop_and_route_url", fields_at(384, 5), kWarning},
    {"service_extends_far_in_the_future", fields_at(389, 2), kInfo},
    {"service_has_no_active_day_of_the_week", fields_at(391, 2), kWarning},
    {"service_never_active", fields_at(393, 3), kWarning},
    {"service_window_outside_feed_period", fields_at(396, 5), kInfo},
    {"single_shape_point", fields_at(401, 2), kWarning},
    {"start_and_end_range_equal", fields_at(403, 6), kError},
    {"start_and_end_range_out_of_order", fields_at(409, 7), kError},
    {"station_with_parent_station", fields_at(416, 4), kError},
    {"stop_access_specified_for_incorrect_location", fields_at(420, 0), kError},
    {"stop_access_specified_for_stop_with_no_parent_station", fields_at(420, 0), kError},
    {"stop_has_too_many_matches_for_shape", fields_at(420, 8), kWarning},
    {"stop_headsign_invalid_char", fields_at(428, 3), kWarning},
    {"stop_time_timepoint_without_times", fields_at(431, 4), kError},
    {"stop_time_with_arrival_before_previous_departure_time", fields_at(435, 5), kError},
    {"stop_time_with_only_arrival_or_departure_time", fields_at(440, 4), kError},
    {"stop_too_far_from_shape", fields_at(444, 0), kWarning},
    {"stop_too_far_from_shape_using_user_distance", fields_at(444, 0), kWarning},
    {"stop_without_location", fields_at(444, 3), kError},
    {"stop_without_stop_time", fields_at(447, 3), kWarning},
    {"stop_without_zone_id", fields_at(450, 3), kInfo},
    {"stops_match_shape_out_of_order", fields_at(453, 11), kWarning},
    {"thread_execution_error", fields_at(464, 3), kError},
    {"timeframe_only_start_or_end_time_specified", fields_at(467, 1), kError},
    {"timeframe_overlap", fields_at(468, 6), kError},
    {"timeframe_start_or_end_time_greater_than_twenty_four_hours", fields_at(474, 3), kError},
    {"too_many_days_without_service", fields_at(477, 2), kWarning},
    {"too_many_rows", fields_at(479, 2), kError},
    {"transfer_distance_above_2_km", fields_at(481, 0), kInfo},
    {"transfer_distance_too_large", fields_at(481, 0), kWarning},
    {"transfer_with_invalid_stop_location_type", fields_at(481, 5), kError},
    {"transfer_with_invalid_trip_and_route", fields_at(486, 6), kError},
    {"transfer_with_invalid_trip_and_stop", fields_at(492, 5), kError},
    {"transfer_with_suspicious_mid_trip_in_seat", fields_at(497, 5), kWarning},
    {"translation_foreign_key_violation", fields_at(502, 4), kError},
    {"translation_unexpected_value", fields_at(506, 3), kError},
    {"translation_unknown_table_name", fields_at(509, 2), kWarning},
    {"trip_coverage_not_active_for_next7_days", fields_at(511, 3), kWarning},
    {"trip_distance_exceeds_shape_distance", fields_at(514, 0), kError},
    {"trip_distance_exceeds_shape_distance_below_threshold", fields_at(514, 0), kWarning},
    {"trip_headsign_matches_intermediate_stop", fields_at(514, 6), kInfo},
    {"trip_with_shape_dist_traveled_but_no_shape_distances", fields_at(520, 4), kInfo},
    {"u_r_i_syntax_error", fields_at(524, 4), kError},
    {"unexpected_enum_value", fields_at(528, 4), kWarning},
    {"unknown_column", fields_at(532, 3), kInfo},
    {"unknown_file", fields_at(535, 1), kInfo},
    {"unsorted_stop_times", fields_at(536, 3), kInfo},
    {"unsupported_feature_type", fields_at(539, 3), kError},
    {"unsupported_geo_json_type", fields_at(542, 2), kError},
    {"unsupported_geometry_type", fields_at(544, 3), kError},
    {"unusable_trip", fields_at(547, 2), kWarning},
    {"unused_agency", fields_at(549, 3), kWarning},
    {"unused_parent_station", fields_at(552, 3), kInfo},
    {"unused_route", fields_at(555, 4), kWarning},
    {"unused_shape", fields_at(559, 2), kWarning},
    {"unused_station", fields_at(561, 3), kInfo},
    {"unused_stop", fields_at(564, 3), kWarning},
    {"unused_trip", fields_at(567, 2), kWarning},
    {"wrong_parent_location_type", fields_at(569, 9), kError},
}};

constexpr bool codes_sorted_and_unique() {
  for (std::size_t i = 1; i < kDescriptors.size(); ++i) {
    if (!(kDescriptors[i - 1].code < kDescriptors[i].code)) return false;
  }
  return true;
}

constexpr bool fields_sorted_and_unique() {
  for (const NoticeDescriptor& d : kDescriptors) {
    for (std::size_t i = 1; i < d.fields.size(); ++i) {
      if (!(d.fields[i - 1].name < d.fields[i].name)) return false;
    }
  }
  return true;
}

constexpr bool fields_laid_out_in_order() {
  std::size_t next = 0;
  for (const NoticeDescriptor& d : kDescriptors) {
    if (d.fields.data() != kFields + next) return false;
    next += d.fields.size();
  }
  return next == kFieldCount;
}

static_assert(kDescriptors.size() == 191);
static_assert(kFieldCount == 578);
static_assert(codes_sorted_and_unique(), "notice codes must be sorted by byte");
static_assert(fields_sorted_and_unique(), "field lists must be sorted by name");
static_assert(fields_laid_out_in_order());

}  // namespace

std::span<const NoticeDescriptor> notice_descriptors() noexcept { return kDescriptors; }

const NoticeDescriptor* find_notice_descriptor(std::string_view code) noexcept {
  std::size_t lo = 0;
  std::size_t hi = kDescriptors.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (kDescriptors[mid].code < code) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < kDescriptors.size() && kDescriptors[lo].code == code) return &kDescriptors[lo];
  return nullptr;
}

}  // namespace orvel
