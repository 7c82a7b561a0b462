/*
 * Checks the integer, float, route-type and coded-enumeration parsers together with the field
 * readers built on them. The low-level parsers return an error kind. The readers take a
 * FieldCursor over a row, move its position on by one per read, and return an error whose text
 * either carries a "field N:" prefix or the raw input. String ids come from an intern hook, which
 * tests install with ScopedInternHook or clear with clear_model_hooks. Each test is table-driven
 * or walks one row field by field, so the order of reads on a cursor matters.
 */
#include "model/field_readers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/intern_hook.hpp"
#include "model/string_pool.hpp"

namespace {

using namespace orvel;

// Reads the last of `fields` (so that its index is fields.size() - 1) with
// `reader` and returns the error text, or "" on success.
template <class Reader>
std::string error_of(Reader reader, std::vector<std::string_view> fields) {
  // The cursor starts on the last field, so the index in the error text is fields.size() - 1; with
  // four fields it is 3.
  FieldCursor c{fields, fields.size() - 1};
  auto r = reader(c);
  return r.ok() ? std::string() : r.error().text();
}

// The cases define the grammar. It allows an optional '+' and decimal digits with leading zeros,
// or a lowercase "0x" prefix, then an optional '+', then hex digits in either case. A '-', blanks,
// "0X", a point, an exponent and an underscore are all invalid digits. "" and a bare "0x" are
// Empty, while a lone sign is InvalidDigit. Values above 4294967295 are PosOverflow in both bases.
TEST(ParseIntU32, GrammarAndErrorKinds) {
  struct Case {
    const char* in;
    bool ok;
    std::uint32_t value;
    ParseIntErrorKind error;
  };
  using K = ParseIntErrorKind;
  const Case cases[] = {
      {"42", true, 42, {}},          {"+42", true, 42, {}},       {"0042", true, 42, {}},
      {"0x2A", true, 42, {}},        {"0x2a", true, 42, {}},      {"0x+1f", true, 31, {}},
      {"4294967295", true, 4294967295u, {}},
      {"0xFFFFFFFF", true, 0xFFFFFFFFu, {}},
      {"", false, 0, K::Empty},      {"0x", false, 0, K::Empty},  {"+", false, 0, K::InvalidDigit},
      {"-", false, 0, K::InvalidDigit},
      {"-1", false, 0, K::InvalidDigit},
      {"-0", false, 0, K::InvalidDigit},
      {"0X2A", false, 0, K::InvalidDigit},
      {" 42", false, 0, K::InvalidDigit},
      {"42 ", false, 0, K::InvalidDigit},
      {"4.0", false, 0, K::InvalidDigit},
      {"1e3", false, 0, K::InvalidDigit},
      {"1_000", false, 0, K::InvalidDigit},
      {"0x-1", false, 0, K::InvalidDigit},
      {"0x+", false, 0, K::InvalidDigit},
      {"++1", false, 0, K::InvalidDigit},
      {"4294967296", false, 0, K::PosOverflow},
      {"0x100000000", false, 0, K::PosOverflow},
      // First failure met from the left wins.
      {"99999999999x", false, 0, K::PosOverflow},
      {"9x9999999999", false, 0, K::InvalidDigit},
  };
  for (const auto& c : cases) {
    auto r = parse_int_u32(c.in);
    // ASSERT stops at the first ok/error mismatch, so the branch below never reads the value of an
    // error result or the error of a success.
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(*r, c.value) << c.in;
    } else {
      EXPECT_EQ(r.error(), c.error) << c.in;
    }
  }
}

