// UTF-8: the well-formedness test, both lossy readings of ill-formed bytes
// (a byte at a time when decoding characters, a maximal subpart at a time
// when decoding whole texts) and the walks built on them.
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace orvel {
namespace {

TEST(Utf8Char, ReadsWellFormedAndMeasuresIllFormedSubparts) {
  const struct {
    std::string_view text;
    char32_t scalar;
    unsigned length;
    bool well_formed;
  } cases[] = {
      {"A", U'A', 1, true},
      {std::string_view("\0", 1), 0, 1, true},
      {"\x7F", 0x7F, 1, true},
      {"\xC2\x80", 0x80, 2, true},             // smallest two-byte
      {"\xDF\xBF", 0x7FF, 2, true},
      {"\xE0\xA0\x80", 0x800, 3, true},         // smallest three-byte
      {"\xE2\x82\xAC rest", 0x20AC, 3, true},   // only the first character
      {"\xED\x9F\xBF", 0xD7FF, 3, true},        // just below the surrogates
      {"\xEE\x80\x80", 0xE000, 3, true},        // just above them
      {"\xEF\xBF\xBD", 0xFFFD, 3, true},        // a real U+FFFD
      {"\xF0\x90\x80\x80", 0x10000, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      // Ill-formed: U+FFFD and the length of the maximal ill-formed subpart.
      {"\x80", 0xFFFD, 1, false},               // lone continuation byte
      {"\xC0\xAF", 0xFFFD, 1, false},           // overlong lead bytes
      {"\xC1\xBF", 0xFFFD, 1, false},
      {"\xE0\x9F\xBF", 0xFFFD, 1, false},       // overlong three-byte
      {"\xED\xA0\x80", 0xFFFD, 1, false},       // a surrogate
      {"\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},   // overlong four-byte
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},   // above U+10FFFF
      {"\xF5\x80\x80\x80", 0xFFFD, 1, false},
      {"\xFF", 0xFFFD, 1, false},
      {"\xC3", 0xFFFD, 1, false},                // truncated at the end
      {"\xE2\x82", 0xFFFD, 2, false},
      {"\xE2\x82z", 0xFFFD, 2, false},
      {"\xF0\x9F\x98", 0xFFFD, 3, false},
      {"\xF0\x9F\x98\xC3\xA9", 0xFFFD, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    const Utf8Char ch = read_utf8_char(c.text);
    EXPECT_EQ(ch.scalar, c.scalar);
    EXPECT_EQ(ch.length, c.length);
    EXPECT_EQ(ch.well_formed, c.well_formed);
    // The character decoder takes ill-formed bytes one at a time.
    std::size_t length = 0;
    EXPECT_EQ(decode_utf8_char(c.text, length), c.scalar);
    EXPECT_EQ(length, c.well_formed ? c.length : 1u);
  }
}

TEST(Utf8Walk, VisitsEveryCharacterAndEachIllFormedByte) {
  const struct {
    std::string_view text;
    std::vector<char32_t> scalars;
  } cases[] = {
      {"", {}},
      {"ab", {U'a', U'b'}},
      {"caf\xC3\xA9 \xF0\x9F\x9A\x8C", {U'c', U'a', U'f', 0xE9, U' ', 0x1F68C}},
      {"\xE2\x82z", {0xFFFD, 0xFFFD, U'z'}},
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"x\xF0\x9F\x98", {U'x', 0xFFFD, 0xFFFD, 0xFFFD}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    std::vector<char32_t> seen;
    for_each_scalar_value(c.text, [&seen](char32_t scalar) { seen.push_back(scalar); });
    EXPECT_EQ(seen, c.scalars);
    EXPECT_EQ(count_scalar_values(c.text), c.scalars.size());
  }
}

TEST(Utf8WholeText, FirstInvalidByte) {
  struct Case {
    std::string text;
    std::optional<std::size_t> bad;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"plain ascii text, longer than a word", std::nullopt},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x8C", std::nullopt},
      {"\xEF\xBB\xBF", std::nullopt},
      {"abc\xFF", 3},
      {"abcdefghij\x80", 10},
      {"\xC0\xAF", 0},            // overlong
      {"a\xE0\x80\x80", 1},       // overlong three-byte
      {"ab\xED\xA0\x80", 2},      // surrogate
      {"\xF4\x90\x80\x80", 0},    // above U+10FFFF
      {"xy\xE2\x82", 2},          // truncated at the end
      {"\xF0\x9F\x9A", 0},        // truncated four-byte
      {"\xC3\xA9\xC3", 2},
      {"\xF5\x80\x80\x80", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(first_invalid_utf8(c.text), c.bad);
  }
}

TEST(Utf8WholeText, LossyReplacesMaximalIllFormedSubparts) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xFF", r},
      {"a\xFF" "b", fmt::format("a{}b", r)},
      {"\xF0\x9F\x98", r},                 // truncated 4-byte sequence at the end
      {"\xF0\x9F\x98" "x", r + "x"},
      {"\xE0\x80\xAF", r + r + r},         // overlong: each byte on its own
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xED\xA0\x80", r + r + r},         // a surrogate
      {"\xC0\xAF", r + r},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xE2\x82", r},
      {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},
      {"12345678\x80" "12345678", fmt::format("12345678{}12345678", r)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace orvel
