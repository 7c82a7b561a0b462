// Feed information and attribution rules.
#include <gtest/gtest.h>

#include "rules/feed/feed_info.hpp"
#include "rules/rule_support.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Tests the feed_info.txt and attributions.txt rules on hand-built feeds, with run_rule settings
// supplying the current date where the expiry rule needs one. The info helper makes a record with
// a padded publisher name, a publisher URL, a language (en by default) and optional start and end
// dates. The tests also pin the date helpers: add_days gives no value past the end of the date
// range, and fmt_compact_date writes signed, zero-padded years.
FeedInfo info(GtfsFeed& feed, std::optional<GtfsDate> start, std::optional<GtfsDate> end,
              const char* lang = "en") {
  FeedInfo fi;
  // The padding shows up trimmed, as entityId "Publisher", in the date order notice.
  fi.feed_publisher_name = InlineText(" Publisher ");
  fi.feed_publisher_url = intern(feed, "https://p.example");
  fi.feed_lang = intern(feed, lang);
  fi.feed_start_date = start;
  fi.feed_end_date = end;
  return fi;
}

TEST(RuleFeedInfo, NothingWithoutFeedInfo) {
  GtfsFeed feed = new_test_feed();
  add_record(feed.agency, Agency{});
  // The feed has an agency but no feed_info table, and none of the six rules reports anything;
  // each rule is deleted after its run.
  for (const Validator* rule : std::initializer_list<const Validator*>{
           new MatchingFeedAndAgencyLangValidator, new FeedInfoBasicValidator,
           new FeedServiceDateValidator, new FeedExpirationDateValidator, new FeedContactValidator,
           new AttributionWithoutRoleValidator}) {
    EXPECT_TRUE(run_rule(*rule, feed).notices.empty()) << rule->name();
    delete rule;
  }
}

TEST(RuleFeedInfoBasic, CountThenPerRecordMissingColumnsThenDateOrder) {
  GtfsFeed feed = new_test_feed();
  auto& table = present(feed, feed.feed_info, FeedFile::FeedInfo);
  // feed_version is missing from the headers, so each record gets a missing recommended field
  // warning.
  table.headers = {"feed_publisher_name", " FEED_START_DATE", "feed_end_date"};
  // Row 2 has its start after its end; row 3 has equal dates, which count as in order.
  add_record(table, info(feed, GtfsDate{2024, 5, 2}, GtfsDate{2024, 5, 1}));
  add_record(table, info(feed, GtfsDate{2024, 5, 1}, GtfsDate{2024, 5, 1}));
  const auto missing = [](std::uint64_t row) {
    return Expected{"missing_recommended_field", kWarning, "recommended field is missing",
                    {{"csvRowNumber", row}, {"fieldName", "feed_version"}, {"filename", "feed_info.txt"}}};
  };
  // The count notice comes first, then for each record its missing column and then its date order.
  expect_notices(run_rule(FeedInfoBasicValidator{}, feed),
                 {{"more_than_one_entity", kWarning, "more than one entity in file",
                   {{"entityCount", 2u}, {"filename", "feed_info.txt"}}},
                  missing(2),
                  {"start_and_end_range_out_of_order", kError, "feed_start_date must be <= feed_end_date",
                   {{"csvRowNumber", 2u}, {"endFieldName", "feed_end_date"}, {"endValue", "20240501"},
                    {"entityId", "Publisher"}, {"filename", "feed_info.txt"},
                    {"startFieldName", "feed_start_date"}, {"startValue", "20240502"}}},
                  missing(3)});
}

TEST(RuleFeedServiceDate, OneDateWithoutTheOther) {
  GtfsFeed feed = new_test_feed();
  auto& table = present(feed, feed.feed_info, FeedFile::FeedInfo);
  add_record(table, info(feed, GtfsDate{2024, 1, 1}, std::nullopt));
  add_record(table, info(feed, std::nullopt, GtfsDate{2024, 1, 1}));
  // Row 4 has neither date and is not reported.
  add_record(table, info(feed, std::nullopt, std::nullopt));
  expect_notices(run_rule(FeedServiceDateValidator{}, feed),
                 {{"missing_feed_info_date", kWarning, "missing feed_end_date",
                   {{"csvRowNumber", 2u}, {"fieldName", "feed_end_date"}}},
                  {"missing_feed_info_date", kWarning, "missing feed_start_date",
                   {{"csvRowNumber", 3u}, {"fieldName", "feed_start_date"}}}});
}

