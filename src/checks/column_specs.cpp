/*
 * Builds the header specification of each table file and sorts column names into value kinds. On
 * first use, header_vocabulary turns every table's column list into a TableVocabulary and hands
 * out TableColumnSpec entries whose spans point into those vocabularies; all_column_specs and
 * column_spec_for_file only read them. Kind lookups go through fixed name lists: enumeration
 * families with a bit mask of allowed values, integer columns with range and storage, and flat
 * lists for the other kinds. Every lookup compares names exactly, and only is_typed_column
 * normalizes its argument first.
 */
#include "checks/column_specs.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "model/record_reader.hpp"
#include "util/ascii.hpp"
#include "util/no_destructor.hpp"

namespace orvel {

namespace {

using N = std::string_view;

// The header vocabulary of one table, drawn from its record column table:
// the columns the header checks know, in field order; of them those the
// header must hold, in field order; and the recommended ones in their
// declared order.
struct TableVocabulary {
  // Columns whose header role is not Unknown.
  std::vector<N> known;
  // Columns header_requires accepts.
  std::vector<N> required;
  // Columns with a nonzero recommended rank, lowest rank first.
  std::vector<N> recommended;
};

// A Required role always counts; AsRead falls back to the column's own required flag; any other
// role never counts.
bool header_requires(const ColumnInfo& c) {
  return c.header == HeaderRole::Required || (c.header == HeaderRole::AsRead && c.required);
}

TableVocabulary vocabulary_of(std::span<const ColumnInfo> columns) {
  TableVocabulary v;
  std::vector<const ColumnInfo*> recommended;
  for (const ColumnInfo& c : columns) {
    // Unknown columns end up in none of the three lists.
    if (c.header == HeaderRole::Unknown) continue;
    v.known.push_back(c.name);
    if (header_requires(c)) v.required.push_back(c.name);
    // recommended is a rank, with 0 meaning not recommended.
    if (c.recommended != 0) recommended.push_back(&c);
  }
  // std::sort is not stable, so two columns of equal rank can come out in either order.
  std::sort(recommended.begin(), recommended.end(), [](const ColumnInfo* a, const ColumnInfo* b) {
    return a->recommended < b->recommended;
  });
  for (const ColumnInfo* c : recommended) v.recommended.push_back(c->name);
  return v;
}

// The specifications of all tables, built once from the column tables; the
// spans point into `lists_`, which never changes after construction.
class HeaderVocabulary {
 public:
  // Every list is built before any span is taken, and lists_ is not changed afterwards, so the
  // spans keep pointing at live data. specs_[i] belongs to files[i].
  HeaderVocabulary() {
    const std::span<const N> files = table_file_names();
    lists_.reserve(files.size());
    specs_.reserve(files.size());
    for (N file : files) lists_.push_back(vocabulary_of(table_columns(file)));
    for (std::size_t i = 0; i < files.size(); ++i) {
      specs_.push_back({files[i], lists_[i].known, lists_[i].required, lists_[i].recommended});
    }
  }

  std::span<const TableColumnSpec> specs() const { return specs_; }

 private:
  std::vector<TableVocabulary> lists_;
  std::vector<TableColumnSpec> specs_;
};

// Never destroyed: header checks on worker threads may still read it while
// the process exits.
const HeaderVocabulary& header_vocabulary() {
  // A function-local static is built once, on the first call, even when several threads call at
  // the same time.
  static const NoDestructor<HeaderVocabulary> vocabulary;
  return *vocabulary;
}

// ---- enumeration families: columns and allowed values (bit v set = v allowed)

struct EnumFamily {
  // Columns sharing one value set.
  std::span<const N> columns;
  // Bit v set means value v is allowed, so only values 0 to 31 can be expressed.
  std::uint32_t allowed;
};

// Inclusive at both ends: range_mask(1, 2) sets bits 1 and 2, giving 6. hi must stay below 32.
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

// The position of each entry is its EnumKind value, so the order must match EnumKind; the
// static_assert only checks the count. route_type allows 0 to 7 plus 11 and 12, so 9 is rejected.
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

// Each column's range and the integer width its record field uses; find_integer_column returns the
// first entry with a matching name.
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

std::span<const TableColumnSpec> all_column_specs() { return header_vocabulary().specs(); }

// Linear search over the specs; a file without a spec yields nullptr.
const TableColumnSpec* column_spec_for_file(std::string_view file_name) {
  for (const TableColumnSpec& spec : header_vocabulary().specs()) {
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

// An out-of-range kind, or a value below 0 or above 31, gives false before the shift. Example:
// route_type 12 finds bit 12 set and is allowed, 13 is not; exception_type 0 is rejected because
// its mask starts at 1.
bool enum_value_allowed(EnumKind kind, std::int64_t value) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= kEnumKindCount || value < 0 || value >= 32) return false;
  return (kEnumFamilies[index].allowed >> value) & 1u;
}

// Returns the first family that lists the name, or nullopt when none does.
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

// Tests run in a fixed order: enum, integer, float, then the other lists, with Text as the
// fallback. The second value carries the enum family or a RangeKind. Example: min_width gives
// RangedFloat with Positive, while max_slope gives plain Float.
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

// Trims, then lowercases: " Route_Type " becomes "route_type".
std::string normalize_column_name(std::string_view name) {
  return ascii_lower(unicode_trim(name));
}

// Only enum, integer, float, date, time and color columns count here, so stop_url gives false
// although classify_column reports it as Url.
bool is_typed_column(std::string_view name) {
  const std::string n = normalize_column_name(name);
  return enum_kind_for_column(n).has_value() || is_integer_column(n) || is_float_column(n) ||
         is_date_column(n) || is_time_column(n) || name_in_list(kColorColumns, n);
}

}  // namespace orvel
