/*
 * Turns the text of single CSV fields into typed values, using hand-written integer and float
 * grammars, a route_type cascade, and readers that each consume one field from a FieldCursor.
 * Required readers fail with an end-of-row error once the cursor is exhausted; optional readers
 * give an absent value for an exhausted cursor or an exactly empty field, and still consume that
 * empty field. Integer and float failures record the field's 0-based position, taken before the
 * cursor advances; date, time, colour and route_type failures carry only message text. String
 * fields go through the thread's intern hook.
 */
#include "model/field_readers.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "model/intern_hook.hpp"
#include "model/unicode_trim.hpp"
#include "util/ascii.hpp"

namespace orvel {

// ---- errors ----------------------------------------------------------------

std::string_view parse_int_error_text(ParseIntErrorKind kind) noexcept {
  switch (kind) {
    case ParseIntErrorKind::Empty:
      return "cannot parse integer from empty string";
    case ParseIntErrorKind::InvalidDigit:
      return "invalid digit found in string";
    case ParseIntErrorKind::PosOverflow:
      return "number too large to fit in target type";
    case ParseIntErrorKind::NegOverflow:
      return "number too small to fit in target type";
  }
  // Reached only for a value outside the four named kinds.
  return "";
}

std::string_view parse_float_error_text(ParseFloatErrorKind kind) noexcept {
  switch (kind) {
    case ParseFloatErrorKind::Empty:
      return "cannot parse float from empty string";
    case ParseFloatErrorKind::Invalid:
      return "invalid float literal";
  }
  return "";
}

// No field_index is set, so text() shows the message alone.
FieldReadError FieldReadError::make_message(std::string text) {
  FieldReadError e;
  e.kind = FieldReadErrorKind::Message;
  e.message = std::move(text);
  return e;
}

FieldReadError FieldReadError::end_of_row() {
  FieldReadError e;
  e.kind = FieldReadErrorKind::UnexpectedEndOfRow;
  return e;
}

// The stored index makes text() add a "field N: " prefix.
FieldReadError FieldReadError::parse_int(ParseIntErrorKind k, std::uint64_t index) {
  FieldReadError e;
  e.field_index = index;
  e.kind = FieldReadErrorKind::ParseInt;
  e.int_error = k;
  return e;
}

FieldReadError FieldReadError::parse_float(ParseFloatErrorKind k, std::uint64_t index) {
  FieldReadError e;
  e.field_index = index;
  e.kind = FieldReadErrorKind::ParseFloat;
  e.float_error = k;
  return e;
}

// int_error and float_error are meaningful only for their own kinds; the other kinds ignore them.
std::string FieldReadError::kind_text() const {
  switch (kind) {
    case FieldReadErrorKind::Message:
      return message;
    case FieldReadErrorKind::UnexpectedEndOfRow:
      return "expected field, but got end of row";
    case FieldReadErrorKind::ParseInt:
      return std::string(parse_int_error_text(int_error));
    case FieldReadErrorKind::ParseFloat:
      return std::string(parse_float_error_text(float_error));
  }
  return std::string();
}

std::string FieldReadError::text() const {
  // For example, parse_int(InvalidDigit, 3) renders as "field 3: invalid digit found in string".
  if (field_index) return fmt::format("field {}: {}", *field_index, kind_text());
  return kind_text();
}

// ---- integers --------------------------------------------------------------

namespace {

template <class T>
Result<T, ParseIntErrorKind> integer_result(const IntegerParse<T>& r) noexcept {
  // The value is returned only when the scan reported no error.
  if (r.error) return err(*r.error);
  return r.value;
}

// Splits off the "0x" prefix (lower-case x only): the rest is base 16.
inline unsigned take_radix(std::string_view& s) noexcept {
  // Only a literal lower-case "0x" at the very start counts, so "0X10" and "-0x10" are left whole
  // and scanned in base 10.
  if (s.size() >= 2 && s[0] == '0' && s[1] == 'x') {
    s.remove_prefix(2);
    return 16;
  }
  return 10;
}

}  // namespace

// For example, "0x1F" scans "1F" in base 16, giving 31.
Result<std::uint32_t, ParseIntErrorKind> parse_int_u32(std::string_view text) noexcept {
  const unsigned base = take_radix(text);
  return integer_result(scan_integer_text<std::uint32_t>(text, base));
}

Result<std::int32_t, ParseIntErrorKind> parse_int_i32(std::string_view text) noexcept {
  const unsigned base = take_radix(text);
  return integer_result(scan_integer_text<std::int32_t>(text, base));
}

// Without take_radix, "0x10" is scanned as decimal text.
Result<std::int32_t, ParseIntErrorKind> parse_int_i32_decimal(std::string_view text) noexcept {
  return integer_result(scan_integer_text<std::int32_t>(text, 10));
}

// ---- floats ----------------------------------------------------------------

Result<double, ParseFloatErrorKind> parse_float_f64(std::string_view text) noexcept {
  // Emptiness is checked before the sign is removed, so a lone "-" reaches the grammar and fails
  // as Invalid.
  if (text.empty()) return err(ParseFloatErrorKind::Empty);
  std::string_view s = text;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // The words are compared after the sign is removed, so "-Infinity" gives negative infinity.
  if (ascii_iequals(s, "inf") || ascii_iequals(s, "infinity")) {
    const double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (ascii_iequals(s, "nan")) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return negative ? -nan : nan;
  }
  // Grammar: digits [ "." digits ] [ (e|E) [sign] digits ], at least one
  // mantissa digit.
  std::size_t i = 0;
  // The mantissa always starts at 0; int_begin is kept for the magnitude scan below.
  const std::size_t int_begin = i;
  while (i < s.size() && is_ascii_digit(s[i])) ++i;
  const std::size_t int_len = i - int_begin;
  std::size_t frac_begin = i, frac_len = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    frac_begin = i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i;
    frac_len = i - frac_begin;
  }
  // "5." and ".5" are accepted, but "." and ".e5" are not, because they have no mantissa digit.
  if (int_len + frac_len == 0) return err(ParseFloatErrorKind::Invalid);
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exp_negative = s[i] == '-';
      ++i;
    }
    const std::size_t exp_begin = i;
    while (i < s.size() && is_ascii_digit(s[i])) {
      // The exponent stops growing once it reaches 1e9, so a long run of digits cannot overflow;
      // it is only used to choose between overflow and underflow.
      if (exponent < 1000000000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    // "1e" and "1e+" have no exponent digits and are rejected.
    if (i == exp_begin) return err(ParseFloatErrorKind::Invalid);
    if (exp_negative) exponent = -exponent;
  }
  // Any trailing character, including a space, is rejected, since the readers never trim.
  if (i != s.size()) return err(ParseFloatErrorKind::Invalid);

  // Convert the text without a leading "+" (from_chars rejects it).
  const std::string_view conv = text[0] == '+' ? text.substr(1) : text;
  double value = 0.0;
  const auto res = std::from_chars(conv.data(), conv.data() + conv.size(), value,
                                   std::chars_format::general);
  // Success requires that from_chars consumed the whole text.
  if (res.ec == std::errc() && res.ptr == conv.data() + conv.size()) return value;
  // Any failure other than out-of-range is treated as an invalid literal.
  if (res.ec != std::errc::result_out_of_range) return err(ParseFloatErrorKind::Invalid);
  // Out of range: overflow gives infinity, underflow zero. The value is
  // 0.d1d2... x 10^magnitude with d1 its first non-zero digit.
  std::int64_t magnitude = 0;
  bool found = false;
  // Example: in "123.4e400" the first digit is non-zero, so magnitude = 3; then 3 + 400 > 0 gives
  // infinity.
  for (std::size_t k = 0; k < int_len && !found; ++k) {
    if (s[int_begin + k] != '0') {
      magnitude = static_cast<std::int64_t>(int_len - k);
      found = true;
    }
  }
  // Example: in "0.0012e-400" the integer part is all zeros and the first non-zero fraction digit
  // is at k = 2, so magnitude = -2 (0.12 x 10^-2); then -2 - 400 <= 0 gives zero.
  for (std::size_t k = 0; k < frac_len && !found; ++k) {
    if (s[frac_begin + k] != '0') {
      magnitude = -static_cast<std::int64_t>(k);
      found = true;
    }
  }
  const bool overflow = found && magnitude + exponent > 0;
  const double big = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  // The sign is kept, so an underflowing negative literal gives -0.0.
  return negative ? -big : big;
}

