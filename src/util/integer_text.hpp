// Integer grammars. One scanner reads every integer text of the system; the
// named grammars below differ only in the sign they take and the range the
// value must fit:
// - `parse_decimal_u32`, `parse_decimal_u64`: an optional "+", then one or
//   more ASCII digits, nothing else;
// - `parse_decimal_i32`, `parse_decimal_i64`: an optional "+" or "-", then
//   one or more ASCII digits, nothing else.
// None of them trims, takes a "0x" prefix, a "_" or an empty digit run.
// `is_signed_decimal_text` is the signed grammar's syntax alone, with no
// range. Readers with a grammar of their own (hexadecimal after "0x",
// 128-bit magnitudes) build on `scan_integer_magnitude`.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include "util/ascii.hpp"

namespace orvel {

enum class IntegerTextError : std::uint8_t { Empty, InvalidDigit, PosOverflow, NegOverflow };

template <std::integral T>
struct IntegerParse {
  T value = 0;
  std::optional<IntegerTextError> error;  // none when the text read
};

namespace integer_text_detail {

// The value of `c` as a digit of `base` (2 to 36; letters of either case
// stand for 10 and up), or -1.
constexpr int digit_value(char c, unsigned base) noexcept {
  int d = -1;
  if (is_ascii_digit(c)) {
    d = c - '0';
  } else if (is_ascii_alpha(c)) {
    d = ascii_lower(c) - 'a' + 10;
  }
  return d < static_cast<int>(base) ? d : -1;
}

}  // namespace integer_text_detail

// An integer text read as a sign and a magnitude.
template <class U>
struct IntegerMagnitude {
  U magnitude{};
  bool negative = false;
  std::optional<IntegerTextError> error;  // none when the text read
};

// The scanner under every integer grammar. It reads an optional "+" (or,
// when `allow_minus`, "-"), then one or more digits of `base`, and nothing
// else; the magnitude may be at most `max_positive`, or `max_negative` after
// a "-". `U` is an unsigned type that holds both limits (unsigned __int128
// included). Left to right, the first failure met is the one reported: an
// empty text is Empty; a lone sign, or a byte that is not a digit of `base`,
// is InvalidDigit; a magnitude beyond its limit is PosOverflow, or
// NegOverflow after a "-".
template <class U>
constexpr IntegerMagnitude<U> scan_integer_magnitude(std::string_view s, bool allow_minus,
                                                     U max_positive, U max_negative,
                                                     unsigned base) noexcept {
  if (s.empty()) return {U{}, false, IntegerTextError::Empty};
  if (s.size() == 1 && (s[0] == '+' || s[0] == '-')) {
    return {U{}, false, IntegerTextError::InvalidDigit};
  }
  bool negative = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-' && allow_minus) {
    negative = true;
    s.remove_prefix(1);
  }
  const U limit = negative ? max_negative : max_positive;
  U v{};
  for (const char c : s) {
    const int d = integer_text_detail::digit_value(c, base);
    if (d < 0) return {U{}, negative, IntegerTextError::InvalidDigit};
    if (__builtin_mul_overflow(v, static_cast<U>(base), &v) ||
        __builtin_add_overflow(v, static_cast<U>(d), &v) || v > limit) {
      return {U{}, negative,
              negative ? IntegerTextError::NegOverflow : IntegerTextError::PosOverflow};
    }
  }
  return {v, negative, std::nullopt};
}

// The integer grammar for a value of T: an optional "+" (or, when T is
// signed, "-"), then one or more digits of `base`, nothing else, and a value
// within T's range; failures as scan_integer_magnitude reports them.
template <std::integral T>
constexpr IntegerParse<T> scan_integer_text(std::string_view s, unsigned base = 10) noexcept {
  static_assert(sizeof(T) <= sizeof(std::uint64_t));
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  // The negative range is one larger.
  const std::uint64_t max_negative = std::is_signed_v<T> ? max + 1 : 0;
  const IntegerMagnitude<std::uint64_t> r =
      scan_integer_magnitude<std::uint64_t>(s, std::is_signed_v<T>, max, max_negative, base);
  if (r.error) return {0, r.error};
  // Modular conversion: 0 - 2^31 becomes INT32_MIN.
  const std::uint64_t bits = r.negative ? std::uint64_t{0} - r.magnitude : r.magnitude;
  return {static_cast<T>(bits), std::nullopt};
}

// The signed decimal grammar without a range: an optional "+" or "-", then
// one or more ASCII digits, nothing else.
constexpr bool is_signed_decimal_text(std::string_view text) noexcept {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return is_ascii_digits(text);
}

namespace integer_text_detail {

template <std::integral T>
constexpr std::optional<T> decimal(std::string_view text) noexcept {
  const IntegerParse<T> r = scan_integer_text<T>(text, 10);
  if (r.error) return std::nullopt;
  return r.value;
}

}  // namespace integer_text_detail

// An optional "+", then one or more ASCII digits; at most 4294967295.
constexpr std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) noexcept {
  return integer_text_detail::decimal<std::uint32_t>(text);
}
// An optional "+", then one or more ASCII digits; at most 2^64 - 1.
constexpr std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) noexcept {
  return integer_text_detail::decimal<std::uint64_t>(text);
}
// An optional "+" or "-", then one or more ASCII digits; a signed 32-bit
// value.
constexpr std::optional<std::int32_t> parse_decimal_i32(std::string_view text) noexcept {
  return integer_text_detail::decimal<std::int32_t>(text);
}
// An optional "+" or "-", then one or more ASCII digits; a signed 64-bit
// value.
constexpr std::optional<std::int64_t> parse_decimal_i64(std::string_view text) noexcept {
  return integer_text_detail::decimal<std::int64_t>(text);
}

}  // namespace orvel
