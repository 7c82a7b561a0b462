#include "notice/notice_descriptors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using orvel::NoticeDescriptor;
using orvel::find_notice_descriptor;
using orvel::notice_descriptors;

using FieldList = std::vector<std::pair<std::string, std::string>>;

FieldList fields_of(std::string_view code) {
  const NoticeDescriptor* d = find_notice_descriptor(code);
  if (d == nullptr) {
    ADD_FAILURE() << "no descriptor for " << code;
    return {};
  }
  FieldList out;
  for (const auto& f : d->fields) out.emplace_back(std::string(f.name), std::string(f.type));
  return out;
}

TEST(NoticeDescriptors, TotalsOfTheTable) {
  const auto table = notice_descriptors();
  ASSERT_EQ(table.size(), 191u);

  std::map<std::uint64_t, int> by_level;
  std::map<std::string, int> by_type;
  std::size_t fields = 0;
  std::size_t widest = 0;
  for (const NoticeDescriptor& d : table) {
    ++by_level[d.severity_level];
    fields += d.fields.size();
    widest = std::max(widest, d.fields.size());
    for (const auto& f : d.fields) ++by_type[std::string(f.type)];
  }
  EXPECT_EQ(by_level, (std::map<std::uint64_t, int>{{0, 17}, {1, 63}, {2, 111}}));
  EXPECT_EQ(fields, 578u);
  EXPECT_EQ(widest, 11u);
  EXPECT_EQ(by_type, (std::map<std::string, int>{{"string", 314},
                                                 {"integer", 175},
                                                 {"object", 70},
                                                 {"number", 16},
                                                 {"array<number,2>", 3}}));
}

TEST(NoticeDescriptors, CodesAndFieldsAreInByteOrder) {
  const auto table = notice_descriptors();
  EXPECT_EQ(table.front().code, "agency_phone_invalid");
  EXPECT_EQ(table.back().code, "wrong_parent_location_type");
  for (std::size_t i = 1; i < table.size(); ++i) {
    EXPECT_LT(table[i - 1].code, table[i].code) << table[i].code;
  }
  for (const NoticeDescriptor& d : table) {
    for (std::size_t i = 1; i < d.fields.size(); ++i) {
      EXPECT_LT(d.fields[i - 1].name, d.fields[i].name) << d.code;
    }
  }
  // '_' (0x5F) sorts before 's' and 'n', '3' before '7'.
  const auto index_of = [&](std::string_view code) {
    const NoticeDescriptor* d = find_notice_descriptor(code);
    EXPECT_NE(d, nullptr) << code;
    return d == nullptr ? -1 : static_cast<int>(d - table.data());
  };
  EXPECT_LT(index_of("stop_without_zone_id"), index_of("stops_match_shape_out_of_order"));
  EXPECT_LT(index_of("u_r_i_syntax_error"), index_of("unexpected_enum_value"));
  EXPECT_LT(index_of("feed_expiration_date30_days"), index_of("feed_expiration_date7_days"));
}

TEST(NoticeDescriptors, ExactlyTheListedCodesHaveNoFields) {
  const std::set<std::string> expected = {
      "decreasing_shape_distance",
      "equal_shape_distance_diff_coordinates",
      "equal_shape_distance_diff_coordinates_distance_below_threshold",
      "equal_shape_distance_same_coordinates",
      "fast_travel_between_consecutive_stops",
      "fast_travel_between_far_stops",
      "feed_expiration_date30_days",
      "feed_expiration_date7_days",
      "forbidden_prior_day_booking_field_value",
      "forbidden_real_time_booking_field_value",
      "forbidden_same_day_booking_field_value",
      "invalid_color",
      "invalid_currency",
      "invalid_date",
      "invalid_email",
      "invalid_float",
      "invalid_input_files_in_subfolder",
      "invalid_integer",
      "invalid_language_code",
      "invalid_phone_number",
      "invalid_time",
      "invalid_timezone",
      "invalid_url",
      "missing_calendar_and_calendar_date_files",
      "stop_access_specified_for_incorrect_location",
      "stop_access_specified_for_stop_with_no_parent_station",
      "stop_too_far_from_shape",
      "stop_too_far_from_shape_using_user_distance",
      "transfer_distance_above_2_km",
      "transfer_distance_too_large",
      "trip_distance_exceeds_shape_distance",
      "trip_distance_exceeds_shape_distance_below_threshold",
  };
  std::set<std::string> empty;
  for (const NoticeDescriptor& d : notice_descriptors()) {
    if (d.fields.empty()) empty.emplace(d.code);
  }
  EXPECT_EQ(empty, expected);
}

