#pragma once

// Records of the feed information, attribution and translation tables.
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

// One row of feed_info.txt.
struct FeedInfo {
  InlineText feed_publisher_name;
  StringId feed_publisher_url = 0;
  StringId feed_lang = 0;
  std::optional<GtfsDate> feed_start_date;
  std::optional<GtfsDate> feed_end_date;
  std::optional<InlineText> feed_version;
  std::optional<InlineText> feed_contact_email;
  std::optional<StringId> feed_contact_url;
  std::optional<StringId> default_lang;
};

Result<FeedInfo, RecordReadError> read_record_feed_info(const RowView& row, HeaderView header);

// The recognised columns of feed_info.txt, in field order.
std::span<const ColumnInfo> record_columns_feed_info() noexcept;

template <>
struct RecordTraits<FeedInfo> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::FeedInfo);
  static Result<FeedInfo, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_feed_info(row, header);
  }
};

// One row of attributions.txt.
struct Attribution {
  std::optional<StringId> attribution_id;
  std::optional<StringId> agency_id;
  std::optional<StringId> route_id;
  std::optional<StringId> trip_id;
  StringId organization_name = 0;
  std::optional<BinaryFlag> is_producer;
  std::optional<BinaryFlag> is_operator;
  std::optional<BinaryFlag> is_authority;
  std::optional<StringId> attribution_url;
  std::optional<InlineText> attribution_email;
  std::optional<InlineText> attribution_phone;
};

Result<Attribution, RecordReadError> read_record_attributions(const RowView& row, HeaderView header);

// The recognised columns of attributions.txt, in field order.
std::span<const ColumnInfo> record_columns_attributions() noexcept;

template <>
struct RecordTraits<Attribution> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::Attributions);
  static Result<Attribution, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_attributions(row, header);
  }
};

// One row of translations.txt.
struct Translation {
  std::optional<StringId> table_name;
  std::optional<StringId> field_name;
  StringId language = 0;
  InlineText translation;
  std::optional<StringId> record_id;
  std::optional<StringId> record_sub_id;
  std::optional<InlineText> field_value;
};

Result<Translation, RecordReadError> read_record_translations(const RowView& row, HeaderView header);

// The recognised columns of translations.txt, in field order.
std::span<const ColumnInfo> record_columns_translations() noexcept;

template <>
struct RecordTraits<Translation> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::Translations);
  static Result<Translation, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_translations(row, header);
  }
};

}  // namespace orvel