TEST(RuleFeedExpirationDate, InclusiveLimits) {
  // With d at 2024-02-25, the limits are d + 7 = 2024-03-03 and d + 30 = 2024-03-26, since
  // February 2024 has 29 days.
  const GtfsDate d{2024, 2, 25};
  GtfsFeed feed = new_test_feed();
  auto& table = present(feed, feed.feed_info, FeedFile::FeedInfo);
  // Row 2 is long past, row 3 sits on the 7-day limit, rows 4 and 5 fall up to the 30-day limit,
  // and row 6 is beyond it.
  for (const GtfsDate end : {GtfsDate{2020, 1, 1}, GtfsDate{2024, 3, 3}, GtfsDate{2024, 3, 4},
                             GtfsDate{2024, 3, 26}, GtfsDate{2024, 3, 27}}) {
    add_record(table, info(feed, std::nullopt, end));
  }
  const auto expiry = [&](const char* code, const char* message, std::uint64_t row, const char* end,
                          const char* suggested) {
    return Expected{code, kWarning, message,
                    {{"csvRowNumber", row}, {"currentDate", "20240225"}, {"feedEndDate", end},
                     {"suggestedExpirationDate", suggested}},
                    std::nullopt, row};
  };
  const char* k7 = "feed_end_date is within 7 days of current date";
  const char* k30 = "feed_end_date is within 30 days of current date";
  // Both limits are inclusive, a past date still gets the 7-day notice, and each notice suggests
  // the limit it was checked against; row 6 gives nothing.
  expect_notices(run_rule(FeedExpirationDateValidator{}, feed, {.date = d}),
                 {expiry("feed_expiration_date7_days", k7, 2, "20200101", "20240303"),
                  expiry("feed_expiration_date7_days", k7, 3, "20240303", "20240303"),
                  expiry("feed_expiration_date30_days", k30, 4, "20240304", "20240326"),
                  expiry("feed_expiration_date30_days", k30, 5, "20240326", "20240326")});
}

TEST(RuleFeedExpirationDate, LimitsBeyondYear9999AreWrittenWithSignAndBeyondTheDateRangeSkipped) {
  GtfsFeed feed = new_test_feed();
  auto& table = present(feed, feed.feed_info, FeedFile::FeedInfo);
  add_record(table, info(feed, std::nullopt, GtfsDate{9999, 12, 31}));
  // The end date falls within 7 days of 9999-12-30, so the suggested date is 10000-01-06, written
  // with a leading plus and a five-digit year.
  const NoticeContainer late = run_rule(FeedExpirationDateValidator{}, feed, {.date = GtfsDate{9999, 12, 30}});
  ASSERT_EQ(late.notices.size(), 1u);
  EXPECT_EQ(*late.notices[0].context().at("suggestedExpirationDate").if_string(), "+100000106");
  // At the end of the date type's range no limit exists: nothing, and no throw.
  const GtfsDate last{INT32_MAX, 12, 31};
  EXPECT_TRUE(run_rule(FeedExpirationDateValidator{}, feed, {.date = last}).notices.empty());
  EXPECT_FALSE(rules::add_days(last, 7).has_value());
  // d + 7 still exists but d + 30 does not: still nothing, not even the
  // 7-day notice the end date would call for.
  GtfsFeed near_end = new_test_feed();
  add_record(present(near_end, near_end.feed_info, FeedFile::FeedInfo),
             info(near_end, std::nullopt, GtfsDate{INT32_MAX, 12, 21}));
  ASSERT_TRUE(rules::add_days(GtfsDate{INT32_MAX, 12, 20}, 7).has_value());
  EXPECT_FALSE(rules::add_days(GtfsDate{INT32_MAX, 12, 20}, 30).has_value());
  EXPECT_TRUE(run_rule(FeedExpirationDateValidator{}, near_end, {.date = GtfsDate{INT32_MAX, 12, 20}})
                  .notices.empty());
  // add_days steps onto a leap day, and from year -1 into year 0.
  EXPECT_EQ(rules::add_days(GtfsDate{2024, 2, 28}, 1), (GtfsDate{2024, 2, 29}));
  EXPECT_EQ(rules::add_days(GtfsDate{-1, 12, 31}, 1), (GtfsDate{0, 1, 1}));
  // Compact dates pad the year to four digits, with a leading minus for negative years.
  EXPECT_EQ(rules::fmt_compact_date(GtfsDate{-5, 1, 2}), "-00050102");
  EXPECT_EQ(rules::fmt_compact_date(GtfsDate{812, 3, 4}), "08120304");
}

