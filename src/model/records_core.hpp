#pragma once

// Records of the five tables every feed must have.
//
// Each record has one field per recognised column of its table, in the
// order of the table columns; `read_record_<table>` reads one CSV row by column name
// (see record_reader.hpp).
//
// The records of the large tables (stops, trips, stop_times; shapes in
// records_schedule.hpp) hold their optional fields as CompactOptional: a
// feed holds millions of them, and most of their optional fields are absent.
// So does agency.txt, whose rows are short enough that a file of millions
// of them would otherwise cost several times its bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "model/codes.hpp"
#include "model/compact_optional.hpp"
#include "model/feed_files.hpp"
#include "model/inline_text.hpp"
#include "model/record_reader.hpp"
#include "model/string_id.hpp"
#include "model/value_types.hpp"
#include "util/no_destructor.hpp"

namespace orvel {

// One row of agency.txt.
struct Agency {
  CompactOptional<StringId> agency_id;
  InlineText agency_name;
  StringId agency_url = 0;
  StringId agency_timezone = 0;
  CompactOptional<StringId> agency_lang;
  CompactOptional<InlineText> agency_phone;
  CompactOptional<StringId> agency_fare_url;
  CompactOptional<InlineText> agency_email;
  CompactOptional<Availability> cemv_support;
};

static_assert(sizeof(Agency) <= 80);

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
  CompactOptional<InlineText> stop_code;
  CompactOptional<InlineText> stop_name;
  CompactOptional<InlineText> tts_stop_name;
  CompactOptional<InlineText> stop_desc;
  CompactOptional<double> stop_lat;
  CompactOptional<double> stop_lon;
  CompactOptional<StringId> zone_id;
  CompactOptional<StringId> stop_url;
  CompactOptional<LocationType> location_type;
  CompactOptional<StringId> parent_station;
  CompactOptional<StringId> stop_timezone;
  CompactOptional<Availability> wheelchair_boarding;
  CompactOptional<StringId> level_id;
  CompactOptional<InlineText> platform_code;
  CompactOptional<BinaryFlag> stop_access;
  CompactOptional<InlineText> signposted_as;
  CompactOptional<InlineText> stop_address;
  CompactOptional<InlineText> stop_city;
  CompactOptional<InlineText> stop_region;
  CompactOptional<InlineText> stop_postcode;
  CompactOptional<InlineText> stop_country;
  CompactOptional<InlineText> stop_phone;
  CompactOptional<RouteType> vehicle_type;
};

static_assert(sizeof(Stop) <= 156);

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
  CompactOptional<InlineText> trip_headsign;
  CompactOptional<InlineText> trip_short_name;
  CompactOptional<BinaryFlag> direction_id;
  CompactOptional<StringId> block_id;
  CompactOptional<StringId> shape_id;
  CompactOptional<Availability> wheelchair_accessible;
  CompactOptional<Availability> bikes_allowed;
  CompactOptional<Availability> cars_allowed;
  CompactOptional<double> safe_duration_factor;
  CompactOptional<double> safe_duration_offset;
  CompactOptional<PickupDropOffType> continuous_pickup;
  CompactOptional<PickupDropOffType> continuous_drop_off;
};

static_assert(sizeof(Trip) <= 64);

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

// The fields of a stop time that only flexible services and a few feeds
// fill: zones, booking rules, pickup/drop-off windows and the per-stop texts.
// Nearly every row of nearly every feed leaves all of them blank, so a stop
// time keeps them apart, behind one pointer (see StopTime).
struct StopTimeExtra {
  CompactOptional<StringId> location_group_id;
  CompactOptional<StringId> location_id;
  CompactOptional<StringId> pickup_booking_rule_id;
  CompactOptional<StringId> drop_off_booking_rule_id;
  CompactOptional<GtfsTime> start_pickup_drop_off_window;
  CompactOptional<GtfsTime> end_pickup_drop_off_window;
  CompactOptional<InlineText> stop_headsign;
  CompactOptional<InlineText> stop_direction_name;
};

// The side fields of a stop time that has none of them. Never destroyed:
// rules on worker threads may still read it while the process exits.
constinit inline const ConstantNoDestructor<StopTimeExtra> kNoStopTimeExtraValue{};
inline constexpr const StopTimeExtra& kNoStopTimeExtra = *kNoStopTimeExtraValue;

// One row of stop_times.txt.
//
// The fields of StopTimeExtra are read through accessors of the same names
// (`st.location_id()`), and set through `mutable_extra()`, which gives the
// row its own side fields on first use. A row with none of them holds a null
// pointer; copying a stop time copies its side fields, moving moves them.
struct StopTime {
  StringId trip_id = 0;
  CompactOptional<GtfsTime> arrival_time;
  CompactOptional<GtfsTime> departure_time;
  StringId stop_id = 0;
  std::uint32_t stop_sequence = 0;
  CompactOptional<PickupDropOffType> pickup_type;
  CompactOptional<PickupDropOffType> drop_off_type;
  CompactOptional<PickupDropOffType> continuous_pickup;
  CompactOptional<PickupDropOffType> continuous_drop_off;
  CompactOptional<double> shape_dist_traveled;
  CompactOptional<BinaryFlag> timepoint;

  const StopTimeExtra& extra() const noexcept {
    return extra_.has_value() ? *extra_ : kNoStopTimeExtra;
  }
  // The row's own side fields, made (all absent) when it has none yet.
  StopTimeExtra& mutable_extra() {
    if (!extra_.has_value()) extra_ = StopTimeExtra{};
    return extra_.mutable_value();
  }

  const CompactOptional<StringId>& location_group_id() const noexcept {
    return extra().location_group_id;
  }
  const CompactOptional<StringId>& location_id() const noexcept { return extra().location_id; }
  const CompactOptional<StringId>& pickup_booking_rule_id() const noexcept {
    return extra().pickup_booking_rule_id;
  }
  const CompactOptional<StringId>& drop_off_booking_rule_id() const noexcept {
    return extra().drop_off_booking_rule_id;
  }
  const CompactOptional<GtfsTime>& start_pickup_drop_off_window() const noexcept {
    return extra().start_pickup_drop_off_window;
  }
  const CompactOptional<GtfsTime>& end_pickup_drop_off_window() const noexcept {
    return extra().end_pickup_drop_off_window;
  }
  const CompactOptional<InlineText>& stop_headsign() const noexcept {
    return extra().stop_headsign;
  }
  const CompactOptional<InlineText>& stop_direction_name() const noexcept {
    return extra().stop_direction_name;
  }

 private:
  // One pointer, null while every side field is absent.
  CompactOptional<StopTimeExtra> extra_;
};

static_assert(sizeof(StopTime) <= 48);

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