// ---- route types -----------------------------------------------------------

namespace {

// Digits are written backwards from the end of the buffer; 48 bytes exceed the 39 digits of the
// largest 128-bit value, and do-while writes "0" for zero.
std::string u128_to_string(unsigned __int128 v) {
  char buf[48];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  return std::string(p, buf + sizeof buf);
}

std::string route_type_invalid(std::string_view found) {
  return fmt::format("invalid type: {}, expected a GTFS route_type numeric value", found);
}

}  // namespace

std::string fmt_f64_positional(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  // Scientific format without a precision gives the shortest digits that round-trip; the code
  // below moves the decimal point into those digits.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  const std::string_view mant = sci.substr(0, e_pos);
  int exp10 = 0;
  {
    std::string_view e = sci.substr(e_pos + 1);
    bool neg = false;
    if (!e.empty() && (e[0] == '+' || e[0] == '-')) {
      neg = e[0] == '-';
      e.remove_prefix(1);
    }
    // Exponent digits such as "+23" or "-04" are parsed by hand after the sign.
    for (char c : e) exp10 = exp10 * 10 + (c - '0');
    if (neg) exp10 = -exp10;
  }
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits.push_back(c);
  }
  // value = 0.digits x 10^(exp10 + 1)
  const int point = exp10 + 1;
  const int n = static_cast<int>(digits.size());
  // Examples: 1.5e-4 gives digits "15" and point -3, so "0.00015"; 1e23 gives "1" followed by 23
  // zeros; 12.5 gives digits "125" and point 2, so "12.5".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

