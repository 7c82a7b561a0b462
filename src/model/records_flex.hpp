#pragma once

// Records of the flexible-service tables.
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

// One row of location_groups.txt.
struct LocationGroup {
  StringId location_group_id = 0;
  std::optional<InlineText> location_group_name;
  std::optional<InlineText> location_group_desc;
};

Result<LocationGroup, RecordReadError> read_record_location_groups(const RowView& row, HeaderView header);

// The recognised columns of location_groups.txt, in field order.
std::span<const ColumnInfo> record_columns_location_groups() noexcept;

template <>
struct RecordTraits<LocationGroup> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::LocationGroups);
  static Result<LocationGroup, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_location_groups(row, header);
  }
};

// One row of location_group_stops.txt.
struct LocationGroupStop {
  StringId location_group_id = 0;
  StringId stop_id = 0;
};

Result<LocationGroupStop, RecordReadError> read_record_location_group_stops(const RowView& row, HeaderView header);

// The recognised columns of location_group_stops.txt, in field order.
std::span<const ColumnInfo> record_columns_location_group_stops() noexcept;

template <>
struct RecordTraits<LocationGroupStop> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::LocationGroupStops);
  static Result<LocationGroupStop, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_location_group_stops(row, header);
  }
};

// One row of booking_rules.txt.
struct BookingRule {
  StringId booking_rule_id = 0;
  BookingType booking_type = BookingType::Other;
  std::optional<std::int32_t> prior_notice_duration_min;
  std::optional<std::int32_t> prior_notice_duration_max;
  std::optional<std::int32_t> prior_notice_start_day;
  std::optional<GtfsTime> prior_notice_start_time;
  std::optional<std::int32_t> prior_notice_last_day;
  std::optional<GtfsTime> prior_notice_last_time;
  std::optional<StringId> prior_notice_service_id;
  std::optional<InlineText> message;
  std::optional<InlineText> pickup_message;
  std::optional<InlineText> drop_off_message;
  std::optional<InlineText> phone_number;
  std::optional<StringId> info_url;
  std::optional<StringId> booking_url;
};

Result<BookingRule, RecordReadError> read_record_booking_rules(const RowView& row, HeaderView header);

// The recognised columns of booking_rules.txt, in field order.
std::span<const ColumnInfo> record_columns_booking_rules() noexcept;

template <>
struct RecordTraits<BookingRule> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::BookingRules);
  static Result<BookingRule, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_booking_rules(row, header);
  }
};

}  // namespace orvel
