/*
 * Maps the calendar, calendar_dates, shapes, frequencies, transfers, pathways and levels tables
 * onto their record structs through one constant column table each, in member order. Each table is
 * used twice: read_record_with fills a record from a row by column name, and column_infos turns
 * the table into a compile-time ColumnInfo span. A column's FieldType must fit its member: Code
 * for the enum members, Date and Time for GtfsDate and GtfsTime, and the Opt variants for members
 * that may be absent.
 */
#include "model/records_schedule.hpp"

#include <array>

namespace orvel {

namespace {

using F = FieldType;
// Columns built without this value are left at column()'s default presence.
constexpr Presence kRequired = Presence::Required;

// Every calendar column is required; the seven weekday columns use F::Code into BinaryFlag
// members, and the two dates use F::Date into GtfsDate.
constexpr std::array kCalendarColumns = {
    column<F::StringId, &Calendar::service_id>("service_id", kRequired),
    column<F::Code, &Calendar::monday>("monday", kRequired),
    column<F::Code, &Calendar::tuesday>("tuesday", kRequired),
    column<F::Code, &Calendar::wednesday>("wednesday", kRequired),
    column<F::Code, &Calendar::thursday>("thursday", kRequired),
    column<F::Code, &Calendar::friday>("friday", kRequired),
    column<F::Code, &Calendar::saturday>("saturday", kRequired),
    column<F::Code, &Calendar::sunday>("sunday", kRequired),
    column<F::Date, &Calendar::start_date>("start_date", kRequired),
    column<F::Date, &Calendar::end_date>("end_date", kRequired),
};

// All three columns are required; exception_type is read as a Code into the ExceptionType enum.
constexpr std::array kCalendarDateColumns = {
    column<F::StringId, &CalendarDate::service_id>("service_id", kRequired),
    column<F::Date, &CalendarDate::date>("date", kRequired),
    column<F::Code, &CalendarDate::exception_type>("exception_type", kRequired),
};

// shape_dist_traveled uses F::OptF64 like Pathway's length, but its member is
// CompactOptional<double>, so column() accepts both optional kinds; the compact member helps
// ShapePoint meet the header's 40-byte static_assert.
constexpr std::array kShapePointColumns = {
    column<F::StringId, &ShapePoint::shape_id>("shape_id", kRequired),
    column<F::F64, &ShapePoint::shape_pt_lat>("shape_pt_lat", kRequired),
    column<F::F64, &ShapePoint::shape_pt_lon>("shape_pt_lon", kRequired),
    column<F::U32, &ShapePoint::shape_pt_sequence>("shape_pt_sequence", kRequired),
    column<F::OptF64, &ShapePoint::shape_dist_traveled>("shape_dist_traveled"),
};

// start_time and end_time use F::Time into GtfsTime; headway_secs is a required unsigned 32-bit
// count, and only exact_times is optional.
constexpr std::array kFrequencyColumns = {
    column<F::StringId, &Frequency::trip_id>("trip_id", kRequired),
    column<F::Time, &Frequency::start_time>("start_time", kRequired),
    column<F::Time, &Frequency::end_time>("end_time", kRequired),
    column<F::U32, &Frequency::headway_secs>("headway_secs", kRequired),
    column<F::OptCode, &Frequency::exact_times>("exact_times"),
};

// No column here is passed kRequired; stops, routes and trips are all OptStringId, and
// transfer_type is an optional TransferType.
constexpr std::array kTransferColumns = {
    column<F::OptStringId, &Transfer::from_stop_id>("from_stop_id"),
    column<F::OptStringId, &Transfer::to_stop_id>("to_stop_id"),
    column<F::OptCode, &Transfer::transfer_type>("transfer_type"),
    column<F::OptU32, &Transfer::min_transfer_time>("min_transfer_time"),
    column<F::OptStringId, &Transfer::from_route_id>("from_route_id"),
    column<F::OptStringId, &Transfer::to_route_id>("to_route_id"),
    column<F::OptStringId, &Transfer::from_trip_id>("from_trip_id"),
    column<F::OptStringId, &Transfer::to_trip_id>("to_trip_id"),
};

// The three ids, pathway_mode and is_bidirectional are required; the measurements mix OptF64,
// OptU32 and a signed OptI32 for stair_count.
constexpr std::array kPathwayColumns = {
    column<F::StringId, &Pathway::pathway_id>("pathway_id", kRequired),
    column<F::StringId, &Pathway::from_stop_id>("from_stop_id", kRequired),
    column<F::StringId, &Pathway::to_stop_id>("to_stop_id", kRequired),
    column<F::Code, &Pathway::pathway_mode>("pathway_mode", kRequired),
    column<F::Code, &Pathway::is_bidirectional>("is_bidirectional", kRequired),
    column<F::OptF64, &Pathway::length>("length"),
    column<F::OptU32, &Pathway::traversal_time>("traversal_time"),
    column<F::OptI32, &Pathway::stair_count>("stair_count"),
    column<F::OptF64, &Pathway::max_slope>("max_slope"),
    column<F::OptF64, &Pathway::min_width>("min_width"),
    column<F::OptText, &Pathway::signposted_as>("signposted_as"),
    column<F::OptText, &Pathway::reversed_signposted_as>("reversed_signposted_as"),
};

// level_index is a required double, read with F::F64.
constexpr std::array kLevelColumns = {
    column<F::StringId, &Level::level_id>("level_id", kRequired),
    column<F::F64, &Level::level_index>("level_index", kRequired),
    column<F::OptText, &Level::level_name>("level_name"),
};

}  // namespace

// RecordTraits<Calendar>::read forwards here; the Result holds the record or a RecordReadError.
Result<Calendar, RecordReadError> read_record_calendar(const RowView& row, HeaderView header) {
  return read_record_with(kCalendarColumns, row, header);
}

std::span<const ColumnInfo> record_columns_calendar() noexcept {
  static constexpr auto kInfos = column_infos(kCalendarColumns);
  return kInfos;
}

Result<CalendarDate, RecordReadError> read_record_calendar_dates(const RowView& row, HeaderView header) {
  return read_record_with(kCalendarDateColumns, row, header);
}

std::span<const ColumnInfo> record_columns_calendar_dates() noexcept {
  static constexpr auto kInfos = column_infos(kCalendarDateColumns);
  return kInfos;
}

// Called once per shapes.txt row through RecordTraits<ShapePoint>::read.
Result<ShapePoint, RecordReadError> read_record_shapes(const RowView& row, HeaderView header) {
  return read_record_with(kShapePointColumns, row, header);
}

std::span<const ColumnInfo> record_columns_shapes() noexcept {
  static constexpr auto kInfos = column_infos(kShapePointColumns);
  return kInfos;
}

Result<Frequency, RecordReadError> read_record_frequencies(const RowView& row, HeaderView header) {
  return read_record_with(kFrequencyColumns, row, header);
}

std::span<const ColumnInfo> record_columns_frequencies() noexcept {
  static constexpr auto kInfos = column_infos(kFrequencyColumns);
  return kInfos;
}

// Reached through RecordTraits<Transfer>::read, like every reader in this file.
Result<Transfer, RecordReadError> read_record_transfers(const RowView& row, HeaderView header) {
  return read_record_with(kTransferColumns, row, header);
}

std::span<const ColumnInfo> record_columns_transfers() noexcept {
  static constexpr auto kInfos = column_infos(kTransferColumns);
  return kInfos;
}

Result<Pathway, RecordReadError> read_record_pathways(const RowView& row, HeaderView header) {
  return read_record_with(kPathwayColumns, row, header);
}

std::span<const ColumnInfo> record_columns_pathways() noexcept {
  static constexpr auto kInfos = column_infos(kPathwayColumns);
  return kInfos;
}

// Reads one levels.txt row through the same read_record_with path as the readers above.
Result<Level, RecordReadError> read_record_levels(const RowView& row, HeaderView header) {
  return read_record_with(kLevelColumns, row, header);
}

// The static constexpr local has static storage duration, so the span stays valid after return and
// is built at compile time rather than on each call.
std::span<const ColumnInfo> record_columns_levels() noexcept {
  static constexpr auto kInfos = column_infos(kLevelColumns);
  return kInfos;
}

}  // namespace orvel
