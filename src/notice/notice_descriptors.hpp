// The static notice descriptor table: one entry per notice type the
// validator can emit, with its severity level and the names and type texts of
// its context fields. Constant data shared by every thread.
//
// The table is a constant expression, so that each notice kind (see
// notice_kind.hpp) is checked against it when it is compiled: its code must
// be listed here with the same severity, and each of its context keys with a
// type text that admits the kind's value type. The notice schema reads the
// table at run time through notice_descriptors().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace orvel {

// One context field of a notice type: a context key such as "csvRowNumber"
// and its type text ("string", "integer", "object", "number" or
// "array<number,2>").
struct NoticeFieldDescriptor {
  // In kEntries this views a string literal, so the view stays valid for the whole run. Lookups by
  // find_field and field_index compare it byte for byte with the requested key, with no case
  // folding or trimming.
  std::string_view name;
  // Every field in kEntries takes this text from one of the five notice_table constants below, so
  // two fields of the same type always carry equal text.
  std::string_view type;
};

// One notice type. `severity_level` uses the level encoding: 0 INFO,
// 1 WARNING, 2 ERROR.
struct NoticeDescriptor {
  // Same text as the Entry it was built from. Descriptors are kept in the same ascending byte
  // order of the code as kEntries, so index i of notice_descriptors() and of kEntries describe the
  // same notice type.
  std::string_view code;
  // Views only the first field_count slots of the matching Entry's fixed array. It is empty for
  // the many types listed with `{}`, and it points into kEntries, so it must not be kept past the
  // table's lifetime. That lifetime is the whole program here.
  std::span<const NoticeFieldDescriptor> fields;
  // This is the level encoding, which runs opposite to severity_code in the container header,
  // where 0 is ERROR. Do not use this value to index NoticeTallies or `counts` without converting
  // it.
  std::uint64_t severity_level;
};

// The 191 descriptors in ascending byte order of the code; each field list is
// in ascending byte order of the name.
std::span<const NoticeDescriptor> notice_descriptors() noexcept;

// The descriptor of `code` (byte-equal), or null when the table has none.
const NoticeDescriptor* find_notice_descriptor(std::string_view code) noexcept;

namespace notice_table {

// Type text for free-text context values such as ids, filenames and field names. It is by far the
// most common type in the table.
inline constexpr std::string_view kString = "string";
// Type text for whole-number values. Every csvRowNumber-style key, and every index or count field,
// uses it.
inline constexpr std::string_view kInteger = "integer";
// Type text for values that are neither plain strings nor numbers in the schema, such as times,
// windows, messages and exceptions.
inline constexpr std::string_view kObject = "object";
// Type text for numeric values that need not be whole, such as distances and coordinates. Note
// that a few fields listed with it carry names ending in FieldName.
inline constexpr std::string_view kNumber = "number";
// Type text for a two-number array; in the table only the `match`, `match1` and `match2` fields of
// the shape-matching notices use it.
inline constexpr std::string_view kLatLonPair = "array<number,2>";

// Level 0 is also the default of Entry::severity_level, so an Entry built without an explicit
// level reads as INFO.
inline constexpr std::uint64_t kInfo = 0;
// Middle level in both encodings, so WARNING happens to have the same number here and as a
// severity code.
inline constexpr std::uint64_t kWarning = 1;
// Highest level here, while severity_code gives ERROR the lowest value; converting between the two
// encodings must flip the order, not copy the number.
inline constexpr std::uint64_t kError = 2;

// The most context fields any notice type lists.
inline constexpr std::size_t kMaxFields = 11;

// Fixed-capacity storage, with no heap and no vector, so that a whole array of entries can be a
// constexpr constant checked at compile time. Unused field slots stay value-initialised with empty
// views and are never read, because every reader stops at field_count.
struct Entry {
  // The notice code. kEntries must list codes in strictly ascending byte order, because
  // entry_index runs a binary search over it and notice_descriptors.cpp checks the order with a
  // static_assert.
  std::string_view code;
  // Level in the 0 INFO, 1 WARNING, 2 ERROR encoding; only the three notice_table constants are
  // used in the table.
  std::uint64_t severity_level = 0;
  // Slots beyond field_count are padding; the capacity kMaxFields bounds how many fields any entry
  // may declare.
  std::array<NoticeFieldDescriptor, kMaxFields> fields{};
  // Number of meaningful slots in `fields`, from 0 up to kMaxFields. It is both the loop bound in
  // field_index and the length of field_list().
  std::size_t field_count = 0;