// For the signed parser a decimal sign goes before the digits, but a hex sign goes after "0x":
// "0x-1A" is -26, and "-0x5" is rejected. The range is -2147483648 to 2147483647 in both bases, so
// "0x80000000" overflows instead of wrapping to a negative value.
TEST(ParseIntI32, SignedDecimalAndHex) {
  struct Case {
    const char* in;
    bool ok;
    std::int32_t value;
    ParseIntErrorKind error;
  };
  using K = ParseIntErrorKind;
  const Case cases[] = {
      {"-5", true, -5, {}},
      {"+5", true, 5, {}},
      {"0x-1A", true, -26, {}},
      {"-2147483648", true, std::numeric_limits<std::int32_t>::min(), {}},
      {"2147483647", true, 2147483647, {}},
      {"0x7fffffff", true, 2147483647, {}},
      {"0x-80000000", true, std::numeric_limits<std::int32_t>::min(), {}},
      {"2147483648", false, 0, K::PosOverflow},
      {"-2147483649", false, 0, K::NegOverflow},
      {"0x80000000", false, 0, K::PosOverflow},
      {"-", false, 0, K::InvalidDigit},
      {"--5", false, 0, K::InvalidDigit},
      {"-0x5", false, 0, K::InvalidDigit},
      {"", false, 0, K::Empty},
  };
  for (const auto& c : cases) {
    auto r = parse_int_i32(c.in);
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(*r, c.value) << c.in;
    } else {
      EXPECT_EQ(r.error(), c.error) << c.in;
    }
  }
}

// Accepted forms are an optional sign, digits with the point on either side or absent, and an
// optional exponent. inf, infinity and nan are accepted in any case. Magnitudes too large give
// ±inf ("1e400"), and ones too small give zero ("0.000000001e-400"). Leading zeros are fine.
TEST(ParseFloatF64, AcceptedForms) {
  struct Case {
    const char* in;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"1", 1.0},          {"-1.5", -1.5},    {"+2.5", 2.5},       {".5", 0.5},
      {"5.", 5.0},         {"1e-3", 1e-3},    {"1E+3", 1000.0},    {"-.5e1", -5.0},
      {"inf", inf},        {"-Infinity", -inf}, {"+INF", inf},     {"1e400", inf},
      {"-1e400", -inf},    {"123456789e305", inf},
      {"0.000000001e-400", 0.0},
      {"4.9e-324", std::numeric_limits<double>::denorm_min()},
      {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
      {"0e999999999999", 0.0},
      {"00012.50", 12.5},
  };
  for (const auto& c : cases) {
    auto r = parse_float_f64(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(*r, c.value) << c.in;
  }
  // Underflow keeps the sign.
  auto neg_zero = parse_float_f64("-1e-400");
  ASSERT_TRUE(neg_zero.ok());
  // -0.0 == 0.0 holds, so the sign of the underflowed result needs the separate signbit check.
  EXPECT_EQ(*neg_zero, 0.0);
  EXPECT_TRUE(std::signbit(*neg_zero));
  for (const char* nan : {"nan", "NaN", "-nan", "+NAN"}) {
    auto r = parse_float_f64(nan);
    ASSERT_TRUE(r.ok()) << nan;
    EXPECT_TRUE(std::isnan(*r));
  }
}

TEST(ParseFloatF64, RejectedForms) {
  // Only the empty string gives Empty; every other rejected form below gives Invalid.
  EXPECT_EQ(parse_float_f64("").error(), ParseFloatErrorKind::Empty);
  // Rejected forms include a decimal comma, surrounding blanks, a bare point or exponent, hex
  // floats, NaN payloads, partial or overlong words, separators, doubled signs, a fractional
  // exponent and a leading no-break space written as two bytes.
  for (const char* bad : {"1,5", " 1.5", "1.5 ", ".", "1e", "1e+", "e5", "+", "-", "0x1p3",
                          "nan(1)", "infinit", "infinityy", "1.2.3", "1_0", "--1", "+-1",
                          "1e5.0", "\xC2\xA0" "1"}) {
    auto r = parse_float_f64(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), ParseFloatErrorKind::Invalid) << bad;
  }
}

