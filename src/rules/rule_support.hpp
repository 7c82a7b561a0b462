// Small helpers the rules share: pool texts, the case-folded header test,
// great-circle distances, UTF-16 units of a text and basic route type
// numbers, location types, and the notice of a range whose start comes after
// its end. The ASCII, UTF-8, integer and date helpers rules use are the util
// ones, named here as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/codes.hpp"
#include "model/feed.hpp"
#include "model/value_types.hpp"
#include "notice/notice.hpp"
#include "util/ascii.hpp"
#include "util/civil_date.hpp"
#include "util/integer_text.hpp"
#include "util/utf8.hpp"

namespace orvel::rules {

// A stop's location type, with an absent type read as a stop or platform.
constexpr LocationType effective_location_type(const Stop& stop) noexcept {
  return stop.location_type.value_or(LocationType::StopOrPlatform);
}

// The effective location type as the number notices carry: 0 to 4, and -1
// for an unrecognised type.
constexpr std::int32_t location_type_number(const Stop& stop) noexcept {
  const LocationType type = effective_location_type(stop);
  return type == LocationType::Other ? -1 : static_cast<std::int32_t>(type);
}

// The text of an optional text field (std::optional or the records' compact
// form), or the empty text when absent: a view into the record itself, never
// into a converted copy.
template <class OptionalText>
constexpr std::string_view text_or_empty(const OptionalText& text) noexcept {
  return text.has_value() ? (*text).view() : std::string_view{};
}

// The pool text of `id` (already trimmed); the empty text for 0.
std::string resolve(const GtfsFeed& feed, StringId id);
// The pool text of an optional id; the empty text when absent.
std::string resolve(const GtfsFeed& feed, const std::optional<StringId>& id);
std::string resolve(const GtfsFeed& feed, const CompactOptional<StringId>& id);

// True when the optional id is present and not the empty text.
constexpr bool takes_part(const std::optional<StringId>& id) noexcept {
  return id.has_value() && *id != 0;
}
constexpr bool takes_part(const CompactOptional<StringId>& id) noexcept {
  return id.has_value() && *id != 0;
}

using orvel::add_days;
using orvel::ascii_iequals;
using orvel::ascii_lower;
using orvel::count_scalar_values;
using orvel::decode_utf8_char;
using orvel::fmt_compact_date;
using orvel::parse_decimal_u32;

// True when some header name has the same byte length as `name` and equals
// it once A-Z are folded to a-z; other bytes must match exactly. (Record
// readers match column names exactly; this is the rules' own test.)
bool header_has_column_ci(std::span<const std::string> headers, std::string_view name) noexcept;

// ---- great-circle distances ------------------------------------------------

// Degrees to radians (pi / 180) and back (180 / pi).
inline constexpr double kDegreesToRadians = 0.017453292519943295;
inline constexpr double kRadiansToDegrees = 57.29577951308232;
// The Earth's radius of every distance the rules measure, in metres, and in
// kilometres for the rules that work in kilometres.
inline constexpr double kEarthRadiusM = 6371010.0;
inline constexpr double kEarthRadiusKm = 6371.01;

// The haversine distance in metres between two points given in degrees:
// with the coordinates in radians, a = sin^2((lat2 - lat1) / 2) +
// cos lat1 * cos lat2 * sin^2((lon2 - lon1) / 2) and the distance is
// 2 * atan2(sqrt(a), sqrt(1 - a)) * R. No clamping: a NaN coordinate gives
// NaN.
double haversine_distance_m(double lat1, double lon1, double lat2, double lon2) noexcept;
// The same formula with the radius in kilometres.
double haversine_distance_km(double lat1, double lon1, double lat2, double lon2) noexcept;

// ---- text --------------------------------------------------------------------

// Calls `f(unit)` with the UTF-16 code units of the text in order: a
// character above U+FFFF gives its high, then its low surrogate. The text is
// decoded as decode_utf8_char does (pool texts are well-formed anyway).
template <class F>
void for_each_utf16_unit(std::string_view text, F&& f) {
  for_each_scalar_value(text, [&f](char32_t scalar) {
    if (scalar < 0x10000) {
      f(static_cast<char16_t>(scalar));
      return;
    }
    const char32_t offset = scalar - 0x10000;
    f(static_cast<char16_t>(0xD800 + (offset >> 10)));
    f(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
  });
}

// ---- route types -------------------------------------------------------------

// The number of a basic route type: 0 to 7 for tram to funicular, 11 for
// trolleybus, 12 for monorail; none for extended and unknown types.
std::optional<std::int32_t> basic_route_type_number(RouteType type) noexcept;

// ---- notices several rule families build -------------------------------------

// "missing_required_field" for a field of one record, without a location: the
// row, the field and the file are context values (in that order).
ValidationNotice notice_unlocated_missing_required_field(std::string_view filename,
                                                         std::string_view field_name,
                                                         std::uint64_t csv_row_number);

// A record of `filename` without agency_id in a feed of `agency_count`
// agencies: "missing_recommended_field" (WARNING) with one agency,
// "missing_required_agency_id" (ERROR, agencyName null) with several.
ValidationNotice missing_agency_id_notice(std::string_view filename, std::uint64_t csv_row_number,
                                          std::size_t agency_count);

}  // namespace orvel::rules

namespace orvel {

// A record whose start value comes after its end value (dates of a calendar
// or feed_info row, times of a stop time or a frequency).
struct RangeOutOfOrder {
  std::string_view message = {};
  std::string_view filename = {};
  // The record's id text; without one the notice has no "entityId" key.
  std::optional<std::string_view> entity_id = std::nullopt;
  std::string_view start_field_name = {};
  std::string_view start_value = {};
  std::string_view end_field_name = {};
  std::string_view end_value = {};
  std::uint64_t csv_row_number = 0;
};

// "start_and_end_range_out_of_order" (ERROR) with the given message and no
// location: csvRowNumber, endFieldName, endValue, entityId (when given),
// filename, startFieldName, startValue, in this order.
ValidationNotice notice_start_and_end_range_out_of_order(const RangeOutOfOrder& range);

}  // namespace orvel
