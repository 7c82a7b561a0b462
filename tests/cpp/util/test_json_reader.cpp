/*
 * Tests the JSON reader parse_json and the compact writer json_to_text. Number literals get the
 * Unsigned, Signed or Float kind from their form and range, the grammar is strict JSON, strings
 * must be valid UTF-8 with paired surrogate escapes, a repeated key keeps its later value, keys
 * iterate in byte order, and nesting stops at 128 levels. Errors carry text ending in "at line L
 * column C", with the column counted in bytes. parse_ok and parse_error record a failed
 * expectation and return an empty result, so one bad case does not stop a test. A seeded mutation
 * loop checks that whatever reads also survives a compact write and read-back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "util/json.hpp"

namespace orvel {
namespace {

// On failure the error text is added to the failed expectation and a default JsonValue is
// returned, so the caller can go on.
JsonValue parse_ok(std::string_view text) {
  auto result = parse_json(text);
  EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error().text());
  return result.ok() ? result.value() : JsonValue();
}

// Returns the reader's error text, or an empty string after recording a failure when the text
// unexpectedly parses.
std::string parse_error(std::string_view text) {
  auto result = parse_json(text);
  EXPECT_FALSE(result.ok()) << text;
  return result.ok() ? std::string() : result.error().text();
}

// Integers within uint64 with no minus sign are Unsigned and negative integers within int64 are
// Signed. A fraction, an exponent, an integer out of range, or "-0" makes the value Float, which
// keeps negative zero's sign, as checked below.
TEST(JsonReaderNumbers, KindsFollowTheLiteral) {
  struct Case {
    const char* text;
    JsonKind kind;
  };
  const Case cases[] = {
      {"0", JsonKind::Unsigned},
      {"7", JsonKind::Unsigned},
      {"18446744073709551615", JsonKind::Unsigned},
      {"18446744073709551616", JsonKind::Float},
      {"-1", JsonKind::Signed},
      {"-9223372036854775808", JsonKind::Signed},
      {"-9223372036854775809", JsonKind::Float},
      {"-0", JsonKind::Float},
      {"1.0", JsonKind::Float},
      {"1e2", JsonKind::Float},
      {"1E+2", JsonKind::Float},
      {"-0.0", JsonKind::Float},
      {"1e-400", JsonKind::Float},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ok(c.text).kind(), c.kind) << c.text;

  EXPECT_EQ(*parse_ok("18446744073709551615").if_unsigned(), 18446744073709551615ull);
  EXPECT_EQ(*parse_ok("-9223372036854775808").if_signed(), INT64_MIN);
  const double neg_zero = *parse_ok("-0").if_float();
  EXPECT_EQ(neg_zero, 0.0);
  EXPECT_TRUE(std::signbit(neg_zero));
  EXPECT_EQ(*parse_ok("18446744073709551616").if_float(), 18446744073709551616.0);
  EXPECT_EQ(*parse_ok("1.5e3").if_float(), 1500.0);
  EXPECT_EQ(*parse_ok("5e-324").if_float(), 5e-324);
}

// Values below the smallest double become zero with the literal's sign, while values above the
// largest double are errors reported at the number's first byte; in "[-1.8e308]" that is the '-'
// at column 2.
TEST(JsonReaderNumbers, UnderflowIsZeroAndOverflowIsAnError) {
  for (const char* text : {"1e-400", "0.0000e-999999999999999999999", "-1e-400", "0.00001e-330"}) {
    const JsonValue v = parse_ok(text);
    ASSERT_TRUE(v.is_float()) << text;
    EXPECT_EQ(*v.if_float(), 0.0) << text;
    EXPECT_EQ(std::signbit(*v.if_float()), text[0] == '-') << text;
  }
  EXPECT_EQ(parse_error("1e400"), "number out of range at line 1 column 1");
  EXPECT_EQ(parse_error("[-1.8e308]"), "number out of range at line 1 column 2");
  EXPECT_EQ(parse_error("123456789e999999999999999999"), "number out of range at line 1 column 1");
}

// Each text breaks strict JSON: a plus sign, leading zeros, a bare or dangling fraction or
// exponent, non-finite words, trailing commas, missing separators, unquoted keys, comments,
// cut-off literals, unclosed containers, bad escapes, single quotes, or extra values.
TEST(JsonReaderGrammar, RefusesNonStrictForms) {
  const char* bad[] = {
      "",        "   ",     "+1",      "01",      "-01",     ".5",     "1.",     "1.e3",
      "1e",      "1e+",     "-",       "NaN",     "Infinity", "-Infinity", "[1,]", "{\"a\":1,}",
      "[1 2]",   "{\"a\" 1}", "{a:1}",  "// c\n1", "/* c */1", "tru",   "nul",    "[",
      "{",       "\"abc",   "\"\\x\"", "'a'",     "1 2",     "{}x",    "[]]",    "\"\\u12\"",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(parse_json(text).ok()) << "accepted: " << text;
  }
}