TEST(NoticeDescriptors, StatedEntriesAreExact) {
  struct Case {
    std::string code;
    std::uint64_t level;
    FieldList fields;
  };
  const std::vector<Case> cases = {
      {"missing_required_field", 2,
       {{"csvRowNumber", "integer"}, {"fieldName", "string"}, {"filename", "string"}}},
      {"unknown_column", 0,
       {{"fieldName", "string"}, {"filename", "string"}, {"index", "integer"}}},
      {"foreign_key_violation", 2,
       {{"childFieldName", "string"},
        {"childFilename", "string"},
        {"csvRowNumber", "integer"},
        {"fieldValue", "string"},
        {"parentFieldName", "string"},
        {"parentFilename", "string"}}},
      {"duplicate_key", 2,
       {{"fieldName1", "string"},
        {"fieldName2", "string"},
        {"fieldValue1", "string"},
        {"fieldValue2", "string"},
        {"filename", "string"},
        {"newCsvRowNumber", "integer"},
        {"oldCsvRowNumber", "integer"}}},
      {"csv_parsing_failed", 2,
       {{"charIndex", "integer"},
        {"columnIndex", "integer"},
        {"filename", "string"},
        {"lineIndex", "integer"},
        {"message", "object"},
        {"parsedContent", "object"}}},
      {"point_near_origin", 2,
       {{"csvRowNumber", "integer"},
        {"entityId", "string"},
        {"featureIndex", "integer"},
        {"filename", "string"},
        {"latFieldName", "number"},
        {"latFieldValue", "number"},
        {"lonFieldName", "number"},
        {"lonFieldValue", "number"}}},
      {"stop_has_too_many_matches_for_shape", 1,
       {{"match", "array<number,2>"},
        {"matchCount", "integer"},
        {"shapeId", "string"},
        {"stopId", "string"},
        {"stopName", "string"},
        {"stopTimeCsvRowNumber", "integer"},
        {"tripCsvRowNumber", "integer"},
        {"tripId", "string"}}},
      {"trip_coverage_not_active_for_next7_days", 1,
       {{"currentDate", "object"},
        {"serviceWindowEndDate", "object"},
        {"serviceWindowStartDate", "object"}}},
      {"too_many_days_without_service", 1, {{"firstDate", "string"}, {"nextDate", "string"}}},
      {"big_gap_in_service", 0,
       {{"gapDurationDays", "number"},
        {"gapEndDate", "string"},
        {"gapStartDate", "string"},
        {"serviceId", "string"}}},
      {"service_window_outside_feed_period", 0,
       {{"daysAfterFeedEnd", "object"},
        {"daysBeforeFeedStart", "object"},
        {"serviceId", "string"},
        {"serviceWindowEndDate", "string"},
        {"serviceWindowStartDate", "string"}}},
      {"future_calendar", 0, {{"currentDate", "string"}, {"minServiceStartDate", "string"}}},
      {"future_feed", 0, {{"currentDate", "string"}, {"feedStartDate", "string"}}},
      {"service_extends_far_in_the_future", 0,
       {{"serviceId", "string"}, {"serviceWindowEndDate", "string"}}},
      {"feed_valid_beyond_total_service_window", 0,
       {{"feedEndDate", "string"},
        {"feedStartDate", "string"},
        {"serviceWindowEndDate", "string"},
        {"serviceWindowStartDate", "string"}}},
      {"stops_match_shape_out_of_order", 1,
       {{"match1", "array<number,2>"},
        {"match2", "array<number,2>"},
        {"shapeId", "string"},
        {"stopId1", "string"},
        {"stopId2", "string"},
        {"stopName1", "string"},
        {"stopName2", "string"},
        {"stopTimeCsvRowNumber1", "integer"},
        {"stopTimeCsvRowNumber2", "integer"},
        {"tripCsvRowNumber", "integer"},
        {"tripId", "string"}}},
  };
  for (const Case& c : cases) {
    const NoticeDescriptor* d = find_notice_descriptor(c.code);
    ASSERT_NE(d, nullptr) << c.code;
    EXPECT_EQ(d->severity_level, c.level) << c.code;
    EXPECT_EQ(fields_of(c.code), c.fields) << c.code;
  }
}

TEST(NoticeDescriptors, FieldTypesStatedByTheRules) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"number_out_of_range", "entityId", "string"},
      {"transfer_with_invalid_stop_location_type", "locationTypeValue", "string"},
      {"inconsistent_route_type_for_in_seat_transfer", "fromRouteType", "string"},
      {"inconsistent_route_type_for_in_seat_transfer", "toRouteType", "string"},
  };
  for (const auto& [code, field, type] : cases) {
    bool found = false;
    for (const auto& [name, t] : fields_of(code)) {
      if (name == field) {
        found = true;
        EXPECT_EQ(t, type) << code << "." << field;
      }
    }
    EXPECT_TRUE(found) << code << "." << field;
  }
}

TEST(NoticeDescriptors, LookupIsByteExact) {
  EXPECT_NE(find_notice_descriptor("unknown_file"), nullptr);
  EXPECT_EQ(find_notice_descriptor("Unknown_file"), nullptr);
  EXPECT_EQ(find_notice_descriptor("unknown_file "), nullptr);
  EXPECT_EQ(find_notice_descriptor(""), nullptr);
  EXPECT_EQ(find_notice_descriptor("fare_transfer_rule_missing_transfer_count"), nullptr);
}

}  // namespace
