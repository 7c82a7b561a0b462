/*
 * Parses and formats GTFS dates, times of day and colors. Each parser first trims Unicode
 * White_Space, but any GtfsValueError carries the untrimmed input, so messages show the text as it
 * was read. A wrong shape or a non-digit gives a format error; a well-shaped value out of range
 * gives a value error. Times go through a fast fixed-shape reader before the general
 * colon-splitting parser, and the formatters write the canonical text forms.
 */
#include "model/value_types.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>

#include "model/unicode_trim.hpp"
#include "util/ascii.hpp"
#include "util/integer_text.hpp"

namespace orvel {

namespace {

GtfsValueError value_error(GtfsValueErrorKind kind, std::string_view text) {
  return GtfsValueError{kind, std::string(text)};
}

}  // namespace

Result<GtfsDate, GtfsValueError> parse_gtfs_date(std::string_view text) {
  const std::string_view t = unicode_trim(text);
  if (t.size() != 8) return err(value_error(GtfsValueErrorKind::InvalidDateFormat, text));
  // is_ascii_digits guarantees each character minus '0' is 0..9, so num cannot overflow; the
  // largest year is 9999.
  if (!is_ascii_digits(t)) return err(value_error(GtfsValueErrorKind::InvalidDateFormat, text));
  auto num = [&](std::size_t from, std::size_t len) {
    int v = 0;
    for (std::size_t i = from; i < from + len; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  const std::int32_t year = num(0, 4);
  const int month = num(4, 2);
  const int day = num(6, 2);
  // Example: "20241301" has month 13 and fails here as InvalidDateValue, not as a format error.
  // The day bound comes from days_in_month, which takes the year, so February's limit can vary.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    return err(value_error(GtfsValueErrorKind::InvalidDateValue, text));
  }
  return GtfsDate{year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

namespace {

// The usual shape of a time, "H:MM:SS" or "HH:MM:SS" with ASCII digits only,
// with minutes and seconds in range: its value without the general grammar.
// Nothing for any other text, which the general path then reads.
std::optional<GtfsTime> read_plain_time(std::string_view t) noexcept {
  const std::size_t n = t.size();
  // The colons sit third and sixth from the end in both lengths: at 1 and 4 for "8:05:09" (n = 7),
  // and at 2 and 5 for "18:05:09".
  if ((n != 7 && n != 8) || t[n - 3] != ':' || t[n - 6] != ':') return std::nullopt;
  // The subtraction is unsigned, so a character below '0' wraps to a huge value, and every
  // non-digit fails the > 9 checks.
  const auto digit = [&](std::size_t i) { return static_cast<unsigned>(t[i]) - unsigned{'0'}; };
  unsigned hours = digit(0);
  if (hours > 9) return std::nullopt;
  if (n == 8) {
    const unsigned second = digit(1);
    if (second > 9) return std::nullopt;
    hours = hours * 10 + second;
  }
  const unsigned m1 = digit(n - 5), m0 = digit(n - 4), s1 = digit(n - 2), s0 = digit(n - 1);
  if (m1 > 5 || m0 > 9 || s1 > 5 || s0 > 9) return std::nullopt;
  // Example: "25:30:00" gives 25*3600 + 30*60 = 91800; hours above 23 are accepted.
  return GtfsTime{static_cast<std::int32_t>(hours * 3600 + (m1 * 10 + m0) * 60 + s1 * 10 + s0)};
}

}  // namespace

Result<GtfsTime, GtfsValueError> parse_gtfs_time(std::string_view text) {
  const std::string_view t = unicode_trim(text);
  if (const std::optional<GtfsTime> plain = read_plain_time(t)) return *plain;
  const std::size_t c1 = t.find(':');
  if (c1 == std::string_view::npos) {
    return err(value_error(GtfsValueErrorKind::InvalidTimeFormat, text));
  }
  const std::size_t c2 = t.find(':', c1 + 1);
  // There must be exactly two colons: a third one, as in "1:2:3:4", is a format error.
  if (c2 == std::string_view::npos || t.find(':', c2 + 1) != std::string_view::npos) {
    return err(value_error(GtfsValueErrorKind::InvalidTimeFormat, text));
  }
  const auto h = parse_decimal_i32(t.substr(0, c1));
  const auto m = parse_decimal_i32(t.substr(c1 + 1, c2 - c1 - 1));
  const auto s = parse_decimal_i32(t.substr(c2 + 1));
  if (!h || !m || !s) return err(value_error(GtfsValueErrorKind::InvalidTimeFormat, text));
  // Parts that parse but are out of range, such as "10:60:00", are value errors; parts that fail
  // to parse above are format errors.
  if (*h < 0 || *m < 0 || *m > 59 || *s < 0 || *s > 59) {
    return err(value_error(GtfsValueErrorKind::InvalidTimeValue, text));
  }
  // The total is computed in 64 bits because hours near 2^31-1 times 3600 would overflow 32 bits.
  const std::int64_t total = std::int64_t{*h} * 3600 + std::int64_t{*m} * 60 + *s;
  if (total > std::numeric_limits<std::int32_t>::max()) {
    return err(value_error(GtfsValueErrorKind::InvalidTimeValue, text));
  }
  return GtfsTime{static_cast<std::int32_t>(total)};
}

Result<GtfsColor, GtfsValueError> parse_gtfs_color(std::string_view text) {
  const std::string_view t = unicode_trim(text);
  if (t.size() != 6) return err(value_error(GtfsValueErrorKind::InvalidColorFormat, text));
  std::uint32_t v = 0;
  for (char c : t) {
    const int d = ascii_hex_value(c);
    if (d < 0) return err(value_error(GtfsValueErrorKind::InvalidColorFormat, text));
    // Each digit shifts in four bits, so "FF8000" yields 0xFF8000.
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return GtfsColor{v};
}

std::string fmt_gtfs_time(GtfsTime time) {
  const std::int32_t s = time.seconds;
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
}

std::string fmt_gtfs_color(GtfsColor color) {
  // Masking keeps only the low 24 bits, so the output is always six digits.
  return fmt::format("{:06X}", color.rgb & 0xFFFFFFu);
}

std::string fmt_gtfs_value_error(const GtfsValueError& error) {
  switch (error.kind) {
    case GtfsValueErrorKind::InvalidDateFormat:
      return fmt::format("invalid date format: {}", error.text);
    case GtfsValueErrorKind::InvalidDateValue:
      return fmt::format("invalid date value: {}", error.text);
    case GtfsValueErrorKind::InvalidTimeFormat:
      return fmt::format("invalid time format: {}", error.text);
    case GtfsValueErrorKind::InvalidTimeValue:
      return fmt::format("invalid time value: {}", error.text);
    case GtfsValueErrorKind::InvalidColorFormat:
      return fmt::format("invalid color format: {}", error.text);
  }
  // This is reached only for a kind value outside the enumerators.
  return std::string();
}

}  // namespace orvel
