#pragma once

// Records of the five tables every feed must have.
//
// Each record has one field per recognised column of its table, in the
// order of the table columns; `read_record_<table>` reads one CSV row by column name
// (see record_reader.hpp).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "model/codes.hpp"
#include "model/feed_files.hpp"
#include "model/inline_text.hpp"
#include "model/record_reader.hpp"
#include "model/string_id.hpp"
#include "model/value_types.hpp"

namespace orvel {

// One row of agency.txt.
struct Agency {
  std::optional<StringId> agency_id;
  InlineText agency_name;
  StringId agency_url = 0;
  StringId agency_timezone = 0;
  std::optional<StringId> agency_lang;
  std::optional<InlineText> agency_phone;
  std::optional<StringId> agency_fare_url;
  std::optional<InlineText> agency_email;
  std::optional<Availability> cemv_support;
};

Result<Agency, RecordReadError> read_record_agency(const RowView& row, HeaderView header);

// The recognised columns of agency.txt, in field order.
std::span<const ColumnInfo> record_columns_agency() noexcept;

template <>
struct RecordTraits<Agency> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::Agency);
  static Result<Agency, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_agency(row, header);
  }
};

// One row of stops.txt.
struct Stop {
  StringId stop_id = 0;
  std::optional<InlineText> stop_code;
  std::optional<InlineText> stop_name;
  std::optional<InlineText> tts_stop_name;
  std::optional<InlineText> stop_desc;
  std::optional<double> stop_lat;
  std::optional<double> stop_lon;
  std::optional<StringId> zone_id;
  std::optional<StringId> stop_url;
  std::optional<LocationType> location_type;
  std::optional<StringId> parent_station;
  std::optional<StringId> stop_timezone;
  std::optional<Availability> wheelchair_boarding;
  std::optional<StringId> level_id;
  std::optional<InlineText> platform_code;
  std::optional<BinaryFlag> stop_access;
  std::optional<InlineText> signposted_as;
  std::optional<InlineText> stop_address;
  std::optional<InlineText> stop_city;
  std::optional<InlineText> stop_region;
  std::optional<InlineText> stop_postcode;
  std::optional<InlineText> stop_country;
  std::optional<InlineText> stop_phone;
  std::optional<RouteType> vehicle_type;
};

Result<Stop, RecordReadError> read_record_stops(const RowView& row, HeaderView header);

// The recognised columns of stops.txt, in field order.
std::span<const ColumnInfo> record_columns_stops() noexcept;

template <>
struct RecordTraits<Stop> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::Stops);
  static Result<Stop, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_stops(row, header);
  }
};

// One row of routes.txt.
struct Route {
  StringId route_id = 0;
  std::optional<StringId> agency_id;
  std::optional<InlineText> route_short_name;
  std::optional<InlineText> route_long_name;
  std::optional<InlineText> route_desc;
  RouteType route_type;
  std::optional<StringId> route_url;
  std::optional<GtfsColor> route_color;
  std::optional<GtfsColor> route_text_color;
  std::optional<std::uint32_t> route_sort_order;
  std::optional<PickupDropOffType> continuous_pickup;
  std::optional<PickupDropOffType> continuous_drop_off;
  std::optional<StringId> network_id;
  std::optional<StringId> route_branding_url;
  std::optional<Availability> cemv_support;
  std::optional<std::uint32_t> checkin_duration;
};

Result<Route, RecordReadError> read_record_routes(const RowView& row, HeaderView header);

// The recognised columns of routes.txt, in field order.
std::span<const ColumnInfo> record_columns_routes() noexcept;

template <>
struct RecordTraits<Route> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::Routes);
  static Result<Route, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_routes(row, header);
  }
};

// One row of trips.txt.
struct Trip {
  StringId route_id = 0;
  StringId service_id = 0;
  StringId trip_id = 0;
  std::optional<InlineText> trip_headsign;
  std::optional<InlineText> trip_short_name;
  std::optional<BinaryFlag> direction_id;
  std::optional<StringId> block_id;
  std::optional<StringId> shape_id;
  std::optional<Availability> wheelchair_accessible;
  std::optional<Availability> bikes_allowed;
  std::optional<Availability> cars_allowed;
  std::optional<double> safe_duration_factor;
  std::optional<double> safe_duration_offset;
  std::optional<PickupDropOffType> continuous_pickup;
  std::optional<PickupDropOffType> continuous_drop_off;
};

Result<Trip, RecordReadError> read_record_trips(const RowView& row, HeaderView header);

// The recognised columns of trips.txt, in field order.
std::span<const ColumnInfo> record_columns_trips() noexcept;

template <>
struct RecordTraits<Trip> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::Trips);
  static Result<Trip, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_trips(row, header);
  }
};

// One row of stop_times.txt.
struct StopTime {
  StringId trip_id = 0;
  std::optional<GtfsTime> arrival_time;
  std::optional<GtfsTime> departure_time;
  StringId stop_id = 0;
  std::optional<StringId> location_group_id;
  std::optional<StringId> location_id;
  std::uint32_t stop_sequence = 0;
  std::optional<InlineText> stop_headsign;
  std::optional<PickupDropOffType> pickup_type;
  std::optional<PickupDropOffType> drop_off_type;
  std::optional<StringId> pickup_booking_rule_id;
  std::optional<StringId> drop_off_booking_rule_id;
  std::optional<PickupDropOffType> continuous_pickup;
  std::optional<PickupDropOffType> continuous_drop_off;
  std::optional<double> shape_dist_traveled;
  std::optional<BinaryFlag> timepoint;
  std::optional<GtfsTime> start_pickup_drop_off_window;
  std::optional<GtfsTime> end_pickup_drop_off_window;
  std::optional<InlineText> stop_direction_name;
};

Result<StopTime, RecordReadError> read_record_stop_times(const RowView& row, HeaderView header);

// The recognised columns of stop_times.txt, in field order.
std::span<const ColumnInfo> record_columns_stop_times() noexcept;

template <>
struct RecordTraits<StopTime> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::StopTimes);
  static Result<StopTime, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_stop_times(row, header);
  }
};

}  // namespace orvel
