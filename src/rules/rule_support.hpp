// Small helpers the rules share: pool texts, ASCII case folding, UTF-8
// character walking, the decimal u32 grammar, and calendar-day arithmetic
// with the compact date text.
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