  // The span views this entry's own array. For an entry of kEntries that storage lasts the whole
  // program, but for a temporary Entry the span dangles once the entry is gone.
  constexpr std::span<const NoticeFieldDescriptor> field_list() const noexcept {
    return {fields.data(), field_count};
  }
};

// An entry with its fields; more than kMaxFields fields do not compile.
constexpr Entry descriptor(std::string_view code, std::uint64_t level,
                           std::initializer_list<NoticeFieldDescriptor> fields) {
  // Starts with no fields and field_count 0; the loop below fills slots from the front in the
  // order given.
  Entry entry{code, level, {}, 0};
  // std::array::at checks the slot index. During constant evaluation a thrown out_of_range is not
  // a constant expression, so a twelfth field stops compilation. If ever called at run time, it
  // would throw instead. Fields are copied in the given order and not sorted here, so each
  // initializer list must already be in ascending byte order of the name.
  for (const NoticeFieldDescriptor& f : fields) entry.fields.at(entry.field_count++) = f;
  // Returned by value; the whole Entry, including its fixed array, is copied into its place in
  // kEntries during constant evaluation.
  return entry;
}

// Entries must be in ascending byte order of the code. For example, a shorter code that is a
// prefix of another sorts first, so equal_shape_distance_diff_coordinates precedes its
// _distance_below_threshold variant. Digits sort before letters, so feed_expiration_date30_days
// precedes feed_expiration_date7_days because '3' is less than '7'. A new entry goes at its sorted
// position, and the array bound must grow with it, since more initializers than the bound do not
// compile.
inline constexpr std::array<Entry, 191> kEntries = {{
    descriptor("agency_phone_invalid", kWarning,
               {{"csvRowNumber", kInteger}, {"fieldName", kString}, {"filename", kString}}),
    descriptor("attribution_without_role", kWarning,
               {{"attributionId", kString}, {"csvRowNumber", kInteger}}),
    descriptor("bidirectional_exit_gate", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"isBidirectional", kObject},
                   {"pathwayMode", kObject},
               }),
    descriptor("big_gap_in_service", kInfo,
               {
                   {"gapDurationDays", kNumber},
                   {"gapEndDate", kString},
                   {"gapStartDate", kString},
                   {"serviceId", kString},
               }),
    descriptor("block_trips_with_overlapping_stop_times", kError,
               {
                   {"blockId", kString},
                   {"csvRowNumberA", kInteger},
                   {"csvRowNumberB", kInteger},
                   {"intersection", kObject},
                   {"serviceIdA", kString},
                   {"serviceIdB", kString},
                   {"tripIdA", kString},
                   {"tripIdB", kString},
               }),
    descriptor("csv_parsing_failed", kError,
               {
                   {"charIndex", kInteger},
                   {"columnIndex", kInteger},
                   {"filename", kString},
                   {"lineIndex", kInteger},
                   {"message", kObject},
                   {"parsedContent", kObject},
               }),
    descriptor("decreasing_or_equal_stop_time_distance", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"prevCsvRowNumber", kInteger},
                   {"prevShapeDistTraveled", kNumber},
                   {"prevStopSequence", kInteger},
                   {"shapeDistTraveled", kNumber},
                   {"stopId", kString},
                   {"stopSequence", kInteger},
                   {"tripId", kString},
               }),
    descriptor("decreasing_shape_distance", kError, {}),
    descriptor("duplicate_fare_media", kWarning,
               {
                   {"csvRowNumber1", kInteger},
                   {"csvRowNumber2", kInteger},
                   {"fareMediaId1", kString},
                   {"fareMediaId2", kString},
               }),
    descriptor("duplicate_geo_json_key", kError,
               {{"featureId", kString}, {"firstIndex", kInteger}, {"secondIndex", kInteger}}),
    descriptor("duplicate_geography_id", kError,
               {
                   {"csvRowNumberA", kInteger},
                   {"csvRowNumberB", kInteger},
                   {"featureIndex", kInteger},
                   {"geographyId", kString},
               }),
    descriptor("duplicate_key", kError,
               {
                   {"fieldName1", kString},
                   {"fieldName2", kString},
                   {"fieldValue1", kString},
                   {"fieldValue2", kString},
                   {"filename", kString},
                   {"newCsvRowNumber", kInteger},
                   {"oldCsvRowNumber", kInteger},
               }),
    descriptor("duplicate_route_name", kWarning,
               {
                   {"agencyId", kString},
                   {"csvRowNumber1", kInteger},
                   {"csvRowNumber2", kInteger},
                   {"routeId1", kString},
                   {"routeId2", kString},
                   {"routeLongName", kString},
                   {"routeShortName", kString},
                   {"routeTypeValue", kObject},
               }),
    descriptor("duplicate_trip", kWarning,
               {{"exampleTripIds", kString}, {"tripCount", kInteger}}),
    descriptor("duplicated_column", kError,
               {
                   {"fieldName", kString},
                   {"filename", kString},
                   {"firstIndex", kInteger},
                   {"secondIndex", kInteger},
               }),
    descriptor("empty_column_name", kError,
               {{"filename", kString}, {"index", kInteger}}),
    descriptor("empty_file", kError,
               {{"filename", kString}}),
    descriptor("empty_row", kWarning,
               {{"csvRowNumber", kInteger}, {"filename", kString}}),
    descriptor("equal_shape_distance_diff_coordinates", kError, {}),
    descriptor("equal_shape_distance_diff_coordinates_distance_below_threshold", kWarning, {}),
    descriptor("equal_shape_distance_same_coordinates", kWarning, {}),
    descriptor("expired_calendar", kWarning,
               {{"csvRowNumber", kInteger}, {"serviceId", kString}}),
    descriptor("fare_product_with_multiple_default_rider_categories", kError,
               {
                   {"csvRowNumber1", kInteger},
                   {"csvRowNumber2", kInteger},
                   {"fareProductId", kString},
                   {"riderCategoryId1", kString},
                   {"riderCategoryId2", kString},
               }),
    descriptor("fare_transfer_rule_duration_limit_type_without_duration_limit", kError,
               {{"csvRowNumber", kInteger}}),
    descriptor("fare_transfer_rule_duration_limit_without_type", kError,
               {{"csvRowNumber", kInteger}}),
    descriptor("fare_transfer_rule_invalid_transfer_count", kError,
               {{"csvRowNumber", kInteger}, {"transferCount", kInteger}}),
    descriptor("fare_transfer_rule_with_forbidden_transfer_count", kError,
               {{"csvRowNumber", kInteger}}),
    descriptor("fare_transfer_rule_without_transfer_count", kError,
               {{"csvRowNumber", kInteger}}),
    descriptor("fast_travel_between_consecutive_stops", kWarning, {}),
    descriptor("fast_travel_between_far_stops", kWarning, {}),
    descriptor("feed_expiration_date30_days", kWarning, {}),
    descriptor("feed_expiration_date7_days", kWarning, {}),
    descriptor("feed_info_lang_and_agency_lang_mismatch", kWarning,
               {
                   {"agencyId", kString},
                   {"agencyLang", kString},
                   {"agencyName", kString},
                   {"csvRowNumber", kInteger},
                   {"feedLang", kString},
               }),
    descriptor("feed_valid_beyond_total_service_window", kInfo,
               {
                   {"feedEndDate", kString},
                   {"feedStartDate", kString},
                   {"serviceWindowEndDate", kString},
                   {"serviceWindowStartDate", kString},
               }),
    descriptor("forbidden_arrival_or_departure_time", kError,
               {
                   {"arrivalTime", kObject},
                   {"csvRowNumber", kInteger},
                   {"departureTime", kObject},
                   {"endPickupDropOffWindow", kObject},
                   {"startPickupDropOffWindow", kObject},
               }),
    descriptor("forbidden_continuous_pickup_drop_off", kError,
               {
                   {"endPickupDropOffWindow", kObject},
                   {"routeCsvRowNumber", kInteger},
                   {"startPickupDropOffWindow", kObject},
                   {"stopTimeCsvRowNumber", kInteger},
                   {"tripId", kString},
               }),
    descriptor("forbidden_drop_off_type", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"endPickupDropOffWindow", kObject},
                   {"startPickupDropOffWindow", kObject},
               }),
    descriptor("forbidden_geography_id", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"locationGroupId", kString},
                   {"locationId", kString},
                   {"stopId", kString},
               }),
    descriptor("forbidden_pickup_type", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"endPickupDropOffWindow", kObject},
                   {"startPickupDropOffWindow", kObject},
               }),
    descriptor("forbidden_prior_day_booking_field_value", kError, {}),
    descriptor("forbidden_prior_notice_start_day", kError,
               {
                   {"bookingRuleId", kString},
                   {"csvRowNumber", kInteger},
                   {"priorNoticeDurationMax", kObject},
                   {"priorNoticeStartDay", kObject},
               }),
    descriptor("forbidden_prior_notice_start_time", kError,
               {
                   {"bookingRuleId", kString},
                   {"csvRowNumber", kInteger},
                   {"priorNoticeStartTime", kObject},
               }),
    descriptor("forbidden_real_time_booking_field_value", kError, {}),
    descriptor("forbidden_same_day_booking_field_value", kError, {}),
    descriptor("forbidden_shape_dist_traveled", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"locationGroupId", kString},
                   {"locationId", kString},
                   {"shapeDistTraveled", kNumber},
                   {"tripId", kString},
               }),
    descriptor("foreign_key_violation", kError,
               {
                   {"childFieldName", kString},
                   {"childFilename", kString},
                   {"csvRowNumber", kInteger},
                   {"fieldValue", kString},
                   {"parentFieldName", kString},
                   {"parentFilename", kString},
               }),
    descriptor("future_calendar", kInfo,
               {{"currentDate", kString}, {"minServiceStartDate", kString}}),
    descriptor("future_feed", kInfo,
               {{"currentDate", kString}, {"feedStartDate", kString}}),
    descriptor("geo_json_duplicated_element", kError,
               {{"duplicatedElement", kString}, {"filename", kString}}),
    descriptor("geo_json_unknown_element", kInfo,
               {{"filename", kString}, {"unknownElement", kString}}),
    descriptor("google_ic_price_check", kError,
               {{"csvRowNumber", kInteger}, {"fieldName", kString}, {"filename", kString}}),
    descriptor("google_transfer_type_check", kWarning,
               {{"csvRowNumber", kInteger}, {"fieldName", kString}, {"filename", kString}}),
    descriptor("headway_too_large", kWarning,
               {{"csvRowNumber", kInteger}, {"fieldName", kString}, {"filename", kString}}),
    descriptor("i_o_error", kError,
               {{"exception", kObject}, {"message", kObject}}),
    descriptor("inconsistent_agency_lang", kWarning,
               {{"actual", kString}, {"csvRowNumber", kInteger}, {"expected", kString}}),
    descriptor("inconsistent_agency_timezone", kError,
               {{"actual", kString}, {"csvRowNumber", kInteger}, {"expected", kString}}),
    descriptor("inconsistent_route_type_for_block_id", kWarning,
               {{"blockId", kString}, {"routeIds", kString}, {"routeTypes", kString}}),
    descriptor("inconsistent_route_type_for_in_seat_transfer", kWarning,
               {
                   {"csvRowNumber", kInteger},
                   {"fromRouteId", kString},
                   {"fromRouteType", kString},
                   {"toRouteId", kString},
                   {"toRouteType", kString},
               }),
    descriptor("invalid_character", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"fieldName", kString},
                   {"fieldValue", kString},
                   {"filename", kString},
               }),
    descriptor("invalid_color", kError, {}),
    descriptor("invalid_currency", kError, {}),
    descriptor("invalid_currency_amount", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"currencyCode", kString},
                   {"fieldName", kString},
                   {"fieldValue", kString},
                   {"filename", kString},
               }),
    descriptor("invalid_date", kError, {}),
    descriptor("invalid_email", kError, {}),
    descriptor("invalid_float", kError, {}),
    descriptor("invalid_geometry", kError,
               {
                   {"featureId", kString},
                   {"featureIndex", kInteger},
                   {"geometryType", kString},
                   {"message", kObject},
               }),
    descriptor("invalid_input_files_in_subfolder", kError, {}),
    descriptor("invalid_integer", kError, {}),
    descriptor("invalid_language_code", kError, {}),
    descriptor("invalid_phone_number", kError, {}),
    descriptor("invalid_pickup_drop_off_window", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"endPickupDropOffWindow", kObject},
                   {"startPickupDropOffWindow", kObject},
               }),
    descriptor("invalid_prior_notice_duration_min", kError,
               {
                   {"bookingRuleId", kString},
                   {"csvRowNumber", kInteger},
                   {"priorNoticeDurationMax", kObject},
                   {"priorNoticeDurationMin", kObject},
               }),
    descriptor("invalid_row_length", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"filename", kString},
                   {"headerCount", kInteger},
                   {"rowLength", kInteger},
               }),
    descriptor("invalid_time", kError, {}),
    descriptor("invalid_timezone", kError, {}),
    descriptor("invalid_url", kError, {}),
    descriptor("leading_or_trailing_whitespaces", kWarning,
               {
                   {"csvRowNumber", kInteger},
                   {"fieldName", kString},
                   {"fieldValue", kString},
                   {"filename", kString},
               }),
    descriptor("location_with_unexpected_stop_time", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"stopId", kString},
                   {"stopName", kString},
                   {"stopTimeCsvRowNumber", kInteger},
               }),
    descriptor("location_without_parent_station", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"locationType", kObject},
                   {"stopId", kString},
                   {"stopName", kString},
               }),
    descriptor("malformed_json", kError,
               {{"filename", kString}, {"message", kObject}}),
    descriptor("missing_bike_allowance", kWarning,
               {{"csvRowNumber", kInteger}, {"routeId", kString}, {"tripId", kString}}),
    descriptor("missing_calendar_and_calendar_date_files", kError, {}),
    descriptor("missing_feed_contact_email_and_url", kWarning,
               {{"csvRowNumber", kInteger}}),
    descriptor("missing_feed_info_date", kWarning,
               {{"csvRowNumber", kInteger}, {"fieldName", kString}}),
    descriptor("missing_level_id", kError,
               {{"csvRowNumber", kInteger}, {"stopId", kString}, {"stopName", kString}}),
    descriptor("missing_pickup_drop_off_booking_rule_id", kWarning,
               {{"csvRowNumber", kInteger}, {"dropOffType", kNumber}, {"pickupType", kNumber}}),
    descriptor("missing_pickup_or_drop_off_window", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"endPickupDropOffWindow", kObject},
                   {"startPickupDropOffWindow", kObject},
               }),
    descriptor("missing_prior_day_booking_field_value", kError,
               {{"bookingRuleId", kString}, {"csvRowNumber", kInteger}, {"fieldName", kString}}),
    descriptor("missing_prior_notice_duration_min", kError,
               {{"bookingRuleId", kString}, {"csvRowNumber", kInteger}}),
    descriptor("missing_prior_notice_last_day", kError,
               {{"bookingRuleId", kString}, {"csvRowNumber", kInteger}}),
    descriptor("missing_prior_notice_last_time", kError,
               {{"bookingRuleId", kString}, {"csvRowNumber", kInteger}}),
    descriptor("missing_prior_notice_start_time", kError,
               {
                   {"bookingRuleId", kString},
                   {"csvRowNumber", kInteger},
                   {"priorNoticeStartDay", kObject},
               }),
    descriptor("missing_recommended_column", kWarning,
               {{"fieldName", kString}, {"filename", kString}}),
    descriptor("missing_recommended_field", kWarning,
               {{"csvRowNumber", kInteger}, {"fieldName", kString}, {"filename", kString}}),
    descriptor("missing_recommended_file", kWarning,
               {{"filename", kString}}),
    descriptor("missing_required_agency_id", kError,
               {{"agencyName", kObject}, {"csvRowNumber", kInteger}, {"filename", kString}}),
    descriptor("missing_required_column", kError,
               {{"fieldName", kString}, {"filename", kString}}),
    descriptor("missing_required_element", kError,
               {{"featureId", kObject}, {"featureIndex", kInteger}, {"missingElement", kString}}),
    descriptor("missing_required_field", kError,
               {{"csvRowNumber", kInteger}, {"fieldName", kString}, {"filename", kString}}),
    descriptor("missing_required_file", kError,
               {{"filename", kString}}),
    descriptor("missing_stop_name", kError,
               {{"csvRowNumber", kInteger}, {"locationType", kString}, {"stopId", kString}}),
    descriptor("missing_stop_times_record", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"locationGroupId", kString},
                   {"locationId", kString},
                   {"tripId", kString},
               }),
    descriptor("missing_timepoint_value", kWarning,
               {{"csvRowNumber", kInteger}, {"stopSequence", kInteger}, {"tripId", kString}}),
    descriptor("missing_trip_edge", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"specifiedField", kString},
                   {"stopSequence", kInteger},
                   {"tripId", kString},
               }),
    descriptor("mixed_case_recommended_field", kWarning,
               {
                   {"csvRowNumber", kInteger},
                   {"fieldName", kString},
                   {"fieldValue", kString},
                   {"filename", kString},
               }),
    descriptor("more_than_one_entity", kWarning,
               {{"entityCount", kInteger}, {"filename", kString}}),
    descriptor("new_line_in_value", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"fieldName", kString},
                   {"fieldValue", kString},
                   {"filename", kString},
               }),
    descriptor("non_ascii_or_non_printable_char", kWarning,
               {
                   {"columnName", kString},
                   {"csvRowNumber", kInteger},
                   {"fieldValue", kString},
                   {"filename", kString},
               }),
    descriptor("number_out_of_range", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"entityId", kString},
                   {"fieldName", kString},
                   {"fieldType", kString},
                   {"fieldValue", kNumber},
                   {"filename", kString},
               }),
    descriptor("overlapping_frequency", kError,
               {
                   {"currCsvRowNumber", kInteger},
                   {"currStartTime", kObject},
                   {"prevCsvRowNumber", kInteger},
                   {"prevEndTime", kObject},
                   {"tripId", kString},
               }),
    descriptor("overlapping_zone_and_pickup_drop_off_window", kError,
               {
                   {"endPickupDropOffWindow1", kObject},
                   {"endPickupDropOffWindow2", kObject},
                   {"locationId1", kString},
                   {"locationId2", kString},
                   {"startPickupDropOffWindow1", kObject},
                   {"startPickupDropOffWindow2", kObject},
                   {"stopSequence1", kInteger},
                   {"stopSequence2", kInteger},
                   {"tripId", kString},
               }),
    descriptor("pathway_dangling_generic_node", kWarning,
               {
                   {"csvRowNumber", kInteger},
                   {"parentStation", kString},
                   {"stopId", kString},
                   {"stopName", kString},
               }),
    descriptor("pathway_loop", kWarning,
               {{"csvRowNumber", kInteger}, {"pathwayId", kString}, {"stopId", kString}}),
    descriptor("pathway_to_platform_with_boarding_areas", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"fieldName", kString},
                   {"pathwayId", kString},
                   {"stopId", kString},
               }),
    descriptor("pathway_to_stop_with_access_outside_of_station_pathways", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"pathwayId", kString},
                   {"platformCode", kString},
                   {"stopId", kString},
               }),
    descriptor("pathway_to_wrong_location_type", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"fieldName", kString},
                   {"pathwayId", kString},
                   {"stopId", kString},
               }),
    descriptor("pathway_unreachable_location", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"hasEntrance", kObject},
                   {"hasExit", kObject},
                   {"locationType", kObject},
                   {"parentStation", kString},
                   {"stopId", kString},
                   {"stopName", kString},
               }),
    descriptor("platform_without_parent_station", kInfo,
               {{"csvRowNumber", kInteger}, {"stopId", kString}, {"stopName", kString}}),
    descriptor("point_near_origin", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"entityId", kString},
                   {"featureIndex", kInteger},
                   {"filename", kString},
                   {"latFieldName", kNumber},
                   {"latFieldValue", kNumber},
                   {"lonFieldName", kNumber},
                   {"lonFieldValue", kNumber},
               }),
    descriptor("point_near_pole", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"entityId", kString},
                   {"featureIndex", kInteger},
                   {"filename", kString},
                   {"latFieldName", kNumber},
                   {"latFieldValue", kNumber},
                   {"lonFieldName", kNumber},
                   {"lonFieldValue", kNumber},
               }),
    descriptor("prior_notice_last_day_after_start_day", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"priorNoticeLastDay", kObject},
                   {"priorNoticeStartDay", kObject},
               }),
    descriptor("route_both_short_and_long_name_missing", kError,
               {{"csvRowNumber", kInteger}, {"routeId", kString}}),
    descriptor("route_color_contrast", kWarning,
               {
                   {"csvRowNumber", kInteger},
                   {"routeColor", kObject},
                   {"routeId", kString},
                   {"routeTextColor", kObject},
               }),
    descriptor("route_long_name_contains_short_name", kWarning,
               {
                   {"csvRowNumber", kInteger},
                   {"routeId", kString},
                   {"routeLongName", kString},
                   {"routeShortName", kString},
               }),
    descriptor("route_networks_specified_in_more_than_one_file", kError,
               {{"fieldName", kString}, {"fileNameA", kString}, {"fileNameB", kString}}),
    descriptor("route_short_name_too_long", kWarning,
               {
                   {"csvRowNumber", kInteger},
                   {"fieldName", kString},
                   {"filename", kString},
                   {"routeId", kString},
                   {"routeShortName", kString},
               }),
    descriptor("runtime_exception_in_loader_error", kError,
               {{"exception", kObject}, {"filename", kString}, {"message", kObject}}),
    descriptor("runtime_exception_in_validator_error", kError,
               {{"exception", kObject}, {"message", kObject}, {"validator", kString}}),
    descriptor("same_name_and_description_for_route", kWarning,
               {
                   {"csvRowNumber", kInteger},
                   {"routeDesc", kString},
                   {"routeId", kString},
                   {"specifiedField", kString},
               }),
    descriptor("same_name_and_description_for_stop", kWarning,
               {{"csvRowNumber", kInteger}, {"stopDesc", kString}, {"stopId", kString}}),
    descriptor("same_route_and_agency_url", kWarning,
               {
                   {"agencyCsvRowNumber", kInteger},
                   {"agencyName", kString},
                   {"routeCsvRowNumber", kInteger},
                   {"routeId", kString},
                   {"routeUrl", kString},
               }),
    descriptor("same_stop_and_agency_url", kWarning,
               {
                   {"agencyCsvRowNumber", kInteger},
                   {"agencyName", kString},
                   {"stopCsvRowNumber", kInteger},
                   {"stopId", kString},
                   {"stopUrl", kString},
               }),
    descriptor("same_stop_and_route_url", kWarning,
               {
                   {"routeCsvRowNumber", kInteger},
                   {"routeId", kString},
                   {"stopCsvRowNumber", kInteger},
                   {"stopId", kString},
                   {"stopUrl", kString},
               }),
    descriptor("service_extends_far_in_the_future", kInfo,
               {{"serviceId", kString}, {"serviceWindowEndDate", kString}}),
    descriptor("service_has_no_active_day_of_the_week", kWarning,
               {{"csvRowNumber", kInteger}, {"serviceId", kString}}),
    descriptor("service_never_active", kWarning,
               {{"csvRowNumber", kInteger}, {"filename", kString}, {"serviceId", kString}}),
    descriptor("service_window_outside_feed_period", kInfo,
               {
                   {"daysAfterFeedEnd", kObject},
                   {"daysBeforeFeedStart", kObject},
                   {"serviceId", kString},
                   {"serviceWindowEndDate", kString},
                   {"serviceWindowStartDate", kString},
               }),
    descriptor("single_shape_point", kWarning,
               {{"csvRowNumber", kInteger}, {"shapeId", kString}}),
    descriptor("start_and_end_range_equal", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"endFieldName", kString},
                   {"entityId", kString},
                   {"filename", kString},
                   {"startFieldName", kString},
                   {"value", kObject},
               }),
    descriptor("start_and_end_range_out_of_order", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"endFieldName", kString},
                   {"endValue", kObject},
                   {"entityId", kString},
                   {"filename", kString},
                   {"startFieldName", kString},
                   {"startValue", kObject},
               }),
    descriptor("station_with_parent_station", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"parentStation", kString},
                   {"stopId", kString},
                   {"stopName", kString},
               }),
    descriptor("stop_access_specified_for_incorrect_location", kError, {}),
    descriptor("stop_access_specified_for_stop_with_no_parent_station", kError, {}),
    descriptor("stop_has_too_many_matches_for_shape", kWarning,
               {
                   {"match", kLatLonPair},
                   {"matchCount", kInteger},
                   {"shapeId", kString},
                   {"stopId", kString},
                   {"stopName", kString},
                   {"stopTimeCsvRowNumber", kInteger},
                   {"tripCsvRowNumber", kInteger},
                   {"tripId", kString},
               }),
    descriptor("stop_headsign_invalid_char", kWarning,
               {{"csvRowNumber", kInteger}, {"fieldName", kString}, {"filename", kString}}),
    descriptor("stop_time_timepoint_without_times", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"specifiedField", kString},
                   {"stopSequence", kInteger},
                   {"tripId", kString},
               }),
    descriptor("stop_time_with_arrival_before_previous_departure_time", kError,
               {
                   {"arrivalTime", kObject},
                   {"csvRowNumber", kInteger},
                   {"departureTime", kObject},
                   {"prevCsvRowNumber", kInteger},
                   {"tripId", kString},
               }),
    descriptor("stop_time_with_only_arrival_or_departure_time", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"specifiedField", kString},
                   {"stopSequence", kInteger},
                   {"tripId", kString},
               }),
    descriptor("stop_too_far_from_shape", kWarning, {}),
    descriptor("stop_too_far_from_shape_using_user_distance", kWarning, {}),
    descriptor("stop_without_location", kError,
               {{"csvRowNumber", kInteger}, {"locationType", kString}, {"stopId", kString}}),
    descriptor("stop_without_stop_time", kWarning,
               {{"csvRowNumber", kInteger}, {"stopId", kString}, {"stopName", kString}}),
    descriptor("stop_without_zone_id", kInfo,
               {{"csvRowNumber", kInteger}, {"stopId", kString}, {"stopName", kString}}),
    descriptor("stops_match_shape_out_of_order", kWarning,
               {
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
               }),
    descriptor("thread_execution_error", kError,
               {{"exception", kObject}, {"filename", kString}, {"message", kObject}}),
    descriptor("timeframe_only_start_or_end_time_specified", kError,
               {{"csvRowNumber", kInteger}}),
    descriptor("timeframe_overlap", kError,
               {
                   {"currCsvRowNumber", kInteger},
                   {"currStartTime", kObject},
                   {"prevCsvRowNumber", kInteger},
                   {"prevEndTime", kObject},
                   {"serviceId", kString},
                   {"timeframeGroupId", kString},
               }),
    descriptor("timeframe_start_or_end_time_greater_than_twenty_four_hours", kError,
               {{"csvRowNumber", kInteger}, {"fieldName", kString}, {"time", kObject}}),
    descriptor("too_many_days_without_service", kWarning,
               {{"firstDate", kString}, {"nextDate", kString}}),
    descriptor("too_many_rows", kError,
               {{"filename", kString}, {"rowNumber", kInteger}}),
    descriptor("transfer_distance_above_2_km", kInfo, {}),
    descriptor("transfer_distance_too_large", kWarning, {}),
    descriptor("transfer_with_invalid_stop_location_type", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"locationTypeName", kString},
                   {"locationTypeValue", kString},
                   {"stopId", kString},
                   {"stopIdFieldName", kString},
               }),
    descriptor("transfer_with_invalid_trip_and_route", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"expectedRouteId", kString},
                   {"routeFieldName", kString},
                   {"routeId", kString},
                   {"tripFieldName", kString},
                   {"tripId", kString},
               }),
    descriptor("transfer_with_invalid_trip_and_stop", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"stopFieldName", kString},
                   {"stopId", kString},
                   {"tripFieldName", kString},
                   {"tripId", kString},
               }),
    descriptor("transfer_with_suspicious_mid_trip_in_seat", kWarning,
               {
                   {"csvRowNumber", kInteger},
                   {"stopId", kString},
                   {"stopIdFieldName", kString},
                   {"tripId", kString},
                   {"tripIdFieldName", kString},
               }),
    descriptor("translation_foreign_key_violation", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"recordId", kString},
                   {"recordSubId", kString},
                   {"tableName", kString},
               }),
    descriptor("translation_unexpected_value", kError,
               {{"csvRowNumber", kInteger}, {"fieldName", kString}, {"fieldValue", kString}}),
    descriptor("translation_unknown_table_name", kWarning,
               {{"csvRowNumber", kInteger}, {"tableName", kString}}),
    descriptor("trip_coverage_not_active_for_next7_days", kWarning,
               {
                   {"currentDate", kObject},
                   {"serviceWindowEndDate", kObject},
                   {"serviceWindowStartDate", kObject},
               }),
    descriptor("trip_distance_exceeds_shape_distance", kError, {}),
    descriptor("trip_distance_exceeds_shape_distance_below_threshold", kWarning, {}),
    descriptor("trip_headsign_matches_intermediate_stop", kInfo,
               {
                   {"csvRowNumber", kInteger},
                   {"stopId1", kString},
                   {"stopId2", kString},
                   {"stopSequence", kInteger},
                   {"tripHeadsign", kString},
                   {"tripId", kString},
               }),
    descriptor("trip_with_shape_dist_traveled_but_no_shape_distances", kInfo,
               {
                   {"shapeId", kString},
                   {"stopTimeCsvRowNumber", kInteger},
                   {"tripCsvRowNumber", kInteger},
                   {"tripId", kString},
               }),
    descriptor("u_r_i_syntax_error", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"fieldName", kString},
                   {"fieldValue", kString},
                   {"filename", kString},
               }),
    descriptor("unexpected_enum_value", kWarning,
               {
                   {"csvRowNumber", kInteger},
                   {"fieldName", kString},
                   {"fieldValue", kNumber},
                   {"filename", kString},
               }),
    descriptor("unknown_column", kInfo,
               {{"fieldName", kString}, {"filename", kString}, {"index", kInteger}}),
    descriptor("unknown_file", kInfo,
               {{"filename", kString}}),
    descriptor("unsorted_stop_times", kInfo,
               {
                   {"endCsvRowNumber", kInteger},
                   {"startCsvRowNumber", kInteger},
                   {"tripId", kString},
               }),
    descriptor("unsupported_feature_type", kError,
               {{"featureId", kObject}, {"featureIndex", kInteger}, {"featureType", kString}}),
    descriptor("unsupported_geo_json_type", kError,
               {{"geoJsonType", kString}, {"message", kObject}}),
    descriptor("unsupported_geometry_type", kError,
               {{"featureId", kString}, {"featureIndex", kInteger}, {"geometryType", kString}}),
    descriptor("unusable_trip", kWarning,
               {{"csvRowNumber", kInteger}, {"tripId", kString}}),
    descriptor("unused_agency", kWarning,
               {{"agencyId", kString}, {"agencyName", kString}, {"csvRowNumber", kInteger}}),
    descriptor("unused_parent_station", kInfo,
               {{"csvRowNumber", kInteger}, {"stopId", kString}, {"stopName", kString}}),
    descriptor("unused_route", kWarning,
               {
                   {"csvRowNumber", kInteger},
                   {"routeId", kString},
                   {"routeLongName", kString},
                   {"routeShortName", kString},
               }),
    descriptor("unused_shape", kWarning,
               {{"csvRowNumber", kInteger}, {"shapeId", kString}}),
    descriptor("unused_station", kInfo,
               {{"csvRowNumber", kInteger}, {"stopId", kString}, {"stopName", kString}}),
    descriptor("unused_stop", kWarning,
               {{"csvRowNumber", kInteger}, {"stopId", kString}, {"stopName", kString}}),
    descriptor("unused_trip", kWarning,
               {{"csvRowNumber", kInteger}, {"tripId", kString}}),
    descriptor("wrong_parent_location_type", kError,
               {
                   {"csvRowNumber", kInteger},
                   {"expectedLocationType", kObject},
                   {"locationType", kObject},
                   {"parentCsvRowNumber", kInteger},
                   {"parentLocationType", kObject},
                   {"parentStation", kString},
                   {"parentStopName", kString},
                   {"stopId", kString},
                   {"stopName", kString},
               }),
}};

