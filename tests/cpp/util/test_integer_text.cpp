// Integer grammars: one scanner, the first failure met left to right, and
// the named decimal grammars that differ only in sign and range.
#include "util/integer_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace orvel {
namespace {

using E = IntegerTextError;

// The accepted form is one optional sign followed by one or more digits, with leading zeros
// allowed and no whitespace, separators or base prefix; empty text is Empty but a lone sign is
// InvalidDigit, and the first problem met scanning left to right decides the error.
TEST(IntegerText, Signed32ValuesAndFailures) {
  const struct {
    std::string_view text;
    std::int32_t value;
    std::optional<E> error;
  } cases[] = {
      {"0", 0, std::nullopt},
      {"+7", 7, std::nullopt},
      {"-7", -7, std::nullopt},
      {"007", 7, std::nullopt},
      {"2147483647", 2147483647, std::nullopt},
      {"-2147483648", std::numeric_limits<std::int32_t>::min(), std::nullopt},
      {"", 0, E::Empty},
      {"+", 0, E::InvalidDigit},
      {"-", 0, E::InvalidDigit},
      {"+-1", 0, E::InvalidDigit},
      {" 1", 0, E::InvalidDigit},
      {"1 ", 0, E::InvalidDigit},
      {"1_000", 0, E::InvalidDigit},
      {"0x10", 0, E::InvalidDigit},
      {"2147483648", 0, E::PosOverflow},
      {"-2147483649", 0, E::NegOverflow},
      // Left to right: the overflow comes before the bad byte after it, the
      // bad byte before an overflow after it.
      {"99999999999x", 0, E::PosOverflow},
      {"-99999999999x", 0, E::NegOverflow},
      {"9x99999999999", 0, E::InvalidDigit},
      // Far beyond 64 bits: still an overflow, never a wrapped value.
      {"99999999999999999999999999", 0, E::PosOverflow},
  };
  // The value is compared only when no error is expected, since these cases fix no value for
  // failed scans.
  for (const auto& c : cases) {
    const IntegerParse<std::int32_t> r = scan_integer_text<std::int32_t>(c.text);
    EXPECT_EQ(r.error, c.error) << c.text;
    if (!c.error) {
      EXPECT_EQ(r.value, c.value) << c.text;
    }
  }
}

// For an unsigned type even "-0" is an invalid digit, while a leading '+' is accepted; 4294967296
// is 2^32, one past the uint32 maximum.
TEST(IntegerText, UnsignedTakesNoMinus) {
  EXPECT_EQ(scan_integer_text<std::uint32_t>("-0").error, E::InvalidDigit);
  EXPECT_EQ(scan_integer_text<std::uint32_t>("-").error, E::InvalidDigit);
  EXPECT_EQ(scan_integer_text<std::uint32_t>("4294967296").error, E::PosOverflow);
  EXPECT_EQ(scan_integer_text<std::uint32_t>("+4294967295").value, 4294967295u);
}

// The base decides which digits are accepted, letters in either case: "ffFF" in base 16 is 65535,
// "z" in base 36 is 35, and '2' is invalid in base 2. "-80000000" in base 16 has magnitude 2^31,
// which fits int32 only as a negative, giving INT32_MIN.
TEST(IntegerText, OtherBases) {
  EXPECT_EQ(scan_integer_text<std::uint32_t>("ffFF", 16).value, 0xFFFFu);
  EXPECT_EQ(scan_integer_text<std::uint32_t>("fg", 16).error, E::InvalidDigit);
  EXPECT_EQ(scan_integer_text<std::uint32_t>("100000000", 16).error, E::PosOverflow);
  EXPECT_EQ(scan_integer_text<std::int32_t>("-80000000", 16).value,
            std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(scan_integer_text<std::uint32_t>("z", 36).value, 35u);
  EXPECT_EQ(scan_integer_text<std::uint32_t>("2", 2).error, E::InvalidDigit);
}

// scan_integer_magnitude reports the sign and an unsigned magnitude separately. Given ~U{0} twice
// and base 10, "-18446744073709551616" reads as negative with magnitude 2^64, beyond any 64-bit
// type, while 2^128 is one past the 128-bit maximum and overflows.
TEST(IntegerText, WideMagnitudes) {
  using U = unsigned __int128;
  const U max = ~U{0};
  const auto r = scan_integer_magnitude<U>("-18446744073709551616", true, max, max, 10);
  ASSERT_FALSE(r.error);
  EXPECT_TRUE(r.negative);
  EXPECT_TRUE(r.magnitude == (U{1} << 64));
  const auto big = scan_integer_magnitude<U>("340282366920938463463374607431768211456", true,
                                             max, max, 10);  // 2^128
  EXPECT_EQ(big.error, E::PosOverflow);
}

// Each named parser accepts exactly its type's range and returns nullopt one past either end; the
// loop rejects empty text, a bare sign, whitespace, a hex prefix, an exponent, a fraction and a
// non-ASCII digit.
TEST(DecimalGrammars, SignAndRange) {
  EXPECT_EQ(parse_decimal_u32("+4294967295"), 4294967295u);
  EXPECT_EQ(parse_decimal_u32("4294967296"), std::nullopt);
  EXPECT_EQ(parse_decimal_u32("-1"), std::nullopt);
  EXPECT_EQ(parse_decimal_u64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse_decimal_u64("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_decimal_i32("-2147483648"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(parse_decimal_i32("2147483648"), std::nullopt);
  EXPECT_EQ(parse_decimal_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse_decimal_i64("9223372036854775808"), std::nullopt);
  for (const std::string_view bad : {"", "+", " 1", "0x1", "1e3", "1.0", "\xD9\xA1"}) {
    EXPECT_EQ(parse_decimal_u32(bad), std::nullopt) << bad;
    EXPECT_EQ(parse_decimal_i64(bad), std::nullopt) << bad;
  }
}

// is_signed_decimal_text checks only the shape, an optional single sign then one or more ASCII
// digits, with no bound on value or length.
TEST(SignedDecimalText, SyntaxWithoutARange) {
  const std::pair<std::string_view, bool> cases[] = {
      {"12", true},      {"-12", true},  {"+007", true},  {"0", true},
      {"123456789012345678901234567890", true},  // no length limit
      {"", false},       {"+", false},   {"-", false},    {"1.0", false},
      {"1e3", false},    {" 12", false}, {"12 ", false},  {"+-1", false},
      {"--1", false},    {"0x1A", false},
      {"\xD9\xA1\xD9\xA2", false},  // ARABIC-INDIC DIGITs one and two
      {"\xEF\xBC\x91", false},      // FULLWIDTH DIGIT ONE
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(is_signed_decimal_text(text), expected) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace orvel