TEST(RuleFeedContact, EmailOrUrl) {
  GtfsFeed feed = new_test_feed();
  auto& table = present(feed, feed.feed_info, FeedFile::FeedInfo);
  FeedInfo blank_email = info(feed, std::nullopt, std::nullopt);
  // An email of spaces counts as absent, so row 2 is reported; row 3 has a URL and passes.
  blank_email.feed_contact_email = InlineText("   ");
  add_record(table, blank_email);
  FeedInfo with_url = info(feed, std::nullopt, std::nullopt);
  with_url.feed_contact_url = intern(feed, "https://c.example");
  add_record(table, with_url);
  expect_notices(run_rule(FeedContactValidator{}, feed),
                 {{"missing_feed_contact_email_and_url", kWarning,
                   "missing feed_contact_email and feed_contact_url", {{"csvRowNumber", 2u}}}});
}

TEST(RuleMatchingFeedAndAgencyLang, MismatchUsesTheAgencyRow) {
  // A feed language of mul, in any of these letter cases, matches an agency language of fr.
  for (const char* mul : {"mul", "MUL", "Mul"}) {
    GtfsFeed feed = new_test_feed();
    add_record(present(feed, feed.feed_info, FeedFile::FeedInfo), info(feed, {}, {}, mul));
    Agency a;
    a.agency_lang = intern(feed, "fr");
    add_record(feed.agency, a);
    EXPECT_TRUE(run_rule(MatchingFeedAndAgencyLangValidator{}, feed).notices.empty());
  }
  GtfsFeed feed = new_test_feed();
  add_record(present(feed, feed.feed_info, FeedFile::FeedInfo), info(feed, {}, {}, "en"));
  // Agencies on rows 2 to 5: EN matches en regardless of case, en-US does not match, the agency
  // without a language is skipped, and de does not match.
  for (const char* lang : std::initializer_list<const char*>{"EN", "en-US", nullptr, "de"}) {
    Agency a;
    a.agency_id = intern(feed, std::string("A-") + (lang ? lang : "none"));
    a.agency_name = InlineText("Name");
    if (lang != nullptr) a.agency_lang = intern(feed, lang);
    add_record(feed.agency, a);
  }
  const auto mismatch = [](const char* id, const char* lang, std::uint64_t row) {
    return Expected{"feed_info_lang_and_agency_lang_mismatch", kWarning,
                    "agency_lang does not match feed_lang",
                    {{"agencyId", id}, {"agencyLang", lang}, {"agencyName", "Name"},
                     {"csvRowNumber", row}, {"feedLang", "en"}}};
  };
  // Each notice carries the agency's own row, id and name, not the feed_info row.
  expect_notices(run_rule(MatchingFeedAndAgencyLangValidator{}, feed),
                 {mismatch("A-en-US", "en-US", 3), mismatch("A-de", "de", 5)});
}

TEST(RuleAttributionWithoutRole, OnlyWithARoleColumnAndRoleCodeOne) {
  GtfsFeed feed = new_test_feed();
  auto& table = present(feed, feed.attributions, FeedFile::Attributions);
  Attribution zero;
  zero.attribution_id = intern(feed, "AT1");
  // Row 2 has is_producer zero, row 3 has is_producer one, and row 4 has an unrecognised
  // is_operator value.
  zero.is_producer = BinaryFlag::Zero;
  Attribution one;
  one.is_producer = BinaryFlag::One;
  Attribution other;
  other.is_operator = BinaryFlag::Other;
  add_record(table, zero);
  add_record(table, one);
  add_record(table, other);
  table.headers = {"organization_name"};
  // With no role column among the headers, the rule stays silent.
  EXPECT_TRUE(run_rule(AttributionWithoutRoleValidator{}, feed).notices.empty());
  // A role column header in capitals counts. Then only row 3, with a role set to one, passes.
  table.headers = {"organization_name", "IS_PRODUCER"};
  expect_notices(run_rule(AttributionWithoutRoleValidator{}, feed),
                 {{"attribution_without_role", kWarning, "attribution has no role set",
                   {{"attributionId", "AT1"}, {"csvRowNumber", 2u}}},
                  {"attribution_without_role", kWarning, "attribution has no role set",
                   {{"attributionId", ""}, {"csvRowNumber", 4u}}}});
}

}  // namespace
}  // namespace orvel
