#pragma once

// Records of the fare tables of both fare models.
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

// One row of fare_attributes.txt.
struct FareAttribute {
  StringId fare_id = 0;
  double price = 0.0;
  StringId currency_type = 0;
  BinaryFlag payment_method = BinaryFlag::Other;
  std::optional<FareTransfers> transfers;
  std::optional<StringId> agency_id;
  std::optional<std::uint32_t> transfer_duration;
  std::optional<double> ic_price;
};

Result<FareAttribute, RecordReadError> read_record_fare_attributes(const RowView& row, HeaderView header);

// The recognised columns of fare_attributes.txt, in field order.
std::span<const ColumnInfo> record_columns_fare_attributes() noexcept;

template <>
struct RecordTraits<FareAttribute> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::FareAttributes);
  static Result<FareAttribute, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_fare_attributes(row, header);
  }
};

// One row of fare_rules.txt.
struct FareRule {
  StringId fare_id = 0;
  std::optional<StringId> route_id;
  std::optional<StringId> origin_id;
  std::optional<StringId> destination_id;
  std::optional<StringId> contains_id;
  std::optional<StringId> contains_route_id;
};

Result<FareRule, RecordReadError> read_record_fare_rules(const RowView& row, HeaderView header);

// The recognised columns of fare_rules.txt, in field order.
std::span<const ColumnInfo> record_columns_fare_rules() noexcept;

template <>
struct RecordTraits<FareRule> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::FareRules);
  static Result<FareRule, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_fare_rules(row, header);
  }
};

// One row of fare_media.txt.
struct FareMedia {
  StringId fare_media_id = 0;
  std::optional<InlineText> fare_media_name;
  FareMediaType fare_media_type = FareMediaType::Other;
};

Result<FareMedia, RecordReadError> read_record_fare_media(const RowView& row, HeaderView header);

// The recognised columns of fare_media.txt, in field order.
std::span<const ColumnInfo> record_columns_fare_media() noexcept;

template <>
struct RecordTraits<FareMedia> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::FareMedia);
  static Result<FareMedia, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_fare_media(row, header);
  }
};

// One row of fare_products.txt.
struct FareProduct {
  StringId fare_product_id = 0;
  std::optional<InlineText> fare_product_name;
  double amount = 0.0;
  StringId currency = 0;
  std::optional<StringId> fare_media_id;
  std::optional<StringId> rider_category_id;
};

Result<FareProduct, RecordReadError> read_record_fare_products(const RowView& row, HeaderView header);

// The recognised columns of fare_products.txt, in field order.
std::span<const ColumnInfo> record_columns_fare_products() noexcept;

template <>
struct RecordTraits<FareProduct> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::FareProducts);
  static Result<FareProduct, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_fare_products(row, header);
  }
};

// One row of rider_categories.txt.
struct RiderCategory {
  StringId rider_category_id = 0;
  InlineText rider_category_name;
  std::optional<BinaryFlag> is_default_fare_category;
  std::optional<StringId> eligibility_url;
};

Result<RiderCategory, RecordReadError> read_record_rider_categories(const RowView& row, HeaderView header);

// The recognised columns of rider_categories.txt, in field order.
std::span<const ColumnInfo> record_columns_rider_categories() noexcept;

template <>
struct RecordTraits<RiderCategory> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::RiderCategories);
  static Result<RiderCategory, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_rider_categories(row, header);
  }
};

// One row of fare_leg_rules.txt.
struct FareLegRule {
  std::optional<StringId> leg_group_id;
  std::optional<StringId> network_id;
  std::optional<StringId> from_area_id;
  std::optional<StringId> to_area_id;
  std::optional<StringId> from_timeframe_group_id;
  std::optional<StringId> to_timeframe_group_id;
  StringId fare_product_id = 0;
  std::optional<std::uint32_t> rule_priority;
};

Result<FareLegRule, RecordReadError> read_record_fare_leg_rules(const RowView& row, HeaderView header);

// The recognised columns of fare_leg_rules.txt, in field order.
std::span<const ColumnInfo> record_columns_fare_leg_rules() noexcept;

template <>
struct RecordTraits<FareLegRule> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::FareLegRules);
  static Result<FareLegRule, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_fare_leg_rules(row, header);
  }
};

