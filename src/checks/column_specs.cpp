#include "checks/column_specs.hpp"

#include <array>

#include "util/ascii.hpp"

namespace orvel {

namespace {

using N = std::string_view;

// ---- agency.txt
constexpr N kAgencyKnown[] = {"agency_id",     "agency_name",     "agency_url",
                              "agency_timezone", "agency_lang",   "agency_phone",
                              "agency_fare_url", "agency_email",  "cemv_support"};
constexpr N kAgencyRequired[] = {"agency_name", "agency_url", "agency_timezone"};
constexpr N kAgencyRecommended[] = {"agency_lang", "agency_phone", "agency_fare_url",
                                    "agency_email"};

// ---- stops.txt
constexpr N kStopsKnown[] = {
    "stop_id",       "stop_code",   "stop_name",      "tts_stop_name",
    "stop_desc",     "stop_lat",    "stop_lon",       "zone_id",
    "stop_url",      "location_type", "parent_station", "stop_timezone",
    "wheelchair_boarding", "level_id", "platform_code", "stop_access"};
constexpr N kStopsRequired[] = {"stop_id"};
constexpr N kStopsRecommended[] = {"stop_name", "stop_lat",  "stop_lon",
                                   "stop_desc", "stop_url",  "wheelchair_boarding",
                                   "level_id",  "platform_code"};

// ---- routes.txt
constexpr N kRoutesKnown[] = {
    "route_id",         "agency_id",        "route_short_name",   "route_long_name",
    "route_desc",       "route_type",       "route_url",          "route_color",
    "route_text_color", "route_sort_order", "continuous_pickup",  "continuous_drop_off",
    "network_id",       "route_branding_url", "cemv_support"};
constexpr N kRoutesRequired[] = {"route_id", "route_type"};
constexpr N kRoutesRecommended[] = {"route_short_name", "route_long_name", "route_desc",
                                    "route_url",        "route_color",     "route_text_color"};

// ---- trips.txt
constexpr N kTripsKnown[] = {
    "route_id",     "service_id",   "trip_id",
    "trip_headsign", "trip_short_name", "direction_id",
    "block_id",     "shape_id",     "wheelchair_accessible",
    "bikes_allowed", "cars_allowed", "safe_duration_factor",
    "safe_duration_offset", "continuous_pickup", "continuous_drop_off"};
constexpr N kTripsRequired[] = {"route_id", "service_id", "trip_id"};
constexpr N kTripsRecommended[] = {"trip_headsign", "trip_short_name", "direction_id",
                                   "block_id",      "shape_id",        "wheelchair_accessible",
                                   "bikes_allowed"};

// ---- stop_times.txt
constexpr N kStopTimesKnown[] = {
    "trip_id",          "arrival_time",           "departure_time",
    "stop_id",          "location_group_id",      "location_id",
    "stop_sequence",    "stop_headsign",          "pickup_type",
    "drop_off_type",    "pickup_booking_rule_id", "drop_off_booking_rule_id",
    "continuous_pickup", "continuous_drop_off",   "shape_dist_traveled",
    "timepoint",        "start_pickup_drop_off_window", "end_pickup_drop_off_window"};
constexpr N kStopTimesRequired[] = {"trip_id", "stop_sequence"};
constexpr N kStopTimesRecommended[] = {"arrival_time",  "departure_time",      "stop_headsign",
                                       "pickup_type",   "drop_off_type",       "shape_dist_traveled",
                                       "timepoint"};

// ---- calendar.txt
constexpr N kCalendarKnown[] = {"service_id", "monday",   "tuesday", "wednesday",
                                "thursday",   "friday",   "saturday", "sunday",
                                "start_date", "end_date"};

// ---- calendar_dates.txt
constexpr N kCalendarDatesKnown[] = {"service_id", "date", "exception_type"};

// ---- fare_attributes.txt
constexpr N kFareAttributesKnown[] = {"fare_id",   "price",     "currency_type",
                                      "payment_method", "transfers", "agency_id",
                                      "transfer_duration"};
constexpr N kFareAttributesRequired[] = {"fare_id", "price", "currency_type",
                                         "payment_method"};

// ---- fare_rules.txt
constexpr N kFareRulesKnown[] = {"fare_id", "route_id", "origin_id", "destination_id",
                                 "contains_id"};
constexpr N kFareRulesRequired[] = {"fare_id"};

// ---- timeframes.txt
constexpr N kTimeframesKnown[] = {"timeframe_group_id", "start_time", "end_time",
                                  "service_id"};
constexpr N kTimeframesRequired[] = {"service_id"};

// ---- rider_categories.txt
constexpr N kRiderCategoriesKnown[] = {"rider_category_id", "rider_category_name",
                                       "is_default_fare_category", "eligibility_url"};
constexpr N kRiderCategoriesRequired[] = {"rider_category_id", "rider_category_name",
                                          "is_default_fare_category"};

// ---- fare_media.txt
constexpr N kFareMediaKnown[] = {"fare_media_id", "fare_media_name", "fare_media_type"};
constexpr N kFareMediaRequired[] = {"fare_media_id", "fare_media_type"};

// ---- fare_products.txt
constexpr N kFareProductsKnown[] = {"fare_product_id", "fare_product_name", "amount",
                                    "currency",        "fare_media_id",     "rider_category_id"};
constexpr N kFareProductsRequired[] = {"fare_product_id", "amount", "currency"};

// ---- fare_leg_rules.txt
constexpr N kFareLegRulesKnown[] = {"leg_group_id",  "network_id",
                                    "from_area_id",  "to_area_id",
                                    "from_timeframe_group_id", "to_timeframe_group_id",
                                    "fare_product_id", "rule_priority"};
constexpr N kFareLegRulesRequired[] = {"fare_product_id"};

// ---- fare_leg_join_rules.txt
constexpr N kFareLegJoinRulesKnown[] = {"from_network_id", "to_network_id", "from_stop_id",
                                        "to_stop_id",      "from_area_id",  "to_area_id"};
constexpr N kFareLegJoinRulesRequired[] = {"from_network_id", "to_network_id"};

// ---- fare_transfer_rules.txt
constexpr N kFareTransferRulesKnown[] = {"from_leg_group_id",  "to_leg_group_id",
                                         "duration_limit",     "duration_limit_type",
                                         "fare_transfer_type", "transfer_count",
                                         "fare_product_id"};
constexpr N kFareTransferRulesRequired[] = {"fare_transfer_type"};

// ---- areas.txt
constexpr N kAreasKnown[] = {"area_id", "area_name"};
constexpr N kAreasRequired[] = {"area_id"};

// ---- stop_areas.txt
constexpr N kStopAreasKnown[] = {"area_id", "stop_id"};

// ---- networks.txt
constexpr N kNetworksKnown[] = {"network_id", "network_name"};
constexpr N kNetworksRequired[] = {"network_id"};

// ---- route_networks.txt
constexpr N kRouteNetworksKnown[] = {"route_id", "network_id"};

// ---- shapes.txt
constexpr N kShapesKnown[] = {"shape_id", "shape_pt_lat", "shape_pt_lon", "shape_pt_sequence",
                              "shape_dist_traveled"};
constexpr N kShapesRequired[] = {"shape_id", "shape_pt_lat", "shape_pt_lon",
                                 "shape_pt_sequence"};

// ---- frequencies.txt
constexpr N kFrequenciesKnown[] = {"trip_id", "start_time", "end_time", "headway_secs",
                                   "exact_times"};
constexpr N kFrequenciesRequired[] = {"trip_id", "start_time", "end_time", "headway_secs"};

// ---- transfers.txt
constexpr N kTransfersKnown[] = {"from_stop_id",  "to_stop_id",   "transfer_type",
                                 "min_transfer_time", "from_route_id", "to_route_id",
                                 "from_trip_id",  "to_trip_id"};

// ---- pathways.txt
constexpr N kPathwaysKnown[] = {"pathway_id",   "from_stop_id",  "to_stop_id",
                                "pathway_mode", "is_bidirectional", "length",
                                "traversal_time", "stair_count", "max_slope",
                                "min_width",    "signposted_as", "reversed_signposted_as"};
constexpr N kPathwaysRequired[] = {"pathway_id", "from_stop_id", "to_stop_id", "pathway_mode",
                                   "is_bidirectional"};

// ---- levels.txt
constexpr N kLevelsKnown[] = {"level_id", "level_index", "level_name"};
constexpr N kLevelsRequired[] = {"level_id", "level_index"};

// ---- location_groups.txt
constexpr N kLocationGroupsKnown[] = {"location_group_id", "location_group_name",
                                      "location_group_desc"};
constexpr N kLocationGroupsRequired[] = {"location_group_id"};

// ---- location_group_stops.txt
constexpr N kLocationGroupStopsKnown[] = {"location_group_id", "stop_id"};

// ---- booking_rules.txt
constexpr N kBookingRulesKnown[] = {
    "booking_rule_id",         "booking_type",           "prior_notice_duration_min",
    "prior_notice_duration_max", "prior_notice_start_day", "prior_notice_start_time",
    "prior_notice_last_day",   "prior_notice_last_time", "prior_notice_service_id",
    "message",                 "pickup_message",         "drop_off_message",
    "phone_number",            "info_url",               "booking_url"};
constexpr N kBookingRulesRequired[] = {"booking_rule_id", "booking_type"};

// ---- translations.txt
constexpr N kTranslationsKnown[] = {"table_name", "field_name", "language", "translation",
                                    "record_id",  "record_sub_id", "field_value"};
constexpr N kTranslationsRequired[] = {"table_name", "field_name", "language", "translation"};

// ---- feed_info.txt
constexpr N kFeedInfoKnown[] = {"feed_publisher_name", "feed_publisher_url", "feed_lang",
                                "feed_start_date",     "feed_end_date",      "feed_version",
                                "feed_contact_email",  "feed_contact_url",   "default_lang"};
constexpr N kFeedInfoRequired[] = {"feed_publisher_name", "feed_publisher_url", "feed_lang"};
constexpr N kFeedInfoRecommended[] = {"feed_start_date", "feed_end_date", "feed_version"};

// ---- attributions.txt
constexpr N kAttributionsKnown[] = {"attribution_id",  "agency_id",       "route_id",
                                    "trip_id",         "organization_name", "is_producer",
                                    "is_operator",     "is_authority",    "attribution_url",
                                    "attribution_email", "attribution_phone"};
constexpr N kAttributionsRequired[] = {"organization_name"};

constexpr std::span<const N> kNone{};

// The table of all 31 specifications. Where every known column is required
// the same list serves both.
constexpr TableColumnSpec kSpecs[] = {
    {"agency.txt", kAgencyKnown, kAgencyRequired, kAgencyRecommended},
    {"stops.txt", kStopsKnown, kStopsRequired, kStopsRecommended},
    {"routes.txt", kRoutesKnown, kRoutesRequired, kRoutesRecommended},
    {"trips.txt", kTripsKnown, kTripsRequired, kTripsRecommended},
    {"stop_times.txt", kStopTimesKnown, kStopTimesRequired, kStopTimesRecommended},
    {"calendar.txt", kCalendarKnown, kCalendarKnown, kNone},
    {"calendar_dates.txt", kCalendarDatesKnown, kCalendarDatesKnown, kNone},
    {"fare_attributes.txt", kFareAttributesKnown, kFareAttributesRequired, kNone},
    {"fare_rules.txt", kFareRulesKnown, kFareRulesRequired, kNone},
    {"timeframes.txt", kTimeframesKnown, kTimeframesRequired, kNone},
    {"rider_categories.txt", kRiderCategoriesKnown, kRiderCategoriesRequired, kNone},
    {"fare_media.txt", kFareMediaKnown, kFareMediaRequired, kNone},
    {"fare_products.txt", kFareProductsKnown, kFareProductsRequired, kNone},
    {"fare_leg_rules.txt", kFareLegRulesKnown, kFareLegRulesRequired, kNone},
    {"fare_leg_join_rules.txt", kFareLegJoinRulesKnown, kFareLegJoinRulesRequired, kNone},
    {"fare_transfer_rules.txt", kFareTransferRulesKnown, kFareTransferRulesRequired, kNone},
    {"areas.txt", kAreasKnown, kAreasRequired, kNone},
    {"stop_areas.txt", kStopAreasKnown, kStopAreasKnown, kNone},
    {"networks.txt", kNetworksKnown, kNetworksRequired, kNone},
    {"route_networks.txt", kRouteNetworksKnown, kRouteNetworksKnown, kNone},
    {"shapes.txt", kShapesKnown, kShapesRequired, kNone},
    {"frequencies.txt", kFrequenciesKnown, kFrequenciesRequired, kNone},
    {"transfers.txt", kTransfersKnown, kNone, kNone},
    {"pathways.txt", kPathwaysKnown, kPathwaysRequired, kNone},
    {"levels.txt", kLevelsKnown, kLevelsRequired, kNone},
    {"location_groups.txt", kLocationGroupsKnown, kLocationGroupsRequired, kNone},
    {"location_group_stops.txt", kLocationGroupStopsKnown, kLocationGroupStopsKnown, kNone},
    {"booking_rules.txt", kBookingRulesKnown, kBookingRulesRequired, kNone},
    {"translations.txt", kTranslationsKnown, kTranslationsRequired, kNone},
    {"feed_info.txt", kFeedInfoKnown, kFeedInfoRequired, kFeedInfoRecommended},
    {"attributions.txt", kAttributionsKnown, kAttributionsRequired, kNone},
};
static_assert(std::size(kSpecs) == 31);

// ---- enumeration families: columns and allowed values (bit v set = v allowed)

struct EnumFamily {
  std::span<const N> columns;
  std::uint32_t allowed;
};

constexpr std::uint32_t range_mask(unsigned lo, unsigned hi) {
  std::uint32_t m = 0;
  for (unsigned v = lo; v <= hi; ++v) m |= 1u << v;
  return m;
}

constexpr N kLocationTypeCols[] = {"location_type"};
constexpr N kWheelchairBoardingCols[] = {"wheelchair_boarding"};
constexpr N kRouteTypeCols[] = {"route_type"};
constexpr N kContinuousCols[] = {"continuous_pickup", "continuous_drop_off"};
constexpr N kPickupDropOffCols[] = {"pickup_type", "drop_off_type"};
constexpr N kBookingTypeCols[] = {"booking_type"};
constexpr N kDirectionIdCols[] = {"direction_id"};
constexpr N kWheelchairAccessibleCols[] = {"wheelchair_accessible"};
constexpr N kBikesAllowedCols[] = {"bikes_allowed"};
constexpr N kCarsAllowedCols[] = {"cars_allowed"};
constexpr N kCemvSupportCols[] = {"cemv_support"};
constexpr N kStopAccessCols[] = {"stop_access"};
constexpr N kServiceDayCols[] = {"monday", "tuesday",  "wednesday", "thursday",
                                 "friday", "saturday", "sunday"};
constexpr N kExceptionTypeCols[] = {"exception_type"};
constexpr N kPaymentMethodCols[] = {"payment_method"};
constexpr N kTransfersCols[] = {"transfers"};
constexpr N kExactTimesCols[] = {"exact_times"};
constexpr N kTransferTypeCols[] = {"transfer_type"};
constexpr N kPathwayModeCols[] = {"pathway_mode"};
constexpr N kIsBidirectionalCols[] = {"is_bidirectional"};
constexpr N kAttributionRoleCols[] = {"is_producer", "is_operator", "is_authority"};
constexpr N kTimepointCols[] = {"timepoint"};
constexpr N kFareMediaTypeCols[] = {"fare_media_type"};
constexpr N kDurationLimitTypeCols[] = {"duration_limit_type"};
constexpr N kFareTransferTypeCols[] = {"fare_transfer_type"};
constexpr N kIsDefaultFareCategoryCols[] = {"is_default_fare_category"};

constexpr EnumFamily kEnumFamilies[] = {
    {kLocationTypeCols, range_mask(0, 4)},
    {kWheelchairBoardingCols, range_mask(0, 2)},
    {kRouteTypeCols, range_mask(0, 7) | (1u << 11) | (1u << 12)},
    {kContinuousCols, range_mask(0, 3)},
    {kPickupDropOffCols, range_mask(0, 3)},
    {kBookingTypeCols, range_mask(0, 2)},
    {kDirectionIdCols, range_mask(0, 1)},
    {kWheelchairAccessibleCols, range_mask(0, 2)},
    {kBikesAllowedCols, range_mask(0, 2)},
    {kCarsAllowedCols, range_mask(0, 2)},
    {kCemvSupportCols, range_mask(0, 2)},
    {kStopAccessCols, range_mask(0, 1)},
    {kServiceDayCols, range_mask(0, 1)},
    {kExceptionTypeCols, range_mask(1, 2)},
    {kPaymentMethodCols, range_mask(0, 1)},
    {kTransfersCols, range_mask(0, 2)},
    {kExactTimesCols, range_mask(0, 1)},
    {kTransferTypeCols, range_mask(0, 5)},
    {kPathwayModeCols, range_mask(1, 7)},
    {kIsBidirectionalCols, range_mask(0, 1)},
    {kAttributionRoleCols, range_mask(0, 1)},
    {kTimepointCols, range_mask(0, 1)},
    {kFareMediaTypeCols, range_mask(0, 4)},
    {kDurationLimitTypeCols, range_mask(0, 3)},
    {kFareTransferTypeCols, range_mask(0, 2)},
    {kIsDefaultFareCategoryCols, range_mask(0, 1)},
};
static_assert(std::size(kEnumFamilies) == kEnumKindCount);

// ---- integer columns: range and record-field storage

struct IntegerColumn {
  N name;
  RangeKind range;
  IntegerStorage storage;
};

constexpr IntegerColumn kIntegerColumns[] = {
    {"stair_count", RangeKind::NonZero, IntegerStorage::I32},
    {"headway_secs", RangeKind::Positive, IntegerStorage::U32},
    {"rule_priority", RangeKind::NonNegative, IntegerStorage::U32},
    {"stop_sequence", RangeKind::NonNegative, IntegerStorage::U32},
    {"duration_limit", RangeKind::Positive, IntegerStorage::I32},
    {"transfer_count", RangeKind::Unbounded, IntegerStorage::I32},
    {"traversal_time", RangeKind::Positive, IntegerStorage::U32},
    {"route_sort_order", RangeKind::NonNegative, IntegerStorage::U32},
    {"min_transfer_time", RangeKind::NonNegative, IntegerStorage::U32},
    {"shape_pt_sequence", RangeKind::NonNegative, IntegerStorage::U32},
    {"transfer_duration", RangeKind::NonNegative, IntegerStorage::U32},
    {"prior_notice_last_day", RangeKind::Unbounded, IntegerStorage::I32},
    {"prior_notice_start_day", RangeKind::Unbounded, IntegerStorage::I32},
    {"prior_notice_duration_max", RangeKind::Unbounded, IntegerStorage::I32},
    {"prior_notice_duration_min", RangeKind::Unbounded, IntegerStorage::I32},
};

constexpr N kFloatColumns[] = {"price",       "amount",       "length",
                               "stop_lat",    "stop_lon",     "max_slope",
                               "min_width",   "level_index",  "shape_pt_lat",
                               "shape_pt_lon", "shape_dist_traveled", "safe_duration_factor",
                               "safe_duration_offset"};

constexpr N kDateColumns[] = {"date", "start_date", "end_date", "feed_start_date",
                              "feed_end_date"};

constexpr N kTimeColumns[] = {"arrival_time",           "departure_time",
                              "start_time",             "end_time",
                              "prior_notice_start_time", "prior_notice_last_time",
                              "start_pickup_drop_off_window", "end_pickup_drop_off_window"};

constexpr N kMixedCaseColumns[] = {
    "message",         "stop_name",       "level_name",       "route_desc",
    "agency_name",     "network_name",    "signposted_as",    "trip_headsign",
    "pickup_message",  "route_long_name", "trip_short_name",  "drop_off_message",
    "route_short_name", "location_group_name", "reversed_signposted_as"};

constexpr N kColorColumns[] = {"route_color", "route_text_color"};
constexpr N kTimezoneColumns[] = {"stop_timezone", "agency_timezone"};
constexpr N kLanguageColumns[] = {"language", "feed_lang", "agency_lang"};
constexpr N kCurrencyColumns[] = {"currency", "currency_type"};
constexpr N kUrlColumns[] = {"info_url",         "stop_url",          "route_url",
                             "agency_url",       "booking_url",       "agency_fare_url",
                             "attribution_url",  "eligibility_url",   "feed_contact_url",
                             "feed_publisher_url", "route_branding_url"};
constexpr N kEmailColumns[] = {"agency_email", "attribution_email", "feed_contact_email"};
constexpr N kPhoneColumns[] = {"stop_phone", "agency_phone", "phone_number",
                               "attribution_phone"};

const IntegerColumn* find_integer_column(std::string_view name) {
  for (const IntegerColumn& c : kIntegerColumns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace

std::span<const TableColumnSpec> all_column_specs() { return kSpecs; }

const TableColumnSpec* column_spec_for_file(std::string_view file_name) {
  for (const TableColumnSpec& spec : kSpecs) {
    if (spec.file_name == file_name) return &spec;
  }
  return nullptr;
}

bool name_in_list(std::span<const std::string_view> list, std::string_view name) {
  for (std::string_view entry : list) {
    if (entry == name) return true;
  }
  return false;
}

bool enum_value_allowed(EnumKind kind, std::int64_t value) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= kEnumKindCount || value < 0 || value >= 32) return false;
  return (kEnumFamilies[index].allowed >> value) & 1u;
}

std::optional<EnumKind> enum_kind_for_column(std::string_view name) {
  for (std::size_t i = 0; i < kEnumKindCount; ++i) {
    if (name_in_list(kEnumFamilies[i].columns, name)) return static_cast<EnumKind>(i);
  }
  return std::nullopt;
}

bool is_integer_column(std::string_view name) { return find_integer_column(name) != nullptr; }
bool is_float_column(std::string_view name) { return name_in_list(kFloatColumns, name); }
bool is_date_column(std::string_view name) { return name_in_list(kDateColumns, name); }
bool is_time_column(std::string_view name) { return name_in_list(kTimeColumns, name); }
bool is_mixed_case_column(std::string_view name) { return name_in_list(kMixedCaseColumns, name); }

std::optional<IntegerStorage> integer_storage_for_column(std::string_view name) {
  if (const IntegerColumn* c = find_integer_column(name)) return c->storage;
  return std::nullopt;
}

ColumnClass classify_column(std::string_view name) {
  if (const auto family = enum_kind_for_column(name)) {
    return {ColumnKind::Enum, static_cast<std::uint8_t>(*family)};
  }
  if (const IntegerColumn* c = find_integer_column(name)) {
    return {ColumnKind::Integer, static_cast<std::uint8_t>(c->range)};
  }
  if (is_float_column(name)) {
    if (name == "stop_lat" || name == "shape_pt_lat") return {ColumnKind::Latitude, 0};
    if (name == "stop_lon" || name == "shape_pt_lon") return {ColumnKind::Longitude, 0};
    if (name == "price" || name == "amount") {
      return {ColumnKind::Decimal, static_cast<std::uint8_t>(RangeKind::NonNegative)};
    }
    if (name == "length" || name == "shape_dist_traveled") {
      return {ColumnKind::RangedFloat, static_cast<std::uint8_t>(RangeKind::NonNegative)};
    }
    if (name == "min_width") {
      return {ColumnKind::RangedFloat, static_cast<std::uint8_t>(RangeKind::Positive)};
    }
    return {ColumnKind::Float, 0};
  }
  if (is_date_column(name)) return {ColumnKind::Date, 0};
  if (is_time_column(name)) return {ColumnKind::Time, 0};
  if (name_in_list(kColorColumns, name)) return {ColumnKind::Color, 0};
  if (name_in_list(kTimezoneColumns, name)) return {ColumnKind::Timezone, 0};
  if (name_in_list(kLanguageColumns, name)) return {ColumnKind::LanguageCode, 0};
  if (name_in_list(kCurrencyColumns, name)) return {ColumnKind::CurrencyCode, 0};
  if (name_in_list(kUrlColumns, name)) return {ColumnKind::Url, 0};
  if (name_in_list(kEmailColumns, name)) return {ColumnKind::Email, 0};
  if (name_in_list(kPhoneColumns, name)) return {ColumnKind::Phone, 0};
  return {ColumnKind::Text, 0};
}

std::string normalize_column_name(std::string_view name) {
  return ascii_lower(unicode_trim(name));
}

bool is_typed_column(std::string_view name) {
  const std::string n = normalize_column_name(name);
  return enum_kind_for_column(n).has_value() || is_integer_column(n) || is_float_column(n) ||
         is_date_column(n) || is_time_column(n) || name_in_list(kColorColumns, n);
}

}  // namespace orvel
