#pragma once

// GTFS dates (the date type itself is util/civil_date.hpp's), times of day
// and colors, their parsers and text forms.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/result.hpp"
#include "util/civil_date.hpp"

namespace orvel {

// A time of day as seconds since midnight: hours x 3600 + minutes x 60 +
// seconds. Hours may pass 24 (service days run past midnight).
struct GtfsTime {
  std::int32_t seconds = 0;

  friend constexpr auto operator<=>(const GtfsTime&, const GtfsTime&) = default;
};

// A color as 0xRRGGBB: red in bits 16..23, green in 8..15, blue in 0..7.
struct GtfsColor {
  std::uint32_t rgb = 0;

  friend constexpr auto operator<=>(const GtfsColor&, const GtfsColor&) = default;
};

enum class GtfsValueErrorKind : std::uint8_t {
  InvalidDateFormat,
  InvalidDateValue,
  InvalidTimeFormat,
  InvalidTimeValue,
  InvalidColorFormat,
};

// A rejected date, time or color. `text` is the parser's whole input,
// untrimmed.
struct GtfsValueError {
  GtfsValueErrorKind kind;
  std::string text;

  friend bool operator==(const GtfsValueError&, const GtfsValueError&) = default;
};

// Eight ASCII digits YYYYMMDD after trimming Unicode White_Space.
Result<GtfsDate, GtfsValueError> parse_gtfs_date(std::string_view text);

// H:M:S after trimming, each part a signed 32-bit decimal; hours >= 0,
// minutes and seconds 0..59. The total is computed in 64 bits; a total above
// 2,147,483,647 seconds is an invalid time value.
Result<GtfsTime, GtfsValueError> parse_gtfs_time(std::string_view text);

// Six hexadecimal digits (either case, no "#") after trimming.
Result<GtfsColor, GtfsValueError> parse_gtfs_color(std::string_view text);

// "HH:MM:SS" with at least two digits per field; hours never wrap (360000
// seconds is "100:00:00"). Negative totals use truncating signed division.
std::string fmt_gtfs_time(GtfsTime time);

// Six upper-case hexadecimal digits, no "#".
std::string fmt_gtfs_color(GtfsColor color);

// The message of a value error, e.g. "invalid date format: 2024-01-01".
std::string fmt_gtfs_value_error(const GtfsValueError& error);

}  // namespace orvel