// One row of fare_leg_join_rules.txt.
struct FareLegJoinRule {
  StringId from_network_id = 0;
  StringId to_network_id = 0;
  std::optional<StringId> from_stop_id;
  std::optional<StringId> to_stop_id;
  std::optional<StringId> from_area_id;
  std::optional<StringId> to_area_id;
};

Result<FareLegJoinRule, RecordReadError> read_record_fare_leg_join_rules(const RowView& row, HeaderView header);

// The recognised columns of fare_leg_join_rules.txt, in field order.
std::span<const ColumnInfo> record_columns_fare_leg_join_rules() noexcept;

template <>
struct RecordTraits<FareLegJoinRule> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::FareLegJoinRules);
  static Result<FareLegJoinRule, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_fare_leg_join_rules(row, header);
  }
};

// One row of fare_transfer_rules.txt.
struct FareTransferRule {
  std::optional<StringId> from_leg_group_id;
  std::optional<StringId> to_leg_group_id;
  std::optional<std::int32_t> duration_limit;
  std::optional<DurationLimitType> duration_limit_type;
  FareTransferType fare_transfer_type = FareTransferType::Other;
  std::optional<std::int32_t> transfer_count;
  std::optional<StringId> fare_product_id;
};

Result<FareTransferRule, RecordReadError> read_record_fare_transfer_rules(const RowView& row, HeaderView header);

// The recognised columns of fare_transfer_rules.txt, in field order.
std::span<const ColumnInfo> record_columns_fare_transfer_rules() noexcept;

template <>
struct RecordTraits<FareTransferRule> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::FareTransferRules);
  static Result<FareTransferRule, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_fare_transfer_rules(row, header);
  }
};

// One row of timeframes.txt.
struct Timeframe {
  std::optional<StringId> timeframe_group_id;
  std::optional<GtfsTime> start_time;
  std::optional<GtfsTime> end_time;
  StringId service_id = 0;
};

Result<Timeframe, RecordReadError> read_record_timeframes(const RowView& row, HeaderView header);

// The recognised columns of timeframes.txt, in field order.
std::span<const ColumnInfo> record_columns_timeframes() noexcept;

template <>
struct RecordTraits<Timeframe> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::Timeframes);
  static Result<Timeframe, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_timeframes(row, header);
  }
};

// One row of areas.txt.
struct Area {
  StringId area_id = 0;
  std::optional<InlineText> area_name;
};

Result<Area, RecordReadError> read_record_areas(const RowView& row, HeaderView header);

// The recognised columns of areas.txt, in field order.
std::span<const ColumnInfo> record_columns_areas() noexcept;

template <>
struct RecordTraits<Area> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::Areas);
  static Result<Area, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_areas(row, header);
  }
};

// One row of stop_areas.txt.
struct StopArea {
  StringId area_id = 0;
  StringId stop_id = 0;
};

Result<StopArea, RecordReadError> read_record_stop_areas(const RowView& row, HeaderView header);

// The recognised columns of stop_areas.txt, in field order.
std::span<const ColumnInfo> record_columns_stop_areas() noexcept;

template <>
struct RecordTraits<StopArea> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::StopAreas);
  static Result<StopArea, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_stop_areas(row, header);
  }
};

// One row of networks.txt.
struct Network {
  StringId network_id = 0;
  std::optional<InlineText> network_name;
};

Result<Network, RecordReadError> read_record_networks(const RowView& row, HeaderView header);

// The recognised columns of networks.txt, in field order.
std::span<const ColumnInfo> record_columns_networks() noexcept;

template <>
struct RecordTraits<Network> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::Networks);
  static Result<Network, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_networks(row, header);
  }
};

// One row of route_networks.txt.
struct RouteNetwork {
  StringId route_id = 0;
  StringId network_id = 0;
};

Result<RouteNetwork, RecordReadError> read_record_route_networks(const RowView& row, HeaderView header);

// The recognised columns of route_networks.txt, in field order.
std::span<const ColumnInfo> record_columns_route_networks() noexcept;

template <>
struct RecordTraits<RouteNetwork> {
  static constexpr std::string_view file_name = feed_file_name(FeedFile::RouteNetworks);
  static Result<RouteNetwork, RecordReadError> read(const RowView& row, HeaderView header) {
    return read_record_route_networks(row, header);
  }
};

}  // namespace orvel
