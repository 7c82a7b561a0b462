/*
 * Tests unicode_trim, which strips code points of the White_Space set from both ends of a UTF-8
 * string and leaves inner text alone. It decodes the bytes as UTF-8 before matching, so stray
 * continuation bytes, cut-off sequences and overlong forms stay in place. Characters outside the
 * set, such as U+FEFF, are kept even at the ends.
 */
#include "model/unicode_trim.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvel::unicode_trim;

// Every member of the White_Space set, UTF-8 encoded.
const char* const kWhiteSpace[] = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85",                                  // U+0085
    "\xC2\xA0",                                  // U+00A0
    "\xE1\x9A\x80",                              // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A",                              // U+2000..U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9",              // U+2028, U+2029
    "\xE2\x80\xAF",                              // U+202F
    "\xE2\x81\x9F",                              // U+205F
    "\xE3\x80\x80",                              // U+3000
};

TEST(UnicodeTrim, RemovesEachOfTheTwentyFiveWhiteSpaceCodePointsAtBothEnds) {
  static_assert(std::size(kWhiteSpace) == 25);
  for (const char* ws : kWhiteSpace) {
    // Each code point is placed at both ends and inside; only the outer copies go, so "a", the
    // code point and "b" remain.
    const std::string text = std::string(ws) + "a" + ws + "b" + ws + ws;
    EXPECT_EQ(unicode_trim(text), std::string("a") + ws + "b") << "code point bytes: " << ws;
  }
}

TEST(UnicodeTrim, KeepsCharactersOutsideTheSet) {
  const char* const kept[] = {
      "\xEF\xBB\xBF",  // U+FEFF
      "\xE2\x80\x8B",  // U+200B
      "\xE1\xA0\x8E",  // U+180E
      "\x1C", "\x1D", "\x1E", "\x1F",
      "\x00",
      "\xC2\x80",      // U+0080
      "\xE2\x80\x8C",  // U+200C, right after the U+2000 block
      "\xE2\x80\xB0",  // U+2030
  };
  for (std::string k : kept) {
    // A "\x00" literal becomes an empty std::string, so one NUL byte is put back by hand, which is
    // why k is taken by value.
    if (k.empty()) k = std::string(1, '\0');
    const std::string text = " " + k + "x" + k + " ";
    EXPECT_EQ(unicode_trim(text), k + "x" + k);
  }
}

TEST(UnicodeTrim, DecodesUtf8AndLeavesStrayBytesAlone) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Only whole decoded whitespace at an end is removed: in the e-acute case, trimming stops at the
  // first code point outside the set.
  const Case cases[] = {
      {"\xA0" "abc" "\xA0", "\xA0" "abc" "\xA0"},   // stray continuation bytes
      {"\x85" "abc" "\x85", "\x85" "abc" "\x85"},
      {"abc\xC2", "abc\xC2"},                        // truncated sequence
      {"\xE2\x80", "\xE2\x80"},
      {"\xC0\xA0x", "\xC0\xA0x"},                    // overlong encoding of U+0020
      {"\xE0\x80\xA0x", "\xE0\x80\xA0x"},
      {"x\xE3\x80\x80", "x"},
      {"\xC3\xA9\xC2\xA0", "\xC3\xA9"},              // e-acute, then NBSP
      {"", ""},
      {" \t\r\n", ""},
      {"\xE3\x80\x80\xC2\xA0 ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_trim(c.in), c.out);
}

}  // namespace