// Output uses the shortest round-trip digits and never an exponent. 1e23 is a 1 and 23 zeros. The
// largest double is its 17 significant digits followed by 292 zeros, 309 digits in all. The
// smallest subnormal is "0." with 323 zeros and then 5.
TEST(FormatF64Positional, ShortestDigitsWithoutExponent) {
  EXPECT_EQ(fmt_f64_positional(1e23), "100000000000000000000000");
  EXPECT_EQ(fmt_f64_positional(3.0), "3");
  EXPECT_EQ(fmt_f64_positional(0.1), "0.1");
  EXPECT_EQ(fmt_f64_positional(1e-7), "0.0000001");
  EXPECT_EQ(fmt_f64_positional(-1.25), "-1.25");
  EXPECT_EQ(fmt_f64_positional(123.456), "123.456");
  EXPECT_EQ(fmt_f64_positional(1.7976931348623157e308),
            "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(fmt_f64_positional(5e-324), "0." + std::string(323, '0') + "5");
}

// An integer text without blanks keeps its low 32 bits as a signed value: "4294967299" is 2^32 + 3
// and reads as Bus 3, while u64 max reads as -1. That value then maps to a kind. Codes 0 to 7, 11
// and 12 are named, and 100 to 1702 is Extended. Everything else is Other, with the code cut to
// its low 16 bits, so -1 becomes 0xFFFF.
TEST(ParseRouteType, Cascade) {
  struct Case {
    std::string in;
    RouteTypeKind kind;
    std::uint16_t code;
  };
  using K = RouteTypeKind;
  const Case ok[] = {
      {"3", K::Bus, 3},        {"+3", K::Bus, 3},         {"03", K::Bus, 3},
      {" 3", K::Bus, 3},       {"3\t", K::Bus, 3},        {"-0", K::Tram, 0},
      {"0", K::Tram, 0},       {"7", K::Funicular, 7},    {"11", K::Trolleybus, 11},
      {"12", K::Monorail, 12}, {"100", K::Extended, 100}, {"1700", K::Extended, 1700},
      {"1702", K::Extended, 1702},
      {"8", K::Other, 8},      {"13", K::Other, 13},      {"99", K::Other, 99},
      {"1703", K::Other, 1703},
      {"-1", K::Other, 0xFFFF},
      {"4294967299", K::Bus, 3},                      // 2^32 + 3
      {"18446744073709551615", K::Other, 0xFFFF},     // u64 max: low 32 bits are -1
      {"-9223372036854775808", K::Tram, 0},
      {" +3 ", K::Bus, 3},
  };
  for (const auto& c : ok) {
    auto r = parse_route_type(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error();
    EXPECT_EQ(r->kind, c.kind) << c.in;
    EXPECT_EQ(r->code, c.code) << c.in;
  }
  const std::string suffix = ", expected a GTFS route_type numeric value";
  // The error text depends on what the input looks like. Booleans and floats get "invalid type"
  // with the value shown; a whole float gains ".0", so "1e2" shows as "100.0". Integers beyond 64
  // bits but within 128 are named u128 or i128. Past 128 bits the float form appears, rounded to
  // 17 significant digits. Blank-only text, including a no-break space, is "empty route_type".
  // Hex, words and "3 3" are invalid digits.
  const std::pair<std::string, std::string> bad[] = {
      {"true", "invalid type: boolean `true`" + suffix},
      {"false", "invalid type: boolean `false`" + suffix},
      {"TRUE", "invalid digit found in string"},
      {"0x3", "invalid digit found in string"},
      {"bus", "invalid digit found in string"},
      {"", "empty route_type"},
      {"   ", "empty route_type"},
      {"\xC2\xA0", "empty route_type"},
      {"3.0", "invalid type: floating point `3.0`" + suffix},
      {"1e2", "invalid type: floating point `100.0`" + suffix},
      {"1e23", "invalid type: floating point `100000000000000000000000.0`" + suffix},
      {"-0.5", "invalid type: floating point `-0.5`" + suffix},
      {"inf", "invalid type: floating point `inf`" + suffix},
      {"-infinity", "invalid type: floating point `-inf`" + suffix},
      {"NaN", "invalid type: floating point `NaN`" + suffix},
      {"-nan", "invalid type: floating point `NaN`" + suffix},
      {"18446744073709551616", "invalid type: integer `18446744073709551616` as u128" + suffix},
      {"+0018446744073709551616",
       "invalid type: integer `18446744073709551616` as u128" + suffix},
      {"340282366920938463463374607431768211455",
       "invalid type: integer `340282366920938463463374607431768211455` as u128" + suffix},
      {"-9223372036854775809", "invalid type: integer `-9223372036854775809` as i128" + suffix},
      {"-170141183460469231731687303715884105728",
       "invalid type: integer `-170141183460469231731687303715884105728` as i128" + suffix},
      // Beyond 128 bits: the float form.
      {"340282366920938463463374607431768211456",
       "invalid type: floating point `340282366920938500000000000000000000000.0`" + suffix},
      {"-170141183460469231731687303715884105729",
       "invalid type: floating point `-170141183460469230000000000000000000000.0`" + suffix},
      {"2147483648 ", "number too large to fit in target type"},
      {" -2147483649", "number too small to fit in target type"},
      {"3 3", "invalid digit found in string"},
  };
  for (const auto& [in, message] : bad) {
    auto r = parse_route_type(in);
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_EQ(r.error(), message) << in;
  }
}

// Only an exact one-character code maps to a named value. Anything else, including "01", blanks
// around a digit, "true", "" and "1.0", is Other.
TEST(CodedEnumerations, OneCharacterCodesElseOther) {
  EXPECT_EQ(decode_code<BinaryFlag>("0"), BinaryFlag::Zero);
  EXPECT_EQ(decode_code<BinaryFlag>("1"), BinaryFlag::One);
  for (const char* other : {"2", "01", "true", "yes", " 1", "1 ", "", "1.0"}) {
    EXPECT_EQ(decode_code<BinaryFlag>(other), BinaryFlag::Other) << other;
  }
  EXPECT_EQ(decode_code<PathwayMode>("1"), PathwayMode::Walkway);
  // The numeric value of an enumerator is not always its code: PathwayMode code "7" has value 6,
  // and code "0" is Other. These value checks pin each enumeration's layout, so reordering one
  // breaks them.
  EXPECT_EQ(static_cast<int>(decode_code<PathwayMode>("7")), 6);
  EXPECT_EQ(decode_code<PathwayMode>("0"), PathwayMode::Other);
  EXPECT_EQ(decode_code<PathwayMode>("8"), PathwayMode::Other);
  EXPECT_EQ(decode_code<ExceptionType>("1"), ExceptionType::Added);
  EXPECT_EQ(decode_code<ExceptionType>("2"), ExceptionType::Removed);
  EXPECT_EQ(decode_code<ExceptionType>("3"), ExceptionType::Other);
  EXPECT_EQ(decode_code<ExceptionType>("0"), ExceptionType::Other);
  EXPECT_EQ(static_cast<int>(decode_code<Availability>("2")), 2);
  EXPECT_EQ(static_cast<int>(decode_code<Availability>("3")), 3);
  EXPECT_EQ(static_cast<int>(decode_code<LocationType>("4")), 4);
  EXPECT_EQ(static_cast<int>(decode_code<LocationType>("5")), 5);
  EXPECT_EQ(static_cast<int>(decode_code<TransferType>("5")), 5);
  EXPECT_EQ(static_cast<int>(decode_code<TransferType>("6")), 6);
  EXPECT_EQ(static_cast<int>(decode_code<PickupDropOffType>("3")), 3);
  EXPECT_EQ(static_cast<int>(decode_code<PickupDropOffType>("4")), 4);
  EXPECT_EQ(static_cast<int>(decode_code<DurationLimitType>("4")), 4);
  EXPECT_EQ(static_cast<int>(decode_code<BookingType>("3")), 3);
  EXPECT_EQ(static_cast<int>(decode_code<FareTransferType>("3")), 3);
  EXPECT_EQ(static_cast<int>(decode_code<FareMediaType>("4")), 4);
  EXPECT_EQ(static_cast<int>(decode_code<FareMediaType>("02")), 5);
  EXPECT_EQ(static_cast<int>(decode_code<FareTransfers>("5")), 3);

  // fmt_transfer_type names follow the values 0 to 6 in order, ending with Other.
  const char* names[] = {"Recommended", "Timed",           "MinTime", "NoTransfer",
                         "InSeat",      "InSeatNotAllowed", "Other"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(fmt_transfer_type(static_cast<TransferType>(i)), names[i]);
  }
}

TEST(FieldReaders, EmptyAbsentAndEndOfRow) {
  // With no intern hook installed, an id field that is read comes back as 0, as the blank case
  // below shows.
  clear_model_hooks();
  std::vector<std::string_view> row = {"", " "};
  // Optional readers: empty is absent, end of row is absent.
  {
    FieldCursor c{row, 0};
    // An exactly empty field and a position past the end both read as absent. Each read moves pos
    // on by one, including a read that fails, which is why the third read here is past the end.
    EXPECT_FALSE(read_field_opt_f64(c)->has_value());
    EXPECT_EQ(c.pos, 1u);
    // A single blank is not empty: rejected with its index.
    auto r = read_field_opt_f64(c);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "field 1: invalid float literal");
    EXPECT_FALSE(read_field_opt_f64(c)->has_value());  // past the end
  }
  {
    FieldCursor c{row, 0};
    EXPECT_FALSE(read_field_opt_string_id(c)->has_value());
    auto blank = read_field_opt_string_id(c);
    ASSERT_TRUE(blank->has_value());  // present with 0 (no hook, and blank anyway)
    EXPECT_EQ(**blank, 0u);
    EXPECT_FALSE(read_field_opt_string_id(c)->has_value());
  }
  {
    FieldCursor c{row, 0};
    // Text readers return the field as it stands, blanks included. Only the required form errors
    // once the row is used up.
    EXPECT_EQ(read_field_text(c)->view(), "");
    EXPECT_EQ(read_field_text(c)->view(), " ");
    EXPECT_EQ(read_field_text(c).error().text(), "expected field, but got end of row");
  }
  {
    FieldCursor c{row, 0};
    // A required code over "" and an optional code over " " both give Other rather than an error
    // or absence, because any text that is not an exact code decodes to Other.
    EXPECT_EQ(read_field_code<BookingType>(c).value(), BookingType::Other);
    EXPECT_EQ(read_field_opt_code<BookingType>(c).value(), BookingType::Other);
    EXPECT_EQ(read_field_code<BookingType>(c).error().text(),
              "expected field, but got end of row");
  }
  {
    // Position 2 equals the row size, so every optional reader returns absent and every required
    // reader reports the end of the row.
    FieldCursor c{row, 2};
    EXPECT_FALSE(read_field_opt_date(c)->has_value());
    EXPECT_FALSE(read_field_opt_route_type(c)->has_value());
    EXPECT_FALSE(read_field_opt_u32(c)->has_value());
    EXPECT_FALSE(read_field_opt_code<LocationType>(c)->has_value());
    EXPECT_FALSE(read_field_opt_text(c)->has_value());
    EXPECT_EQ(read_field_u32(c).error().text(), "expected field, but got end of row");
    EXPECT_EQ(read_field_route_type(c).error().text(), "expected field, but got end of row");
    EXPECT_EQ(read_field_string_id(c).error().text(), "expected field, but got end of row");
  }
}

TEST(FieldReaders, ErrorTextsCarryTheIndexOnlyForNumbers) {
  // Only the integer and float readers prefix "field N: ". Route type, date, time and color errors
  // quote the raw text without an index and keep its blanks. A well-formed but impossible date
  // such as 20240230 is a value error, not a format error.
  EXPECT_EQ(error_of(read_field_u32, {"a", "b", "c", ""}),
            "field 3: cannot parse integer from empty string");
  EXPECT_EQ(error_of(read_field_u32, {"x"}), "field 0: invalid digit found in string");
  EXPECT_EQ(error_of(read_field_opt_u32, {"a", "-1"}), "field 1: invalid digit found in string");
  EXPECT_EQ(error_of(read_field_opt_i32, {"a", "2147483648"}),
            "field 1: number too large to fit in target type");
  EXPECT_EQ(error_of(read_field_opt_i32, {"a", "-2147483649"}),
            "field 1: number too small to fit in target type");
  EXPECT_EQ(error_of(read_field_f64, {"a", ""}), "field 1: cannot parse float from empty string");
  EXPECT_EQ(error_of(read_field_f64, {"abc"}), "field 0: invalid float literal");
  EXPECT_EQ(error_of(read_field_route_type, {"a", "bus"}), "invalid digit found in string");
  EXPECT_EQ(error_of(read_field_route_type, {"a", ""}), "empty route_type");
  EXPECT_EQ(error_of(read_field_opt_route_type, {"a", " "}), "empty route_type");
  EXPECT_EQ(error_of(read_field_date, {"a", ""}), "invalid date format: ");
  EXPECT_EQ(error_of(read_field_opt_date, {"a", " 2024-01-01 "}),
            "invalid date format:  2024-01-01 ");
  EXPECT_EQ(error_of(read_field_opt_date, {"20240230"}), "invalid date value: 20240230");
  EXPECT_EQ(error_of(read_field_time, {"8:00"}), "invalid time format: 8:00");
  EXPECT_EQ(error_of(read_field_opt_time, {" "}), "invalid time format:  ");
  EXPECT_EQ(error_of(read_field_opt_color, {"#FFFFFF"}), "invalid color format: #FFFFFF");
}

TEST(FieldReaders, OnlyAnExactlyEmptyOptionalIdSkipsTheHook) {
  std::vector<std::string> calls;
  // The hook records every text it is asked about and answers 42, so the test can see exactly
  // which reads reach it.
  ScopedInternHook hook(make_intern_hook([&](std::string_view t) -> StringId {
    calls.emplace_back(t);
    return 42;
  }));
  std::vector<std::string_view> row = {"", " ", "", "x"};
  FieldCursor c{row, 0};
  EXPECT_FALSE(read_field_opt_string_id(c)->has_value());
  EXPECT_EQ(read_field_opt_string_id(c).value(), std::optional<StringId>(42));
  EXPECT_EQ(read_field_string_id(c).value(), 42u);  // the required form asks the hook
  EXPECT_EQ(read_field_opt_string_id(c).value(), std::optional<StringId>(42));
  EXPECT_FALSE(read_field_opt_string_id(c)->has_value());  // past the end
  // The hook is called for the optional " ", the required "" and the optional "x". An exactly
  // empty optional id and a read past the end never reach it.
  EXPECT_EQ(calls, (std::vector<std::string>{" ", "", "x"}));
}

TEST(FieldReaders, TextsAndIdsAsHandedIn) {
  auto pool = new_string_pool();
  // Ids go through the pool, so they can be resolved back to text and the pool's size shows what
  // was stored.
  ScopedInternHook hook(make_pool_intern_hook(pool));
  std::vector<std::string_view> row = {" keep blanks ", " Europe/Paris ", std::string_view()};
  FieldCursor c{row, 0};
  EXPECT_EQ(read_field_opt_text(c).value()->view(), " keep blanks ");
  const StringId id = read_field_string_id(c).value();
  // The id read from " Europe/Paris " resolves to the trimmed text, while the text reader above
  // kept its blanks.
  EXPECT_EQ(string_pool_resolve(*pool, id), "Europe/Paris");
  EXPECT_EQ(read_field_string_id(c).value(), 0u);  // empty required id
  // The empty required id came back as 0, and after both id reads the pool's size is 1.
  EXPECT_EQ(pool->size(), 1u);
  // An empty view without storage (null data) reads as the empty text.
  FieldCursor null_view{row, 2};
  // A default string_view has null data and reads as the empty text instead of being rejected.
  EXPECT_EQ(read_field_text(null_view).value().view(), "");
}

}  // namespace
