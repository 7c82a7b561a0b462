// Agency rules.
#include <gtest/gtest.h>

#include "rules/feed/agency.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Tests the agency rules on hand-built feeds: consistency across agencies, unused agencies and
// phone format. The agency helper fills a record, interning the id, time zone and language but
// keeping the name and phone as inline text. It leaves the id, language and phone unset when
// passed nullptr. Records added without an explicit row take rows from 2 on, which the expected
// csvRowNumber values follow.
Agency agency(GtfsFeed& feed, const char* id, const char* name, const char* zone,
              const char* lang = nullptr, const char* phone = nullptr) {
  Agency a;
  if (id != nullptr) a.agency_id = intern(feed, id);
  a.agency_name = InlineText(name);
  a.agency_timezone = intern(feed, zone);
  if (lang != nullptr) a.agency_lang = intern(feed, lang);
  if (phone != nullptr) a.agency_phone = InlineText(phone);
  return a;
}

TEST(RuleAgencyConsistency, SingleAgencyWithoutIdUsesItsOwnRow) {
  GtfsFeed feed = new_test_feed();
  // An empty agency table gives no notice.
  EXPECT_TRUE(run_rule(AgencyConsistencyValidator{}, feed).notices.empty());
  // The record stands on row 5 (a blank line before it, say).
  add_record(feed.agency, agency(feed, nullptr, "Only", "Europe/Berlin", "de"), 5);
  expect_notices(run_rule(AgencyConsistencyValidator{}, feed),
                 {{"missing_recommended_field", kWarning,
                   "agency_id is recommended when only one agency exists",
                   {{"csvRowNumber", 5u}, {"fieldName", "agency_id"}, {"filename", "agency.txt"}}}});
  // Giving the lone agency an id clears the warning.
  feed.agency.records[0].agency_id = intern(feed, "A");
  EXPECT_TRUE(run_rule(AgencyConsistencyValidator{}, feed).notices.empty());
}

TEST(RuleAgencyConsistency, ThreePassesOverSeveralAgencies) {
  GtfsFeed feed = new_test_feed();
  // Rows 2 to 5: no id on rows 2 and 4, time zones Berlin, Paris, Paris, Berlin, and languages
  // none, EN, en, fr.
  add_record(feed.agency, agency(feed, nullptr, "One", "Europe/Berlin"));
  add_record(feed.agency, agency(feed, "B", "Two", "Europe/Paris", "EN"));
  add_record(feed.agency, agency(feed, nullptr, "Three", "Europe/Paris", "en"));
  add_record(feed.agency, agency(feed, "D", "Four", "Europe/Berlin", "fr"));
  // The expected time zone is the first agency's, so rows 3 and 4 differ and row 5 matches. For
  // languages, the row without one is skipped, EN and en match each other, and the expected value
  // is written in lowercase, so only row 5's fr is reported. The notices come grouped by pass:
  // ids, then time zones, then languages.
  expect_notices(
      run_rule(AgencyConsistencyValidator{}, feed),
      {{"missing_required_agency_id", kError, "agency_id is required when multiple agencies exist",
        {{"filename", "agency.txt"}, {"csvRowNumber", 2u}, {"agencyName", "One"}}},
       {"missing_required_agency_id", kError, "agency_id is required when multiple agencies exist",
        {{"filename", "agency.txt"}, {"csvRowNumber", 4u}, {"agencyName", "Three"}}},
       {"inconsistent_agency_timezone", kError, "agencies have inconsistent timezones",
        {{"actual", "Europe/Paris"}, {"csvRowNumber", 3u}, {"expected", "Europe/Berlin"}}},
       {"inconsistent_agency_timezone", kError, "agencies have inconsistent timezones",
        {{"actual", "Europe/Paris"}, {"csvRowNumber", 4u}, {"expected", "Europe/Berlin"}}},
       {"inconsistent_agency_lang", kWarning, "agencies have inconsistent languages",
        {{"actual", "fr"}, {"csvRowNumber", 5u}, {"expected", "en"}}}});
}

TEST(RuleUnusedAgency, ThoroughModeAndAtLeastTwoAgencies) {
  GtfsFeed feed = new_test_feed();
  add_record(feed.agency, agency(feed, "A", "Used", "Z"));
  Route route;
  route.agency_id = intern(feed, "A");
  add_record(feed.routes, route);
  // A single agency that a route references gives nothing, even in thorough mode.
  EXPECT_TRUE(run_rule(UnusedAgencyValidator{}, feed, {.thorough = true}).notices.empty());
  add_record(feed.agency, agency(feed, "B", "Idle", "Z"));
  // This agency has no id and is not reported as unused.
  add_record(feed.agency, agency(feed, nullptr, "No id", "Z"));
  // Without thorough mode the rule stays silent even with an unused agency present.
  EXPECT_TRUE(run_rule(UnusedAgencyValidator{}, feed).notices.empty());
  expect_notices(run_rule(UnusedAgencyValidator{}, feed, {.thorough = true}),
                 {{"unused_agency", kWarning, "agency is not referenced by any route",
                   {{"csvRowNumber", 3u}, {"agencyId", "B"}, {"agencyName", "Idle"},
                    {"filename", "agency.txt"}},
                   "agency.txt"}});
}

TEST(RuleAgencyPhoneFormat, FewerThanFiveAsciiDigits) {
  GtfsFeed feed = new_test_feed();
  add_record(feed.agency, agency(feed, "A", "a", "Z", nullptr, "1234"));
  // Six ASCII digits among spaces and punctuation are enough to pass.
  add_record(feed.agency, agency(feed, "B", "b", "Z", nullptr, "+1 (23) 45-6"));
  add_record(feed.agency, agency(feed, "C", "c", "Z", nullptr, "CALL-US"));
  // Full-width digits are not ASCII digits.
  add_record(feed.agency,
             agency(feed, "D", "d", "Z", nullptr, "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95"));
  // An agency without a phone is not checked.
  add_record(feed.agency, agency(feed, "E", "e", "Z"));
  // Default settings give nothing; the phone check needs the google setting.
  EXPECT_TRUE(run_rule(AgencyPhoneFormatValidator{}, feed).notices.empty());
  const auto invalid = [](const std::string& phone, std::uint64_t row) {
    // The message ends with the phone as given, and the notice also names its file, row and field
    // directly.
    return Expected{"agency_phone_invalid", kWarning, "Agency phone seems invalid: " + phone,
                    {{"filename", "agency.txt"}, {"csvRowNumber", row}, {"fieldName", "agency_phone"}},
                    "agency.txt", row, "agency_phone"};
  };
  expect_notices(run_rule(AgencyPhoneFormatValidator{}, feed, {.google = true}),
                 {invalid("1234", 2), invalid("CALL-US", 4),
                  invalid("\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95", 5)});
}

}  // namespace
}  // namespace orvel
