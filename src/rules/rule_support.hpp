// Small helpers the rules share: pool texts, ASCII case folding, UTF-8
// character walking, the decimal u32 grammar, calendar-day arithmetic with
// the compact date text, and the notice of a range whose start comes after
// its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/feed.hpp"
#include "model/value_types.hpp"
#include "notice/notice.hpp"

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

// The pool text of `id` (already trimmed); the empty text for 0.
std::string resolve(const GtfsFeed& feed, StringId id);
// The pool text of an optional id; the empty text when absent.
std::string resolve(const GtfsFeed& feed, const std::optional<StringId>& id);

// True when the optional id is present and not the empty text.
constexpr bool takes_part(const std::optional<StringId>& id) noexcept {
  return id.has_value() && *id != 0;
}

constexpr char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// The text with A-Z mapped to a-z; every other byte kept.
std::string ascii_lower(std::string_view text);
// Same byte length and equal bytes after mapping A-Z to a-z.
bool ascii_iequals(std::string_view a, std::string_view b) noexcept;

// Decodes the UTF-8 character that starts `text` (which must not be empty)
// and stores its byte length in `length`. An ill-formed sequence decodes as
// U+FFFD of length 1.
char32_t decode_utf8_char(std::string_view text, std::size_t& length) noexcept;
// Number of characters (Unicode scalar values) of UTF-8 text.
std::size_t count_scalar_values(std::string_view text) noexcept;

// An optional "+", then one or more ASCII digits and nothing else, with a
// value of at most 4294967295. Anything else gives none.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) noexcept;

// `date` plus `days` calendar days; none when the result leaves the range of
// GtfsDate (a signed 32-bit year).
std::optional<GtfsDate> add_days(GtfsDate date, std::int64_t days) noexcept;

// The date as YYYYMMDD. A year outside 0..9999 is written with an explicit
// sign and at least four digits ("+10000" then month and day).
std::string fmt_compact_date(GtfsDate date);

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
