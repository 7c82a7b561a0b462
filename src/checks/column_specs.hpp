// Static column vocabulary of the 31 GTFS tables and the name tests that
// classify a column for the per-field checks.
//
// Everything here is constant data or a pure function of a name; nothing
// allocates except `next_field_string`, which returns an owned copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/unicode_trim.hpp"

namespace orvel {

// Columns a GTFS file may carry (`known`), must carry (`required`) and should
// carry (`recommended`), drawn from the table's record column table (see
// `HeaderRole` and `ColumnInfo::recommended` in model/record_reader.hpp for
// where they differ from what the reader reads). All names are lower-case
// snake_case.
struct TableColumnSpec {
  std::string_view file_name;
  std::span<const std::string_view> known;
  std::span<const std::string_view> required;
  std::span<const std::string_view> recommended;
};

// All 31 specifications, in the order of the feed's file list (agency.txt
// first).
std::span<const TableColumnSpec> all_column_specs();

// The specification whose file name equals `file_name` byte for byte
// (case-sensitive, untrimmed); nullptr for any other name.
const TableColumnSpec* column_spec_for_file(std::string_view file_name);

// True when `name` is in `list` (exact bytes).
bool name_in_list(std::span<const std::string_view> list, std::string_view name);

// Bounds of a text after removing U+0000..U+0020 at both ends, and nothing
// else (no-break spaces and byte-order marks stay).
struct TrimBounds {
  std::size_t start = 0;
  std::size_t length = 0;
};

constexpr TrimBounds trim_bounds(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return {begin, end - begin};
}

// The slice that `trim_bounds` describes.
constexpr std::string_view trim_control_and_space(std::string_view text) {
  const TrimBounds b = trim_bounds(text);
  return text.substr(b.start, b.length);
}

// Reads the next field of a text record through an iterator pair, trimmed of
// Unicode White_Space and copied; nullopt once the record has no more fields.
template <class It>
std::optional<std::string> next_field_string(It& it, const It& end) {
  if (it == end) return std::nullopt;
  const std::string_view field{*it};
  ++it;
  return std::string(unicode_trim(field));
}

// ---------------------------------------------------------------------------
// Column kinds of the per-field checks.

enum class ColumnKind : std::uint8_t {
  Latitude,
  Longitude,
  Decimal,
  RangedFloat,
  Float,
  Text,
  Enum,
  Integer,
  Date,
  Time,
  Color,
  Timezone,
  LanguageCode,
  CurrencyCode,
  Url,
  Email,
  Phone,
};

enum class RangeKind : std::uint8_t {
  Positive,     // value > 0
  NonNegative,  // value >= 0
  NonZero,      // value != 0
  Unbounded,    // no range check
};

// The 26 enumeration families, in table order; the value is the family index.
enum class EnumKind : std::uint8_t {
  LocationType,
  WheelchairBoarding,
  RouteType,
  ContinuousPickupDropOff,
  PickupDropOffType,
  BookingType,
  DirectionId,
  WheelchairAccessible,
  BikesAllowed,
  CarsAllowed,
  CemvSupport,
  StopAccess,
  ServiceDay,
  ExceptionType,
  PaymentMethod,
  Transfers,
  ExactTimes,
  TransferType,
  PathwayMode,
  IsBidirectional,
  AttributionRole,
  Timepoint,
  FareMediaType,
  DurationLimitType,
  FareTransferType,
  IsDefaultFareCategory,
};

inline constexpr std::size_t kEnumKindCount = 26;

// True when `value` is one of the integers the family allows; negative
// values never are.
bool enum_value_allowed(EnumKind kind, std::int64_t value);

// Storage type of an Integer column's record field: a value that passes the
// text and range tests must also fit it, or the record reader drops the row.
enum class IntegerStorage : std::uint8_t { U32, I32 };

// Name tests, on normalised names (Unicode-trimmed, ASCII lower-cased),
// exact bytes.
std::optional<EnumKind> enum_kind_for_column(std::string_view name);
bool is_integer_column(std::string_view name);
bool is_float_column(std::string_view name);
bool is_date_column(std::string_view name);
bool is_time_column(std::string_view name);
bool is_mixed_case_column(std::string_view name);

// Storage of an Integer column (defined for every name `is_integer_column`
// accepts; nullopt otherwise).
std::optional<IntegerStorage> integer_storage_for_column(std::string_view name);

// Kind and qualifier of a column, decided from its normalised name alone.
// The qualifier is a RangeKind for Integer, Decimal and RangedFloat, an
// EnumKind for Enum and 0 otherwise.
struct ColumnClass {
  ColumnKind kind = ColumnKind::Text;
  std::uint8_t qualifier = 0;
};
ColumnClass classify_column(std::string_view name);

// Normalised column name: Unicode-trimmed, then A-Z lower-cased.
std::string normalize_column_name(std::string_view name);

// True for the names whose fields are typed for the loaders' row-error
// decision: enum, integer, float, date and time columns and the two route
// colour columns. The name is normalised first.
bool is_typed_column(std::string_view name);

}  // namespace orvel
