// Fix-suggestion helpers: the signed-integer test and the URL scheme repair.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/fix_suggest.hpp"

namespace orvel {
namespace {

TEST(IsSignedIntegerText, AcceptsOnlyAnOptionalSignAndAsciiDigits) {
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
    EXPECT_EQ(is_signed_integer_text(text), expected) << '"' << text << '"';
  }
}

TEST(SuggestUrlFix, PrefixesHttpsWhenThatParses) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"example.org", "https://example.org"},
      {"  www.example.org/path?q=1  ", "https://www.example.org/path?q=1"},
      {"\xC2\xA0" "example.org\xE3\x80\x80", "https://example.org"},  // NBSP, ideographic space
      {"EXAMPLE.ORG/A", "https://EXAMPLE.ORG/A"},  // as built, not normalised
      {"bücher.example", "https://bücher.example"},
      {"example.org:8080/x", "https://example.org:8080/x"},
      // no suggestion
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"localhost", std::nullopt},          // no dot
      {"https://", std::nullopt},           // has "://"
      {"ftp://bad host.org", std::nullopt},
      {"a://b.c", std::nullopt},
      {"exa mple.org/x", std::nullopt},     // space in the host
      {"example.org:99999", std::nullopt},  // bad port
      {"1.2.3.999", std::nullopt},          // bad IPv4
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(suggest_url_fix(value), expected) << '"' << value << '"';
  }
}

}  // namespace
}  // namespace orvel
