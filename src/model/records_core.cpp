/*
 * Defines the column tables and readers for the agency, stops, routes, trips and stop_times
 * records. Each table is a constexpr array of ColumnDef made by column(), and its order is the
 * record's field order. Each read_record_* passes its array to read_record_with, and each
 * record_columns_* exposes the ColumnInfo half for the header checks and table_columns. In these
 * tables, `.recommended(n)` sets a column's place in the missing-recommended report, and
 * `.in_header(kUnknownInHeader)` keeps a column readable while the header checks report it as
 * unknown.
 */
#include "model/records_core.hpp"

#include <array>

namespace orvel {

namespace {

using F = FieldType;
constexpr Presence kRequired = Presence::Required;
constexpr HeaderRole kUnknownInHeader = HeaderRole::Unknown;

// Only agency_name, agency_url and agency_timezone are required. A header lacking one fails every
// row with "missing field", while agency_id may be absent.
constexpr std::array kAgencyColumns = {
    column<F::OptStringId, &Agency::agency_id>("agency_id"),
    column<F::Text, &Agency::agency_name>("agency_name", kRequired),
    column<F::StringId, &Agency::agency_url>("agency_url", kRequired),
    column<F::StringId, &Agency::agency_timezone>("agency_timezone", kRequired),
    column<F::OptStringId, &Agency::agency_lang>("agency_lang").recommended(1),
    column<F::OptText, &Agency::agency_phone>("agency_phone").recommended(2),
    column<F::OptStringId, &Agency::agency_fare_url>("agency_fare_url").recommended(3),
    column<F::OptText, &Agency::agency_email>("agency_email").recommended(4),
    column<F::OptCode, &Agency::cemv_support>("cemv_support"),
};

// Recommended places need not follow array order: stop_desc is place 4 but comes before stop_lat
// (2) and stop_lon (3), so a header missing all three reports lat, lon, then desc. The 24 columns
// stay within the 64 that read_record_with's seen-mask allows.
constexpr std::array kStopColumns = {
    column<F::StringId, &Stop::stop_id>("stop_id", kRequired),
    column<F::OptText, &Stop::stop_code>("stop_code"),
    column<F::OptText, &Stop::stop_name>("stop_name").recommended(1),
    column<F::OptText, &Stop::tts_stop_name>("tts_stop_name"),
    column<F::OptText, &Stop::stop_desc>("stop_desc").recommended(4),
    column<F::OptF64, &Stop::stop_lat>("stop_lat").recommended(2),
    column<F::OptF64, &Stop::stop_lon>("stop_lon").recommended(3),
    column<F::OptStringId, &Stop::zone_id>("zone_id"),
    column<F::OptStringId, &Stop::stop_url>("stop_url").recommended(5),
    column<F::OptCode, &Stop::location_type>("location_type"),
    column<F::OptStringId, &Stop::parent_station>("parent_station"),
    column<F::OptStringId, &Stop::stop_timezone>("stop_timezone"),
    column<F::OptCode, &Stop::wheelchair_boarding>("wheelchair_boarding").recommended(6),
    column<F::OptStringId, &Stop::level_id>("level_id").recommended(7),
    column<F::OptText, &Stop::platform_code>("platform_code").recommended(8),
    column<F::OptCode, &Stop::stop_access>("stop_access"),
    column<F::OptText, &Stop::signposted_as>("signposted_as").in_header(kUnknownInHeader),
    column<F::OptText, &Stop::stop_address>("stop_address").in_header(kUnknownInHeader),
    column<F::OptText, &Stop::stop_city>("stop_city").in_header(kUnknownInHeader),
    column<F::OptText, &Stop::stop_region>("stop_region").in_header(kUnknownInHeader),
    column<F::OptText, &Stop::stop_postcode>("stop_postcode").in_header(kUnknownInHeader),
    column<F::OptText, &Stop::stop_country>("stop_country").in_header(kUnknownInHeader),
    column<F::OptText, &Stop::stop_phone>("stop_phone").in_header(kUnknownInHeader),
    column<F::OptRouteType, &Stop::vehicle_type, true>("vehicle_type").in_header(kUnknownInHeader),
};

// route_type is a required, non-optional RouteType, so a bad value fails the row; checkin_duration
// below is lenient and reads a bad value as absent.
constexpr std::array kRouteColumns = {
    column<F::StringId, &Route::route_id>("route_id", kRequired),
    column<F::OptStringId, &Route::agency_id>("agency_id"),
    column<F::OptText, &Route::route_short_name>("route_short_name").recommended(1),
    column<F::OptText, &Route::route_long_name>("route_long_name").recommended(2),
    column<F::OptText, &Route::route_desc>("route_desc").recommended(3),
    column<F::RouteType, &Route::route_type>("route_type", kRequired),
    column<F::OptStringId, &Route::route_url>("route_url").recommended(4),
    column<F::OptColor, &Route::route_color>("route_color").recommended(5),
    column<F::OptColor, &Route::route_text_color>("route_text_color").recommended(6),
    column<F::OptU32, &Route::route_sort_order>("route_sort_order"),
    column<F::OptCode, &Route::continuous_pickup>("continuous_pickup"),
    column<F::OptCode, &Route::continuous_drop_off>("continuous_drop_off"),
    column<F::OptStringId, &Route::network_id>("network_id"),
    column<F::OptStringId, &Route::route_branding_url>("route_branding_url"),
    column<F::OptCode, &Route::cemv_support>("cemv_support"),
    column<F::OptU32, &Route::checkin_duration, true>("checkin_duration")
        .in_header(kUnknownInHeader),
};

// route_id, service_id and trip_id are all required; each of the other 12 columns may be missing
// from the header without failing the row.
constexpr std::array kTripColumns = {
    column<F::StringId, &Trip::route_id>("route_id", kRequired),
    column<F::StringId, &Trip::service_id>("service_id", kRequired),
    column<F::StringId, &Trip::trip_id>("trip_id", kRequired),
    column<F::OptText, &Trip::trip_headsign>("trip_headsign").recommended(1),
    column<F::OptText, &Trip::trip_short_name>("trip_short_name").recommended(2),
    column<F::OptCode, &Trip::direction_id>("direction_id").recommended(3),
    column<F::OptStringId, &Trip::block_id>("block_id").recommended(4),
    column<F::OptStringId, &Trip::shape_id>("shape_id").recommended(5),
    column<F::OptCode, &Trip::wheelchair_accessible>("wheelchair_accessible").recommended(6),
    column<F::OptCode, &Trip::bikes_allowed>("bikes_allowed").recommended(7),
    column<F::OptCode, &Trip::cars_allowed>("cars_allowed"),
    column<F::OptF64, &Trip::safe_duration_factor>("safe_duration_factor"),
    column<F::OptF64, &Trip::safe_duration_offset>("safe_duration_offset"),
    column<F::OptCode, &Trip::continuous_pickup>("continuous_pickup"),
    column<F::OptCode, &Trip::continuous_drop_off>("continuous_drop_off"),
};

// A column of the side fields of a stop time.
template <FieldType Type, auto M>
constexpr auto extra_column(std::string_view name) {
  // Goes through side_column, so the value lands in StopTimeExtra via mutable_extra() only when
  // present; a row whose side fields are all absent never makes the side struct.
  return side_column<Type, StopTime, M>(name);
}

// stop_id is a plain StringId yet not required, so a header without it still reads rows, and the
// field keeps the value it got from R rec{}. stop_sequence is required, and a side column may be
// recommended like any other (stop_headsign, place 3).
constexpr std::array kStopTimeColumns = {
    column<F::StringId, &StopTime::trip_id>("trip_id", kRequired),
    column<F::OptTime, &StopTime::arrival_time>("arrival_time").recommended(1),
    column<F::OptTime, &StopTime::departure_time>("departure_time").recommended(2),
    column<F::StringId, &StopTime::stop_id>("stop_id"),
    extra_column<F::OptStringId, &StopTimeExtra::location_group_id>("location_group_id"),
    extra_column<F::OptStringId, &StopTimeExtra::location_id>("location_id"),
    column<F::U32, &StopTime::stop_sequence>("stop_sequence", kRequired),
    extra_column<F::OptText, &StopTimeExtra::stop_headsign>("stop_headsign").recommended(3),
    column<F::OptCode, &StopTime::pickup_type>("pickup_type").recommended(4),
    column<F::OptCode, &StopTime::drop_off_type>("drop_off_type").recommended(5),
    extra_column<F::OptStringId, &StopTimeExtra::pickup_booking_rule_id>("pickup_booking_rule_id"),
    extra_column<F::OptStringId, &StopTimeExtra::drop_off_booking_rule_id>
        ("drop_off_booking_rule_id"),
    column<F::OptCode, &StopTime::continuous_pickup>("continuous_pickup"),
    column<F::OptCode, &StopTime::continuous_drop_off>("continuous_drop_off"),
    column<F::OptF64, &StopTime::shape_dist_traveled>("shape_dist_traveled").recommended(6),
    column<F::OptCode, &StopTime::timepoint>("timepoint").recommended(7),
    extra_column<F::OptTime, &StopTimeExtra::start_pickup_drop_off_window>
        ("start_pickup_drop_off_window"),
    extra_column<F::OptTime, &StopTimeExtra::end_pickup_drop_off_window>
        ("end_pickup_drop_off_window"),
    extra_column<F::OptText, &StopTimeExtra::stop_direction_name>("stop_direction_name")
        .in_header(kUnknownInHeader),
};

}  // namespace

// Each reader instantiates read_record_with on its own table; `header` may be a span of views or a
// HeaderTexts, matched byte for byte.
Result<Agency, RecordReadError> read_record_agency(const RowView& row, HeaderView header) {
  return read_record_with(kAgencyColumns, row, header);
}

std::span<const ColumnInfo> record_columns_agency() noexcept {
  // column_infos copies the ColumnInfo half into a function-local static constexpr array. The
  // returned span therefore points at storage built at compile time that lives for the whole
  // program.
  static constexpr auto kInfos = column_infos(kAgencyColumns);
  return kInfos;
}

Result<Stop, RecordReadError> read_record_stops(const RowView& row, HeaderView header) {
  return read_record_with(kStopColumns, row, header);
}

std::span<const ColumnInfo> record_columns_stops() noexcept {
  static constexpr auto kInfos = column_infos(kStopColumns);
  return kInfos;
}

Result<Route, RecordReadError> read_record_routes(const RowView& row, HeaderView header) {
  return read_record_with(kRouteColumns, row, header);
}

std::span<const ColumnInfo> record_columns_routes() noexcept {
  static constexpr auto kInfos = column_infos(kRouteColumns);
  return kInfos;
}

Result<Trip, RecordReadError> read_record_trips(const RowView& row, HeaderView header) {
  return read_record_with(kTripColumns, row, header);
}

std::span<const ColumnInfo> record_columns_trips() noexcept {
  static constexpr auto kInfos = column_infos(kTripColumns);
  return kInfos;
}

Result<StopTime, RecordReadError> read_record_stop_times(const RowView& row, HeaderView header) {
  return read_record_with(kStopTimeColumns, row, header);
}

std::span<const ColumnInfo> record_columns_stop_times() noexcept {
  static constexpr auto kInfos = column_infos(kStopTimeColumns);
  return kInfos;
}

}  // namespace orvel
