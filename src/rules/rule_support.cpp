#include "rules/rule_support.hpp"

#include <limits>

#include <fmt/format.h>

#include "model/string_pool.hpp"
#include "notice/notice_kind.hpp"

namespace orvel::rules {

std::string resolve(const GtfsFeed& feed, StringId id) {
  if (id == 0 || feed.string_pool == nullptr) return {};
  return string_pool_resolve(*feed.string_pool, id);
}

std::string resolve(const GtfsFeed& feed, const std::optional<StringId>& id) {
  return id ? resolve(feed, *id) : std::string();
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

char32_t decode_utf8_char(std::string_view text, std::size_t& length) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  length = 1;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return b0;
  std::size_t n = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0xFFFD;
  }
  if (text.size() < n) return 0xFFFD;
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char b = byte(i);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  length = n;
  return cp;
}

std::size_t count_scalar_values(std::string_view text) noexcept {
  std::size_t count = 0;
  while (!text.empty()) {
    std::size_t length = 1;
    decode_utf8_char(text, length);
    text.remove_prefix(length);
    ++count;
  }
  return count;
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) noexcept {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

}  // namespace

std::optional<GtfsDate> add_days(GtfsDate date, std::int64_t days) noexcept {
  // Far beyond any 32-bit year; keeps the sum below from overflowing.
  constexpr std::int64_t kLimit = std::int64_t{1} << 40;
  if (days > kLimit || days < -kLimit) return std::nullopt;
  const std::int64_t z = days_from_civil(date.year, date.month, date.day) + days;
  std::int64_t y = 0;
  unsigned m = 1;
  unsigned d = 1;
  civil_from_days(z, y, m, d);
  if (y < std::numeric_limits<std::int32_t>::min() ||
      y > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return GtfsDate{static_cast<std::int32_t>(y), static_cast<std::uint8_t>(m),
                  static_cast<std::uint8_t>(d)};
}

std::string fmt_compact_date(GtfsDate date) {
  if (date.year >= 0 && date.year <= 9999) {
    return fmt::format(FMT_STRING("{:04}{:02}{:02}"), date.year, date.month, date.day);
  }
  return fmt::format(FMT_STRING("{:+05}{:02}{:02}"), date.year, date.month, date.day);
}

}  // namespace orvel::rules

namespace orvel {

namespace {

struct RangeOutOfOrderOfEntity {
  static constexpr NoticeKindInfo kind{"start_and_end_range_out_of_order", NoticeSeverity::Error};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"endFieldName", std::string_view> end_field_name;
  Field<"endValue", std::string_view> end_value;
  Field<"entityId", std::string_view> entity_id;
  Field<"filename", std::string_view> filename;
  Field<"startFieldName", std::string_view> start_field_name;
  Field<"startValue", std::string_view> start_value;
  MessageArg<std::string_view> text;
  std::string message() const { return std::string(text.value); }
};

struct RangeOutOfOrderWithoutEntity {
  static constexpr NoticeKindInfo kind{"start_and_end_range_out_of_order", NoticeSeverity::Error};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"endFieldName", std::string_view> end_field_name;
  Field<"endValue", std::string_view> end_value;
  Field<"filename", std::string_view> filename;
  Field<"startFieldName", std::string_view> start_field_name;
  Field<"startValue", std::string_view> start_value;
  MessageArg<std::string_view> text;
  std::string message() const { return std::string(text.value); }
};

}  // namespace

ValidationNotice notice_start_and_end_range_out_of_order(const RangeOutOfOrder& range) {
  if (range.entity_id) {
    return make_notice(RangeOutOfOrderOfEntity{.csv_row_number = range.csv_row_number,
                                               .end_field_name = range.end_field_name,
                                               .end_value = range.end_value,
                                               .entity_id = *range.entity_id,
                                               .filename = range.filename,
                                               .start_field_name = range.start_field_name,
                                               .start_value = range.start_value,
                                               .text = range.message});
  }
  return make_notice(RangeOutOfOrderWithoutEntity{.csv_row_number = range.csv_row_number,
                                                  .end_field_name = range.end_field_name,
                                                  .end_value = range.end_value,
                                                  .filename = range.filename,
                                                  .start_field_name = range.start_field_name,
                                                  .start_value = range.start_value,
                                                  .text = range.message});
}

}  // namespace orvel
