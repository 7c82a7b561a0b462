// ASCII classes and case folding: only A-Z and a-z fold, never a byte that
// merely differs in the case bit, never a UTF-8 byte.
#include "util/ascii.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orvel {
namespace {

TEST(AsciiClasses, EveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool digit = b >= '0' && b <= '9';
    const bool upper = b >= 'A' && b <= 'Z';
    const bool lower = b >= 'a' && b <= 'z';
    const bool hex = digit || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
    EXPECT_EQ(is_ascii_digit(c), digit) << b;
    EXPECT_EQ(is_ascii_alpha(c), upper || lower) << b;
    EXPECT_EQ(is_ascii_hex_digit(c), hex) << b;
    EXPECT_EQ(ascii_hex_value(c) >= 0, hex) << b;
    EXPECT_EQ(ascii_lower(c), upper ? static_cast<char>(b + 32) : c) << b;
  }
  EXPECT_EQ(ascii_hex_value('0'), 0);
  EXPECT_EQ(ascii_hex_value('9'), 9);
  EXPECT_EQ(ascii_hex_value('a'), 10);
  EXPECT_EQ(ascii_hex_value('F'), 15);
}

TEST(AsciiDigits, OneOrMoreDigitsAndNothingElse) {
  const std::pair<std::string_view, bool> cases[] = {
      {"0", true},   {"0123456789", true}, {"", false},    {"+1", false},
      {"1 ", false}, {"1.0", false},       {"\xEF\xBC\x91", false},  // FULLWIDTH DIGIT ONE
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_ascii_digits(text), expected) << text;
}

TEST(AsciiLower, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower(std::string_view("Stop_ID.TXT")), "stop_id.txt");
  // '@', '[' and '^' are the case-bit neighbours of letters; UTF-8 stays.
  EXPECT_EQ(ascii_lower(std::string_view("@[^`{~ \xC3\x89 \xC3\xA9")), "@[^`{~ \xC3\x89 \xC3\xA9");
  EXPECT_EQ(ascii_lower(std::string_view("")), "");
  EXPECT_EQ(ascii_lower(std::string_view("a\0B", 3)), std::string("a\0b", 3));
}

TEST(AsciiIequals, SameLengthAndEqualOnceFolded) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool equal;
  } cases[] = {
      {"table_name", "TABLE_NAME", true},
      {"Table_Name", "table_name", true},
      {"", "", true},
      {"table_name", "table_name ", false},  // lengths differ
      {"table_name", "table_nam", false},
      {"@", "`", false},  // differ only in the case bit, but are not letters
      {"[", "{", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é: no folding beyond ASCII
      {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ascii_iequals(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace orvel