// The largest std::size_t, which can never be a valid position in a 191-entry table or an 11-slot
// field array. That lets both index searches return it as a sentinel.
inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// The position of `code` in kEntries, or kNotFound. Constant expressions use
// positions, not pointers: a sanitized build does not treat the comparison of
// a pointer into a constexpr array with null as a constant expression.
constexpr std::size_t entry_index(std::string_view code) noexcept {
  // The search works on the half-open range [lo, hi), which starts as the whole table.
  std::size_t lo = 0;
  // hi is one past the last entry, so an exact match at the final position is still reachable.
  std::size_t hi = kEntries.size();
  // Invariant: every entry before lo has a code less than `code`, and every entry from hi on has a
  // code not less than it. The loop stops when the range is empty, leaving lo at the first entry
  // not less than `code`.
  while (lo < hi) {
    // The midpoint is computed as lo plus half the width, so it cannot overflow the way lo + hi
    // could. With lo 0 and hi 191, mid is 95.
    const std::size_t mid = lo + (hi - lo) / 2;
    // Uses string_view's ordering, which compares characters as unsigned bytes and then by length.
    // This is the same byte order that kEntries is sorted in and that the sortedness check in
    // notice_descriptors.cpp tests.
    if (kEntries[mid].code < code) {
      // mid's code is too small, so the match, if any, lies strictly after it.
      lo = mid + 1;
    } else {
      // mid's code is equal or greater, so it stays a candidate by becoming the exclusive upper
      // end. The loop therefore finds the first equal entry rather than any one.
      hi = mid;
    }
  }
  // The lower bound alone may land on a larger code, so an equality check is needed. The lo < size
  // test guards the case where `code` sorts after every entry, such as "zzz", which leaves lo at
  // 191, one past the end.
  if (lo < kEntries.size() && kEntries[lo].code == code) return lo;
  // Reached both for a code absent from the table and for any code that differs only in case or
  // whitespace, since matching is byte-exact.
  return kNotFound;
}

