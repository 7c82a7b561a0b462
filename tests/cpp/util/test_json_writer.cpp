/*
 * Checks the writing side of the JSON layer. json_float_text lays a double out in the shortest
 * digits that read back, choosing positional or exponent form by where the decimal point falls.
 * append_json_string escapes strings, and json_to_text writes JsonValue trees in compact or pretty
 * form. The streaming JsonWriter, drained or not, must give the same text as the value writer, and
 * float text is fed back through parse_json to check the round trip.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "util/json.hpp"

namespace orvel {
namespace {

struct FloatCase {
  double value;
  const char* text;
};

// The layout follows from the shortest digits and the point's position. 1234567890123456.0 has
// point 16 and stays positional, while 1e16 is digits "1" with point 17 and becomes "1e16".
// Integral values gain ".0" so they stay floats. 9007199254740993.0 is not a double; the literal
// becomes 2^53, written ending in 992.
TEST(JsonWriterFloat, ShortestDigitsLaidOutAcrossTheBoundaries) {
  const FloatCase cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {7.0, "7.0"},
      {2.0, "2.0"},
      {100.0, "100.0"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {0.125, "0.125"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
      // point = 16 still written positionally, 17 switches to an exponent
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e16"},
      {1.2345e20, "1.2345e20"},
      {12345678901234567.0, "1.2345678901234568e16"},
      {1.5e300, "1.5e300"},
      // -5 < point <= 0 written as 0.000ddd
      {0.001, "0.001"},
      {0.0001, "0.0001"},
      {1e-5, "0.00001"},
      {1.23e-5, "0.0000123"},
      {1e-6, "1e-6"},
      {1e-7, "1e-7"},
      {1.5e-9, "1.5e-9"},
      {-2.5e-10, "-2.5e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {9007199254740993.0, "9007199254740992.0"},
      {45.123456789, "45.123456789"},
      {-122.4194, "-122.4194"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_float_text(c.value), c.text) << "value " << c.value;
  }
}

// Every finite double, written and read back, is the same double and still a
// float (the text always carries a "." or an exponent). Random bit patterns
// reach every exponent; short decimals reach the positional layouts.
TEST(JsonWriterFloat, TextReadsBackAsTheSameFloat) {
  // A fixed seed makes a failing value reproduce on every run.
  std::mt19937_64 rng(20261212);
  auto check = [](double d) {
    const std::string text = json_float_text(d);
    const auto back = parse_json(text);
    ASSERT_TRUE(back.ok()) << text;
    ASSERT_TRUE(back.value().is_float()) << text;
    const double read = *back.value().if_float();
    EXPECT_EQ(read, d) << text;
    // The sign bits are compared because -0.0 == 0.0, so a lost minus would otherwise pass.
    EXPECT_EQ(std::signbit(read), std::signbit(d)) << text;
  };
  for (int i = 0; i < 20000; ++i) {
    // Copying random bits into a double reaches subnormals and every exponent. NaN and infinities
    // are skipped because they are written as null.
    const std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) check(d);
    // An integer below 1e8 is divided by 10^k for k from -10 to 19. For example, rng() % 30 == 12
    // gives k = 2, so 12345678 becomes 123456.78.
    const double decimal = static_cast<double>(rng() % 100000000) /
                           std::pow(10.0, static_cast<int>(rng() % 30) - 10);
    check(rng() % 2 == 0 ? decimal : -decimal);
  }
}

// JSON has no literal for NaN or infinity, so each is written as null.
TEST(JsonWriterFloat, NonFiniteIsNull) {
  EXPECT_EQ(json_float_text(std::nan("")), "null");
  EXPECT_EQ(json_float_text(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(json_float_text(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonWriterString, EscapesOnlyWhatJsonNeeds) {
  struct Case {
    std::string in;
    const char* out;
  };
  // The length-4 string constructor keeps the leading NUL, where a C string would end.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x0b\x1f", 4), "\"\\u0000\\u0001\\u000b\\u001f\""},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// The stored kind decides the text, not the number: 7 and 7.0 differ. Both 64-bit extremes are
// written in full.
TEST(JsonWriterValue, NumberKindDecidesTheText) {
  EXPECT_EQ(json_to_text(JsonValue(7), JsonLayout::Compact), "7");
  EXPECT_EQ(json_to_text(JsonValue(7.0), JsonLayout::Compact), "7.0");
  EXPECT_EQ(json_to_text(JsonValue(-7), JsonLayout::Compact), "-7");
  EXPECT_EQ(json_to_text(JsonValue(std::numeric_limits<std::uint64_t>::max()), JsonLayout::Compact),
            "18446744073709551615");
  EXPECT_EQ(json_to_text(JsonValue(std::numeric_limits<std::int64_t>::min()), JsonLayout::Compact),
            "-9223372036854775808");
}

// Keys go in out of order (z, m, B) and the output lists them B, m, z, so both layout tests show
// the sorting. The empty containers show that {} and [] stay on one line even in pretty form.
JsonValue sample_document() {
  JsonObject inner;
  inner.emplace("b", JsonValue(JsonArray{}));
  inner.emplace("a", JsonValue(JsonObject{}));
  JsonObject top;
  top.emplace("z", JsonValue(JsonArray{JsonValue(1), JsonValue(nullptr), JsonValue(true)}));
  top.emplace("m", JsonValue(std::move(inner)));
  top.emplace("B", JsonValue("x"));
  return JsonValue(std::move(top));
}

TEST(JsonWriterLayout, PrettyUsesTwoSpacesAndSortedKeys) {
  EXPECT_EQ(json_to_text(sample_document(), JsonLayout::Pretty),
            "{\n"
            "  \"B\": \"x\",\n"
            "  \"m\": {\n"
            "    \"a\": {},\n"
            "    \"b\": []\n"
            "  },\n"
            "  \"z\": [\n"
            "    1,\n"
            "    null,\n"
            "    true\n"
            "  ]\n"
            "}");
}

TEST(JsonWriterLayout, CompactHasNoWhitespace) {
  EXPECT_EQ(json_to_text(sample_document(), JsonLayout::Compact),
            "{\"B\":\"x\",\"m\":{\"a\":{},\"b\":[]},\"z\":[1,null,true]}");
  EXPECT_EQ(json_to_text(JsonValue(JsonArray{JsonValue(JsonArray{JsonValue(1.5), JsonValue(2)})}),
                         JsonLayout::Compact),
            "[[1.5,2]]");
}

// append_json_value at start level 1 indents as if nested one level, which is where the writer's
// value() call sits inside the object.
TEST(JsonWriterLayout, StreamingWriterMatchesTheValueWriterAtAStartLevel) {
  std::string out;
  JsonWriter w(out, JsonLayout::Pretty);
  w.begin_object();
  w.key("notices");
  w.begin_array();
  w.end_array();
  w.key("sample");
  w.value(sample_document());
  w.end_object();
  std::string expected = "{\n  \"notices\": [],\n  \"sample\": ";
  append_json_value(expected, sample_document(), JsonLayout::Pretty, 1);
  expected += "\n}";
  EXPECT_EQ(out, expected);
}

// A writer whose text is taken away between values writes the same document
// piece by piece: joined, the pieces are the text of an undrained writer.
TEST(JsonWriterLayout, DrainedTextJoinsToTheWholeDocument) {
  const auto write = [](JsonWriter& w) {
    w.begin_object();
    w.key("notices");
    w.begin_array();
    for (int i = 0; i < 5; ++i) w.string("some text");
    w.end_array();
    w.key("sample");
    w.value(sample_document());
    w.end_object();
  };
  std::string whole;
  JsonWriter plain(whole, JsonLayout::Pretty);
  write(plain);

  // The drain callback always receives at least threshold bytes and clears them. What is left in
  // out after the last drain is the document's tail, so joined + out must equal whole.
  for (const std::size_t threshold : {std::size_t{1}, std::size_t{8}, std::size_t{64}}) {
    SCOPED_TRACE(threshold);
    std::string joined;
    int drains = 0;
    auto drain = [&](std::string& text) {
      EXPECT_GE(text.size(), threshold);
      joined += text;
      text.clear();
      ++drains;
    };
    std::string out;
    JsonWriter w(out, JsonLayout::Pretty);
    w.drain_every(threshold, drain);
    write(w);
    EXPECT_EQ(joined + out, whole);
    // More than one drain shows the writer drained as it went, not just once at the end.
    EXPECT_GT(drains, 1);
  }
}

}  // namespace
}  // namespace orvel
