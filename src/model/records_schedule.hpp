#pragma once

// Records of the calendar, shape, frequency, transfer, pathway and level tables.
//
// Each record has one field per recognised column of its table, in the
// order of the table columns; `read_record_<table>` reads one CSV row by column name
// (see record_reader.hpp).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "model/codes.hpp"
#include "model/compact_optional.hpp"
#include "model/inline_text.hpp"
#include "model/record_reader.hpp"
#include "model/string_id.hpp"
#include "model/value_types.hpp"

namespace orvel {

// One row of calendar.txt.
struct Calendar {
  StringId service_id = 0;
  BinaryFlag monday = BinaryFlag::Other;
  BinaryFlag tuesday = BinaryFlag::Other;
  BinaryFlag wednesday = BinaryFlag::Other;
  BinaryFlag thursday = BinaryFlag::Other;
  BinaryFlag friday = BinaryFlag::Other;
  BinaryFlag saturday = BinaryFlag::Other;
  BinaryFlag sunday = BinaryFlag::Other;
  GtfsDate start_date;
  GtfsDate end_date;
};

Result<Calendar, RecordReadError> read_record_calendar(const RowView& row, HeaderView header);

// The recognised columns of calendar.txt, in field order.
std::span<const ColumnInfo> record_columns_calendar() noexcept;

template <>
struct RecordTraits<Calendar> {
  static constexpr std::string_view file_name = "calendar.txt";
  static Result<Calendar, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_calendar(row, header);
  }
};

// One row of calendar_dates.txt.
struct CalendarDate {
  StringId service_id = 0;
  GtfsDate date;
  ExceptionType exception_type = ExceptionType::Other;
};

Result<CalendarDate, RecordReadError> read_record_calendar_dates(const RowView& row, HeaderView header);

// The recognised columns of calendar_dates.txt, in field order.
std::span<const ColumnInfo> record_columns_calendar_dates() noexcept;

template <>
struct RecordTraits<CalendarDate> {
  static constexpr std::string_view file_name = "calendar_dates.txt";
  static Result<CalendarDate, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_calendar_dates(row, header);
  }
};

// One row of shapes.txt.
struct ShapePoint {
  StringId shape_id = 0;
  double shape_pt_lat = 0.0;
  double shape_pt_lon = 0.0;
  std::uint32_t shape_pt_sequence = 0;
  CompactOptional<double> shape_dist_traveled;
};

static_assert(sizeof(ShapePoint) <= 40);

Result<ShapePoint, RecordReadError> read_record_shapes(const RowView& row, HeaderView header);

// The recognised columns of shapes.txt, in field order.
std::span<const ColumnInfo> record_columns_shapes() noexcept;

template <>
struct RecordTraits<ShapePoint> {
  static constexpr std::string_view file_name = "shapes.txt";
  static Result<ShapePoint, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_shapes(row, header);
  }
};

// One row of frequencies.txt.
struct Frequency {
  StringId trip_id = 0;
  GtfsTime start_time;
  GtfsTime end_time;
  std::uint32_t headway_secs = 0;
  std::optional<BinaryFlag> exact_times;
};

Result<Frequency, RecordReadError> read_record_frequencies(const RowView& row, HeaderView header);

// The recognised columns of frequencies.txt, in field order.
std::span<const ColumnInfo> record_columns_frequencies() noexcept;

template <>
struct RecordTraits<Frequency> {
  static constexpr std::string_view file_name = "frequencies.txt";
  static Result<Frequency, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_frequencies(row, header);
  }
};

// One row of transfers.txt.
struct Transfer {
  std::optional<StringId> from_stop_id;
  std::optional<StringId> to_stop_id;
  std::optional<TransferType> transfer_type;
  std::optional<std::uint32_t> min_transfer_time;
  std::optional<StringId> from_route_id;
  std::optional<StringId> to_route_id;
  std::optional<StringId> from_trip_id;
  std::optional<StringId> to_trip_id;
};

Result<Transfer, RecordReadError> read_record_transfers(const RowView& row, HeaderView header);

// The recognised columns of transfers.txt, in field order.
std::span<const ColumnInfo> record_columns_transfers() noexcept;

template <>
struct RecordTraits<Transfer> {
  static constexpr std::string_view file_name = "transfers.txt";
  static Result<Transfer, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_transfers(row, header);
  }
};

// One row of pathways.txt.
struct Pathway {
  StringId pathway_id = 0;
  StringId from_stop_id = 0;
  StringId to_stop_id = 0;
  PathwayMode pathway_mode = PathwayMode::Other;
  BinaryFlag is_bidirectional = BinaryFlag::Other;
  std::optional<double> length;
  std::optional<std::uint32_t> traversal_time;
  std::optional<std::int32_t> stair_count;
  std::optional<double> max_slope;
  std::optional<double> min_width;
  std::optional<InlineText> signposted_as;
  std::optional<InlineText> reversed_signposted_as;
};

Result<Pathway, RecordReadError> read_record_pathways(const RowView& row, HeaderView header);

// The recognised columns of pathways.txt, in field order.
std::span<const ColumnInfo> record_columns_pathways() noexcept;

template <>
struct RecordTraits<Pathway> {
  static constexpr std::string_view file_name = "pathways.txt";
  static Result<Pathway, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_pathways(row, header);
  }
};

// One row of levels.txt.
struct Level {
  StringId level_id = 0;
  double level_index = 0.0;
  std::optional<InlineText> level_name;
};

Result<Level, RecordReadError> read_record_levels(const RowView& row, HeaderView header);

// The recognised columns of levels.txt, in field order.
std::span<const ColumnInfo> record_columns_levels() noexcept;

template <>
struct RecordTraits<Level> {
  static constexpr std::string_view file_name = "levels.txt";
  static Result<Level, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_levels(row, header);
  }
};

}  // namespace orvel