// The position of the field `name` in an entry's fields, or kNotFound.
constexpr std::size_t field_index(const Entry& entry, std::string_view name) noexcept {
  // A linear scan over at most kMaxFields names; the names are sorted, but lists this short do not
  // need a binary search.
  for (std::size_t i = 0; i < entry.field_count; ++i) {
    // Byte-exact match that returns the first hit. Names within an entry are unique, because the
    // static_assert in notice_descriptors.cpp requires them to be strictly ascending.
    if (entry.fields[i].name == name) return i;
  }
  // Also returned for every name when the entry has no fields, since the loop body never runs with
  // field_count 0.
  return kNotFound;
}

// The entry of `code`, or null.
inline const Entry* find_entry(std::string_view code) noexcept {
  // The search runs on positions, as the comment above explains. The pointer is formed only after
  // the sentinel test, so no comparison of a table pointer with null is ever needed.
  const std::size_t i = entry_index(code);
  // The pointer refers to static storage and stays valid for the whole program. Subtracting
  // kEntries.data() from it gives back the index, which find_notice_descriptor uses to select the
  // matching descriptor.
  return i == kNotFound ? nullptr : &kEntries[i];
}

// The field `name` of an entry, or null.
inline const NoticeFieldDescriptor* find_field(const Entry& entry,
                                               std::string_view name) noexcept {
  // Searches only the first field_count slots, so the empty padding slots of the array can never
  // match a lookup.
  const std::size_t i = field_index(entry, name);
  // The result points into the given entry's array. It is valid for the whole run when the entry
  // is from kEntries, but it dangles once a temporary Entry passed in is destroyed.
  return i == kNotFound ? nullptr : &entry.fields[i];
}

}  // namespace notice_table

}  // namespace orvel