TEST(JsonReaderGrammar, AcceptsWhitespaceAroundAndInside) {
  const JsonValue v = parse_ok(" \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : { } }\n\r\t ");
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.if_object()->size(), 2u);
  // Only JSON whitespace may follow the value.
  EXPECT_FALSE(parse_json("1\f").ok());
  // Form feed and the UTF-8 no-break space are not JSON whitespace, which is only space, tab, CR
  // and LF.
  EXPECT_FALSE(parse_json("1\xc2\xa0").ok());
}

TEST(JsonReaderStrings, EscapesAndUtf8) {
  EXPECT_EQ(*parse_ok(R"("a\"b\\c\/d\b\f\n\r\t")").if_string(), "a\"b\\c/d\b\f\n\r\t");
  EXPECT_EQ(*parse_ok(R"("\u00e9\u20AC")").if_string(), "\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(*parse_ok(R"("\ud83d\ude00")").if_string(), "\xf0\x9f\x98\x80");
  EXPECT_EQ(*parse_ok(R"("\u0000")").if_string(), std::string(1, '\0'));
  EXPECT_EQ(*parse_ok("\"\xf0\x9f\x98\x80 \xc3\xa9\"").if_string(), "\xf0\x9f\x98\x80 \xc3\xa9");

  const char* bad[] = {
      "\"\\ud83d\"",         // lone high surrogate
      "\"\\ude00\"",         // lone low surrogate
      "\"\\ud83d\\u0041\"",  // high surrogate followed by a non-surrogate
      "\"a\tb\"",            // raw control character
      "\"a\nb\"",
      "\"\xc3\"",            // truncated sequence
      "\"\xc0\xaf\"",        // overlong
      "\"\xed\xa0\x80\"",    // encoded surrogate
      "\"\xf4\x90\x80\x80\"",  // above U+10FFFF
      "\"\xff\"",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_json(text).ok()) << "accepted: " << text;
}

// There are five pairs but four keys, because "b" repeats and its later value 3 is kept. Byte
// order puts 'B' (0x42) before 'a', and é, whose first byte is 0xC3, last.
TEST(JsonReaderObjects, RepeatedKeyKeepsTheLaterValueAndKeysSortByByte) {
  const JsonValue v = parse_ok(R"({"b":1,"a":2,"b":3,"B":4,"\u00e9":5})");
  const JsonObject& o = *v.if_object();
  ASSERT_EQ(o.size(), 4u);
  EXPECT_EQ(*o.at("b").if_unsigned(), 3u);
  std::string order;
  for (const auto& [k, _] : o) order += k + ",";
  EXPECT_EQ(order, "B,a,b,\xc3\xa9,");
}

// Exactly 128 open arrays or objects are accepted. A 129th '[' fails with the error at its own
// column, 129.
TEST(JsonReaderDepth, AllowsExactly128OpenContainers) {
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json(ok).ok());
  std::string nested_objects;
  for (int i = 0; i < 128; ++i) nested_objects += "{\"a\":";
  nested_objects += '1';
  nested_objects.append(128, '}');
  EXPECT_TRUE(parse_json(nested_objects).ok());

  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(parse_error(deep), "nesting too deep at line 1 column 129");
  // Far deeper input must fail cleanly, not exhaust the stack.
  EXPECT_FALSE(parse_json(std::string(100000, '[')).ok());
}