// Steps, in order: reject a boolean, classify a decimal integer that fits in 64 bits, reject a
// wider integer, reject a float, and finally read the trimmed text as a signed 32-bit decimal.
Result<RouteType, std::string> parse_route_type(std::string_view text) {
  // A boolean is refused by name.
  if (text == "true" || text == "false") {
    return err(route_type_invalid(fmt::format("boolean `{}`", text)));
  }
  if (is_signed_decimal_text(text)) {
    // An integer within 64 bits (signed or unsigned) is classified.
    constexpr unsigned __int128 kU64Max = UINT64_MAX;
    // This is 2^63, the magnitude of INT64_MIN.
    constexpr unsigned __int128 kI64NegMax = static_cast<unsigned __int128>(INT64_MAX) + 1;
    constexpr unsigned __int128 kU128Max = ~static_cast<unsigned __int128>(0);
    // This is 2^127, the magnitude of the most negative 128-bit value.
    constexpr unsigned __int128 kI128NegMax = (kU128Max >> 1) + 1;
    const auto wide =
        scan_integer_magnitude<unsigned __int128>(text, true, kU128Max, kI128NegMax, 10);
    if (!wide.error) {
      const auto m = wide.magnitude;
      if (!wide.negative && m <= kU64Max) {
        return classify_route_type(static_cast<std::int64_t>(static_cast<std::uint64_t>(m)));
      }
      if (wide.negative && m <= kI64NegMax) {
        // Negation is done in unsigned arithmetic: "-5" gives 2^64 - 5, which converts to -5, and
        // a magnitude of 2^63 gives INT64_MIN without signed overflow.
        const auto bits = static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(m);
        return classify_route_type(static_cast<std::int64_t>(bits));
      }
      // An integer within 128 bits is refused as too wide.
      if (!wide.negative) {
        // For example, "18446744073709551616" is reported as the integer `18446744073709551616` as
        // u128.
        return err(route_type_invalid(fmt::format("integer `{}` as u128", u128_to_string(m))));
      }
      return err(route_type_invalid(fmt::format("integer `-{}` as i128", u128_to_string(m))));
    }
    // Beyond 128 bits: falls through to the float form.
  }
  // A float is refused, written with at least one fraction digit.
  if (auto f = parse_float_f64(text)) {
    std::string shown = fmt_f64_positional(*f);
    // For example, "1e3" is shown as "1000.0"; infinity and NaN stay "inf" and "NaN".
    if (std::isfinite(*f) && shown.find('.') == std::string::npos) shown += ".0";
    return err(route_type_invalid(fmt::format("floating point `{}`", shown)));
  }
  // Anything else: the trimmed text read as a signed 32-bit decimal.
  const std::string_view t = unicode_trim(text);
  // Reached, for example, by text with surrounding whitespace, which the float grammar rejects;
  // only whitespace-only text reports "empty route_type".
  if (t.empty()) return err(std::string("empty route_type"));
  auto n = parse_int_i32_decimal(t);
  // The integer error text goes out as the message, without a field index.
  if (!n) return err(std::string(parse_int_error_text(n.error())));
  // A number that fits is classified.
  return classify_route_type(*n);
}

// ---- field readers ---------------------------------------------------------

FieldRead<StringId> read_field_string_id(FieldCursor& c) {
  if (c.at_end()) return err(FieldReadError::end_of_row());
  // With no hook installed on this thread, call_intern_hook returns 0.
  return call_intern_hook(c.next());
}

FieldRead<std::optional<StringId>> read_field_opt_string_id(FieldCursor& c) {
  if (c.at_end()) return std::optional<StringId>();
  const std::string_view t = c.next();
  // The empty field is still consumed, so the next reader sees the following column.
  if (t.empty()) return std::optional<StringId>();
  return std::optional<StringId>(call_intern_hook(t));
}

FieldRead<InlineText> read_field_text(FieldCursor& c) {
  if (c.at_end()) return err(FieldReadError::end_of_row());
  // The field's bytes are copied, so the result does not depend on the row's buffer.
  return InlineText(c.next());
}

FieldRead<std::optional<InlineText>> read_field_opt_text(FieldCursor& c) {
  if (c.at_end()) return std::optional<InlineText>();
  const std::string_view t = c.next();
  if (t.empty()) return std::optional<InlineText>();
  return std::optional<InlineText>(std::in_place, t);
}

