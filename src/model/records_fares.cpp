/*
 * Maps each fare table's CSV columns onto the fields of its record, with one constexpr column
 * table per file. Each table is used in two ways. A read_record_* function passes the table, the
 * row and the header to read_record_with, which fills the record. A record_columns_* function
 * turns the same table into ColumnInfo entries with column_infos. Both functions of a table share
 * one array, so a column added there is both read and listed, and the array must keep the record's
 * field order that the record_columns_* declarations promise.
 */
#include "model/records_fares.hpp"

#include <array>

namespace orvel {

namespace {

using F = FieldType;
// Only columns passed kRequired carry Presence::Required; every other column here omits that
// argument.
constexpr Presence kRequired = Presence::Required;
// Header roles are set per column through in_header: Unknown for ic_price and contains_route_id,
// and Required for is_default_fare_category.
constexpr HeaderRole kUnknownInHeader = HeaderRole::Unknown;
constexpr HeaderRole kRequiredInHeader = HeaderRole::Required;

// Four columns are required: fare_id, price, currency_type and payment_method. payment_method is
// read with the Code tag into a BinaryFlag field. ic_price alone takes a third template argument
// (true) and the Unknown header role.
constexpr std::array kFareAttributeColumns = {
    column<F::StringId, &FareAttribute::fare_id>("fare_id", kRequired),
    column<F::F64, &FareAttribute::price>("price", kRequired),
    column<F::StringId, &FareAttribute::currency_type>("currency_type", kRequired),
    column<F::Code, &FareAttribute::payment_method>("payment_method", kRequired),
    column<F::OptCode, &FareAttribute::transfers>("transfers"),
    column<F::OptStringId, &FareAttribute::agency_id>("agency_id"),
    column<F::OptU32, &FareAttribute::transfer_duration>("transfer_duration"),
    column<F::OptF64, &FareAttribute::ic_price, true>("ic_price").in_header(kUnknownInHeader),
};

// fare_id is the only required column. The last one, contains_route_id, is given the Unknown
// header role; the rest are optional string ids.
constexpr std::array kFareRuleColumns = {
    column<F::StringId, &FareRule::fare_id>("fare_id", kRequired),
    column<F::OptStringId, &FareRule::route_id>("route_id"),
    column<F::OptStringId, &FareRule::origin_id>("origin_id"),
    column<F::OptStringId, &FareRule::destination_id>("destination_id"),
    column<F::OptStringId, &FareRule::contains_id>("contains_id"),
    column<F::OptStringId, &FareRule::contains_route_id>("contains_route_id")
        .in_header(kUnknownInHeader),
};

// fare_media_type comes after the optional name yet is required, so a row needs fare_media_id and
// fare_media_type but may leave fare_media_name blank. The order follows FareMedia's fields, not
// which columns are required.
constexpr std::array kFareMediaColumns = {
    column<F::StringId, &FareMedia::fare_media_id>("fare_media_id", kRequired),
    column<F::OptText, &FareMedia::fare_media_name>("fare_media_name"),
    column<F::Code, &FareMedia::fare_media_type>("fare_media_type", kRequired),
};

// Three columns are required: fare_product_id, amount and currency. The optional ones pair Opt
// tags with std::optional members, e.g. OptStringId for fare_media_id.
constexpr std::array kFareProductColumns = {
    column<F::StringId, &FareProduct::fare_product_id>("fare_product_id", kRequired),
    column<F::OptText, &FareProduct::fare_product_name>("fare_product_name"),
    column<F::F64, &FareProduct::amount>("amount", kRequired),
    column<F::StringId, &FareProduct::currency>("currency", kRequired),
    column<F::OptStringId, &FareProduct::fare_media_id>("fare_media_id"),
    column<F::OptStringId, &FareProduct::rider_category_id>("rider_category_id"),
};

// is_default_fare_category is read with OptCode into an optional BinaryFlag, yet it is given the
// Required header role. Its cell and its header entry are therefore marked apart.
constexpr std::array kRiderCategoryColumns = {
    column<F::StringId, &RiderCategory::rider_category_id>("rider_category_id", kRequired),
    column<F::Text, &RiderCategory::rider_category_name>("rider_category_name", kRequired),
    column<F::OptCode, &RiderCategory::is_default_fare_category>("is_default_fare_category")
        .in_header(kRequiredInHeader),
    column<F::OptStringId, &RiderCategory::eligibility_url>("eligibility_url"),
};

// Every column but fare_product_id is optional, so a row that fills in only fare_product_id is
// still read. rule_priority uses OptU32 to match its std::optional<std::uint32_t> member.
constexpr std::array kFareLegRuleColumns = {
    column<F::OptStringId, &FareLegRule::leg_group_id>("leg_group_id"),
    column<F::OptStringId, &FareLegRule::network_id>("network_id"),
    column<F::OptStringId, &FareLegRule::from_area_id>("from_area_id"),
    column<F::OptStringId, &FareLegRule::to_area_id>("to_area_id"),
    column<F::OptStringId, &FareLegRule::from_timeframe_group_id>("from_timeframe_group_id"),
    column<F::OptStringId, &FareLegRule::to_timeframe_group_id>("to_timeframe_group_id"),
    column<F::StringId, &FareLegRule::fare_product_id>("fare_product_id", kRequired),
    column<F::OptU32, &FareLegRule::rule_priority>("rule_priority"),
};

// Both network ids are required; the stop and area pairs are optional string ids.
constexpr std::array kFareLegJoinRuleColumns = {
    column<F::StringId, &FareLegJoinRule::from_network_id>("from_network_id", kRequired),
    column<F::StringId, &FareLegJoinRule::to_network_id>("to_network_id", kRequired),
    column<F::OptStringId, &FareLegJoinRule::from_stop_id>("from_stop_id"),
    column<F::OptStringId, &FareLegJoinRule::to_stop_id>("to_stop_id"),
    column<F::OptStringId, &FareLegJoinRule::from_area_id>("from_area_id"),
    column<F::OptStringId, &FareLegJoinRule::to_area_id>("to_area_id"),
};

// Only fare_transfer_type is required. duration_limit and transfer_count use OptI32, matching
// their signed std::optional<std::int32_t> members.
constexpr std::array kFareTransferRuleColumns = {
    column<F::OptStringId, &FareTransferRule::from_leg_group_id>("from_leg_group_id"),
    column<F::OptStringId, &FareTransferRule::to_leg_group_id>("to_leg_group_id"),
    column<F::OptI32, &FareTransferRule::duration_limit>("duration_limit"),
    column<F::OptCode, &FareTransferRule::duration_limit_type>("duration_limit_type"),
    column<F::Code, &FareTransferRule::fare_transfer_type>("fare_transfer_type", kRequired),
    column<F::OptI32, &FareTransferRule::transfer_count>("transfer_count"),
    column<F::OptStringId, &FareTransferRule::fare_product_id>("fare_product_id"),
};

// service_id is the only required column even though it comes last. start_time and end_time are
// read with OptTime into optional GtfsTime values.
constexpr std::array kTimeframeColumns = {
    column<F::OptStringId, &Timeframe::timeframe_group_id>("timeframe_group_id"),
    column<F::OptTime, &Timeframe::start_time>("start_time"),
    column<F::OptTime, &Timeframe::end_time>("end_time"),
    column<F::StringId, &Timeframe::service_id>("service_id", kRequired),
};

// This table and the three after it have two columns each: a required id plus either an optional
// name or a second required id.
constexpr std::array kAreaColumns = {
    column<F::StringId, &Area::area_id>("area_id", kRequired),
    column<F::OptText, &Area::area_name>("area_name"),
};

constexpr std::array kStopAreaColumns = {
    column<F::StringId, &StopArea::area_id>("area_id", kRequired),
    column<F::StringId, &StopArea::stop_id>("stop_id", kRequired),
};

constexpr std::array kNetworkColumns = {
    column<F::StringId, &Network::network_id>("network_id", kRequired),
    column<F::OptText, &Network::network_name>("network_name"),
};

constexpr std::array kRouteNetworkColumns = {
    column<F::StringId, &RouteNetwork::route_id>("route_id", kRequired),
    column<F::StringId, &RouteNetwork::network_id>("network_id", kRequired),
};

}  // namespace

// Hands the column table to read_record_with; every reader below has this shape and differs only
// in the table it passes.
Result<FareAttribute, RecordReadError> read_record_fare_attributes(const RowView& row, HeaderView header) {
  return read_record_with(kFareAttributeColumns, row, header);
}

std::span<const ColumnInfo> record_columns_fare_attributes() noexcept {
  // Built once at compile time from the same array the reader uses. As a function-local static it
  // outlives the call, so the returned span stays valid and every call returns the same entries.
  static constexpr auto kInfos = column_infos(kFareAttributeColumns);
  return kInfos;
}

Result<FareRule, RecordReadError> read_record_fare_rules(const RowView& row, HeaderView header) {
  return read_record_with(kFareRuleColumns, row, header);
}

std::span<const ColumnInfo> record_columns_fare_rules() noexcept {
  static constexpr auto kInfos = column_infos(kFareRuleColumns);
  return kInfos;
}

Result<FareMedia, RecordReadError> read_record_fare_media(const RowView& row, HeaderView header) {
  return read_record_with(kFareMediaColumns, row, header);
}

std::span<const ColumnInfo> record_columns_fare_media() noexcept {
  static constexpr auto kInfos = column_infos(kFareMediaColumns);
  return kInfos;
}

Result<FareProduct, RecordReadError> read_record_fare_products(const RowView& row, HeaderView header) {
  return read_record_with(kFareProductColumns, row, header);
}

std::span<const ColumnInfo> record_columns_fare_products() noexcept {
  static constexpr auto kInfos = column_infos(kFareProductColumns);
  return kInfos;
}

Result<RiderCategory, RecordReadError> read_record_rider_categories(const RowView& row, HeaderView header) {
  return read_record_with(kRiderCategoryColumns, row, header);
}

std::span<const ColumnInfo> record_columns_rider_categories() noexcept {
  static constexpr auto kInfos = column_infos(kRiderCategoryColumns);
  return kInfos;
}

Result<FareLegRule, RecordReadError> read_record_fare_leg_rules(const RowView& row, HeaderView header) {
  return read_record_with(kFareLegRuleColumns, row, header);
}

std::span<const ColumnInfo> record_columns_fare_leg_rules() noexcept {
  static constexpr auto kInfos = column_infos(kFareLegRuleColumns);
  return kInfos;
}

Result<FareLegJoinRule, RecordReadError> read_record_fare_leg_join_rules(const RowView& row, HeaderView header) {
  return read_record_with(kFareLegJoinRuleColumns, row, header);
}

std::span<const ColumnInfo> record_columns_fare_leg_join_rules() noexcept {
  static constexpr auto kInfos = column_infos(kFareLegJoinRuleColumns);
  return kInfos;
}

Result<FareTransferRule, RecordReadError> read_record_fare_transfer_rules(const RowView& row, HeaderView header) {
  return read_record_with(kFareTransferRuleColumns, row, header);
}

std::span<const ColumnInfo> record_columns_fare_transfer_rules() noexcept {
  static constexpr auto kInfos = column_infos(kFareTransferRuleColumns);
  return kInfos;
}

Result<Timeframe, RecordReadError> read_record_timeframes(const RowView& row, HeaderView header) {
  return read_record_with(kTimeframeColumns, row, header);
}

std::span<const ColumnInfo> record_columns_timeframes() noexcept {
  static constexpr auto kInfos = column_infos(kTimeframeColumns);
  return kInfos;
}

Result<Area, RecordReadError> read_record_areas(const RowView& row, HeaderView header) {
  return read_record_with(kAreaColumns, row, header);
}

std::span<const ColumnInfo> record_columns_areas() noexcept {
  static constexpr auto kInfos = column_infos(kAreaColumns);
  return kInfos;
}

Result<StopArea, RecordReadError> read_record_stop_areas(const RowView& row, HeaderView header) {
  return read_record_with(kStopAreaColumns, row, header);
}

std::span<const ColumnInfo> record_columns_stop_areas() noexcept {
  static constexpr auto kInfos = column_infos(kStopAreaColumns);
  return kInfos;
}

Result<Network, RecordReadError> read_record_networks(const RowView& row, HeaderView header) {
  return read_record_with(kNetworkColumns, row, header);
}

std::span<const ColumnInfo> record_columns_networks() noexcept {
  static constexpr auto kInfos = column_infos(kNetworkColumns);
  return kInfos;
}

Result<RouteNetwork, RecordReadError> read_record_route_networks(const RowView& row, HeaderView header) {
  return read_record_with(kRouteNetworkColumns, row, header);
}

// A route_networks.txt row needs both route_id and network_id, and the span lists those two
// columns in that order.
std::span<const ColumnInfo> record_columns_route_networks() noexcept {
  static constexpr auto kInfos = column_infos(kRouteNetworkColumns);
  return kInfos;
}

}  // namespace orvel
