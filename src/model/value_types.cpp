#include "model/value_types.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <optional>

#include "model/unicode_trim.hpp"

namespace orvel {

namespace {

inline bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

inline int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool is_leap_year(std::int32_t y) noexcept {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr int days_in_month(std::int32_t year, int month) noexcept {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[static_cast<std::size_t>(month - 1)];
}

// A signed 32-bit decimal: one optional sign, then one or more ASCII digits,
// nothing else.
std::optional<std::int32_t> parse_i32_decimal(std::string_view s) noexcept {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate the magnitude; the negative range is one larger.
  const std::int64_t limit =
      negative ? std::int64_t{2147483648} : std::int64_t{2147483647};
  std::int64_t v = 0;
  for (char c : s) {
    if (!is_ascii_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -v : v);
}

GtfsValueError value_error(GtfsValueErrorKind kind, std::string_view text) {
  return GtfsValueError{kind, std::string(text)};
}

}  // namespace

Result<GtfsDate, GtfsValueError> parse_gtfs_date(std::string_view text) {
  const std::string_view t = unicode_trim(text);
  if (t.size() != 8) return err(value_error(GtfsValueErrorKind::InvalidDateFormat, text));
  for (char c : t) {
    if (!is_ascii_digit(c)) return err(value_error(GtfsValueErrorKind::InvalidDateFormat, text));
  }
  auto num = [&](std::size_t from, std::size_t len) {
    int v = 0;
    for (std::size_t i = from; i < from + len; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  const std::int32_t year = num(0, 4);
  const int month = num(4, 2);
  const int day = num(6, 2);
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    return err(value_error(GtfsValueErrorKind::InvalidDateValue, text));
  }
  return GtfsDate{year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

Result<GtfsTime, GtfsValueError> parse_gtfs_time(std::string_view text) {
  const std::string_view t = unicode_trim(text);
  const std::size_t c1 = t.find(':');
  if (c1 == std::string_view::npos) {
    return err(value_error(GtfsValueErrorKind::InvalidTimeFormat, text));
  }
  const std::size_t c2 = t.find(':', c1 + 1);
  if (c2 == std::string_view::npos || t.find(':', c2 + 1) != std::string_view::npos) {
    return err(value_error(GtfsValueErrorKind::InvalidTimeFormat, text));
  }
  const auto h = parse_i32_decimal(t.substr(0, c1));
  const auto m = parse_i32_decimal(t.substr(c1 + 1, c2 - c1 - 1));
  const auto s = parse_i32_decimal(t.substr(c2 + 1));
  if (!h || !m || !s) return err(value_error(GtfsValueErrorKind::InvalidTimeFormat, text));
  if (*h < 0 || *m < 0 || *m > 59 || *s < 0 || *s > 59) {
    return err(value_error(GtfsValueErrorKind::InvalidTimeValue, text));
  }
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
    const int d = hex_value(c);
    if (d < 0) return err(value_error(GtfsValueErrorKind::InvalidColorFormat, text));
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return GtfsColor{v};
}

std::string fmt_gtfs_time(GtfsTime time) {
  const std::int32_t s = time.seconds;
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
}

std::string fmt_gtfs_color(GtfsColor color) {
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
  return std::string();
}

}  // namespace orvel