FieldRead<std::uint32_t> read_field_u32(FieldCursor& c) {
  if (c.at_end()) return err(FieldReadError::end_of_row());
  // The position is read before next() advances the cursor, so it names this field.
  const std::size_t index = c.pos;
  auto r = parse_int_u32(c.next());
  if (!r) return err(FieldReadError::parse_int(r.error(), index));
  return *r;
}

FieldRead<std::optional<std::uint32_t>> read_field_opt_u32(FieldCursor& c) {
  // The short-circuit ensures peek() runs only when a field remains; an empty field is consumed
  // before returning absent.
  if (c.at_end() || c.peek().empty()) {
    if (!c.at_end()) c.next();
    return std::optional<std::uint32_t>();
  }
  const std::size_t index = c.pos;
  auto r = parse_int_u32(c.next());
  if (!r) return err(FieldReadError::parse_int(r.error(), index));
  return std::optional<std::uint32_t>(*r);
}

FieldRead<std::optional<std::int32_t>> read_field_opt_i32(FieldCursor& c) {
  if (c.at_end() || c.peek().empty()) {
    if (!c.at_end()) c.next();
    return std::optional<std::int32_t>();
  }
  const std::size_t index = c.pos;
  // Unlike the route_type fallback, this accepts a "0x" prefix.
  auto r = parse_int_i32(c.next());
  if (!r) return err(FieldReadError::parse_int(r.error(), index));
  return std::optional<std::int32_t>(*r);
}

FieldRead<double> read_field_f64(FieldCursor& c) {
  if (c.at_end()) return err(FieldReadError::end_of_row());
  const std::size_t index = c.pos;
  auto r = parse_float_f64(c.next());
  if (!r) return err(FieldReadError::parse_float(r.error(), index));
  return *r;
}

FieldRead<std::optional<double>> read_field_opt_f64(FieldCursor& c) {
  if (c.at_end() || c.peek().empty()) {
    if (!c.at_end()) c.next();
    return std::optional<double>();
  }
  const std::size_t index = c.pos;
  auto r = parse_float_f64(c.next());
  if (!r) return err(FieldReadError::parse_float(r.error(), index));
  return std::optional<double>(*r);
}

namespace {

template <class T, class Parse>
FieldRead<T> read_value(FieldCursor& c, Parse parse) {
  if (c.at_end()) return err(FieldReadError::end_of_row());
  auto r = parse(c.next());
  // A parse failure becomes a Message error built by fmt_gtfs_value_error, with no field index.
  if (!r) return err(FieldReadError::make_message(fmt_gtfs_value_error(r.error())));
  return *r;
}

template <class T, class Parse>
FieldRead<std::optional<T>> read_opt_value(FieldCursor& c, Parse parse) {
  // Same absent rules as the other optional readers: end of row or an exactly empty field.
  if (c.at_end()) return std::optional<T>();
  const std::string_view t = c.next();
  if (t.empty()) return std::optional<T>();
  auto r = parse(t);
  if (!r) return err(FieldReadError::make_message(fmt_gtfs_value_error(r.error())));
  return std::optional<T>(*r);
}

}  // namespace

FieldRead<GtfsDate> read_field_date(FieldCursor& c) {
  return read_value<GtfsDate>(c, parse_gtfs_date);
}
FieldRead<std::optional<GtfsDate>> read_field_opt_date(FieldCursor& c) {
  return read_opt_value<GtfsDate>(c, parse_gtfs_date);
}
FieldRead<GtfsTime> read_field_time(FieldCursor& c) {
  return read_value<GtfsTime>(c, parse_gtfs_time);
}
FieldRead<std::optional<GtfsTime>> read_field_opt_time(FieldCursor& c) {
  return read_opt_value<GtfsTime>(c, parse_gtfs_time);
}
// Only an optional form of the colour reader exists.
FieldRead<std::optional<GtfsColor>> read_field_opt_color(FieldCursor& c) {
  return read_opt_value<GtfsColor>(c, parse_gtfs_color);
}

FieldRead<RouteType> read_field_route_type(FieldCursor& c) {
  if (c.at_end()) return err(FieldReadError::end_of_row());
  auto r = parse_route_type(c.next());
  // The cascade's message text is moved into a Message error.
  if (!r) return err(FieldReadError::make_message(std::move(r).error()));
  return *r;
}

FieldRead<std::optional<RouteType>> read_field_opt_route_type(FieldCursor& c) {
  if (c.at_end()) return std::optional<RouteType>();
  const std::string_view t = c.next();
  // An empty optional route_type is absent, so it never reaches the "empty route_type" message.
  if (t.empty()) return std::optional<RouteType>();
  auto r = parse_route_type(t);
  if (!r) return err(FieldReadError::make_message(std::move(r).error()));
  return std::optional<RouteType>(*r);
}

}  // namespace orvel