TEST(JsonReaderPositions, ColumnCountsTheBytesOfTheLineRead) {
  EXPECT_EQ(parse_error("{\n  \"a\": 1,\n  \"b\": x\n}"), "expected value at line 3 column 8");
  EXPECT_EQ(parse_error("[1,\n2,\n]"), "trailing comma at line 3 column 1");
  EXPECT_EQ(parse_error("\"\xc3\xa9\xff\""), "invalid UTF-8 in string at line 1 column 4");
  EXPECT_EQ(parse_error("{} 1"), "trailing characters at line 1 column 4");
  // At the end of the input nothing more was read: the column is the length
  // of the last line, 0 when it is empty.
  EXPECT_EQ(parse_error(""), "unexpected end of input at line 1 column 0");
  EXPECT_EQ(parse_error("{\n"), "unexpected end of input at line 2 column 0");
  EXPECT_EQ(parse_error("[1,"), "unexpected end of input at line 1 column 3");
  // A broken literal is reported at the first byte that differs.
  EXPECT_EQ(parse_error("{\"a\":tru}"), "invalid literal at line 1 column 9");
  EXPECT_EQ(parse_error("[nul"), "invalid literal at line 1 column 4");
  // With line and column both 0, the text is the message alone, with no position.
  EXPECT_EQ((JsonReadError{"plain", 0, 0}.text()), "plain");
}

TEST(JsonReaderRoundTrip, CompactWriterOutputReadsBackEqual) {
  const char* text =
      R"({"a":[1,-2,1.5,-0.0,1e-7,1.2345e20,null,true,false],"b":{"c":"x\u0001\"y"},"d":18446744073709551615})";
  const JsonValue v = parse_ok(text);
  const std::string written = json_to_text(v, JsonLayout::Compact);
  EXPECT_EQ(parse_ok(written), v);
  EXPECT_EQ(written,
            R"({"a":[1,-2,1.5,-0.0,1e-7,1.2345e20,null,true,false],"b":{"c":"x\u0001\"y"},"d":18446744073709551615})");
}

// Mutated documents either read or fail with a positioned error; whatever
// reads must survive a compact write and read back equal.
TEST(JsonReaderRobustness, MutatedInputNeverBreaksTheReader) {
  const std::string seed =
      R"({"a":[1,-2,1.5e3,"x\u00e9\ud83d\ude00",{"b":null,"c":[true,false]}],"d":"\u00e9 z"})";
  // The alphabet mixes structural bytes, number and literal characters, a backslash, a control
  // byte, and UTF-8 lead bytes such as 0xED and 0xF0, so edits reach the surrogate and multi-byte
  // checks; sizeof alphabet - 1 leaves out the terminating NUL.
  const char alphabet[] = "{}[]\",:-+.eE0123456789tfnul\\ \n\x01\xc3\xa9\xed\xf0";
  // The fixed seed makes every run produce the same mutations, so a failure can be reproduced.
  std::mt19937 rng(12345);
  int read = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seed;
    // Each round makes one to four edits, each an insert, erase or replace at a random position
    // that may be the end; erase and replace do nothing at the end.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % (text.size() + 1);
      const char c = alphabet[rng() % (sizeof alphabet - 1)];
      switch (rng() % 3) {
        case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = c;
      }
    }
    auto result = parse_json(text);
    if (!result.ok()) {
      EXPECT_GE(result.error().line, 1u) << text;
      EXPECT_GE(result.error().column, 1u) << text;
      continue;
    }
    ++read;
    const std::string written = json_to_text(result.value(), JsonLayout::Compact);
    auto again = parse_json(written);
    ASSERT_TRUE(again.ok()) << written;
    EXPECT_EQ(again.value(), result.value()) << text;
  }
  // At least some mutated texts must still parse, or the round-trip checks above would have tested
  // nothing.
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace orvel
