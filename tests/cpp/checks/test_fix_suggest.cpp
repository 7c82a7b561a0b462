// Fix-suggestion helpers: the URL scheme repair.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "checks/fix_suggest.hpp"

namespace orvel {
namespace {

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

namespace orvel {
namespace {

ValidationNotice located_notice() {
  ValidationNotice n = new_notice("invalid_url", NoticeSeverity::Error, "field contains invalid url");
  set_notice_location(n, "agency.txt", "agency_url", 7);
  return n;
}

TEST(SetNoticeFix, StoresEveryFieldAndReplacesAnEarlierFix) {
  ValidationNotice n = new_notice("u_r_i_syntax_error", NoticeSeverity::Error, "invalid URI: x");
  set_notice_fix(n, "first", true, "a.txt", 1, "f", "old", "new");
  set_notice_fix(n, "Add the https:// scheme", false, "agency.txt", 42, "agency_url",
                 "example.org", "https://example.org");
  ASSERT_TRUE(n.fix.has_value());
  const FixSuggestion expected{"Add the https:// scheme", false, "agency.txt", 42,
                               "agency_url", "example.org", "https://example.org"};
  EXPECT_EQ(*n.fix, expected);
  // The fix is data only: the location and context stay as they were.
  EXPECT_FALSE(n.file().has_value());
  EXPECT_TRUE(n.context().empty());
  EXPECT_TRUE(n.field_order().empty());
}

TEST(SetNoticeFixFromLocation, CopiesTheNoticeLocation) {
  ValidationNotice n = located_notice();
  set_notice_fix_from_location(n, "Add the https:// scheme", false, "example.org",
                               "https://example.org");
  ASSERT_TRUE(n.fix.has_value());
  const FixSuggestion expected{"Add the https:// scheme", false, "agency.txt", 7,
                               "agency_url", "example.org", "https://example.org"};
  EXPECT_EQ(*n.fix, expected);
  // A second call replaces the first fix.
  set_notice_fix_from_location(n, "Drop the redundant fractional part", true, "3.0", "3");
  ASSERT_TRUE(n.fix.has_value());
  EXPECT_EQ(n.fix->replacement, "3");
  EXPECT_TRUE(n.fix->flag);
  EXPECT_EQ(n.fix->file, "agency.txt");
}

TEST(SetNoticeFixFromLocation, DoesNothingWithoutACompleteLocation) {
  ValidationNotice no_row = located_notice();
  no_row.set_csv_row_number(std::nullopt);
  ValidationNotice no_file = located_notice();
  no_file.set_file(std::nullopt);
  ValidationNotice no_field = located_notice();
  no_field.set_field(std::nullopt);
  for (ValidationNotice* n : {&no_row, &no_file, &no_field}) {
    const ValidationNotice before = *n;
    set_notice_fix_from_location(*n, "Add the https:// scheme", false, "a.org", "https://a.org");
    EXPECT_EQ(*n, before);
  }
  // An existing fix is kept, not cleared.
  ValidationNotice with_fix = located_notice();
  set_notice_fix_from_location(with_fix, "first", false, "v", "w");
  with_fix.set_field(std::nullopt);
  set_notice_fix_from_location(with_fix, "second", false, "v", "x");
  ASSERT_TRUE(with_fix.fix.has_value());
  EXPECT_EQ(with_fix.fix->description, "first");
}

}  // namespace
}  // namespace orvel
