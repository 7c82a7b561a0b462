// Presence and required-content rules.
#include <gtest/gtest.h>

#include "core/rules/presence.hpp"
#include "rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// A fresh test feed has neither calendar file, which gives one error with an empty context, and
// either file alone then clears it; each case is checked on its own feed.
TEST(RulePresence, CalendarPresenceNeedsOneOfTheTwoFiles) {
  GtfsFeed feed = new_test_feed();
  expect_notices(run_rule(CalendarPresenceValidator{}, feed),
                 {{"missing_calendar_and_calendar_date_files", kError,
                   "missing calendar.txt and calendar_dates.txt", {}}});
  GtfsFeed with_calendar = new_test_feed();
  present(with_calendar, with_calendar.calendar, FeedFile::Calendar);  // empty counts
  EXPECT_TRUE(run_rule(CalendarPresenceValidator{}, with_calendar).notices.empty());
  GtfsFeed with_dates = new_test_feed();
  present(with_dates, with_dates.calendar_dates, FeedFile::CalendarDates);
  EXPECT_TRUE(run_rule(CalendarPresenceValidator{}, with_dates).notices.empty());
}

TEST(RulePresence, MissingStopsFileOnlyForAPresentEmptyMemberWithoutLocations) {
  // Fields in order: code, severity, message, context entries, then the file the notice points at.
  const Expected missing{"missing_required_file", kError, "missing required GTFS file",
                         {{"filename", "stops.txt"}}, "stops.txt"};
  {
    GtfsFeed feed = new_test_feed();  // present, no header, no rows
    // The rule fires only here, where stops.txt is marked present yet has neither header nor rows
    // and no locations document exists.
    expect_notices(run_rule(MissingStopsFileValidator{}, feed), {missing});
  }
  {
    GtfsFeed feed = new_test_feed();
    // Marking the table Absent silences this rule, so the file is not reported a second time.
    feed.file_status.set(FeedFile::Stops, TableLoadStatus::Absent);  // the loader reported it
    EXPECT_TRUE(run_rule(MissingStopsFileValidator{}, feed).notices.empty());
  }
  {
    GtfsFeed feed = new_test_feed();
    // Engaging the optional with a default value is enough, so the rule tests only whether a
    // locations document exists and not what it holds.
    feed.locations.emplace();  // even a malformed document counts
    EXPECT_TRUE(run_rule(MissingStopsFileValidator{}, feed).notices.empty());
  }
  {
    GtfsFeed feed = new_test_feed();
    // A header with no data rows already counts as a file, so no notice is expected.
    feed.stops.headers = {"stop_id"};  // header only
    EXPECT_TRUE(run_rule(MissingStopsFileValidator{}, feed).notices.empty());
  }
}

TEST(RulePresence, RequiredTablesNotEmptyInThoroughModeOnly) {
  GtfsFeed feed = new_test_feed();
  // Outside thorough mode the rule emits nothing, even though every table is empty.
  EXPECT_TRUE(run_rule(RequiredTablesNotEmptyValidator{}, feed).notices.empty());
  const auto empty = [](const char* file) {
    return Expected{"empty_file", kError, "GTFS table has no rows", {{"filename", file}}, file};
  };
  // A headerless stops table is left to missing_stops_file.
  expect_notices(run_rule(RequiredTablesNotEmptyValidator{}, feed, {.thorough = true}),
                 {empty("agency.txt"), empty("routes.txt"), empty("trips.txt"),
                  empty("stop_times.txt")});
  // Once stops.txt has a header it is reported with the others, between agency.txt and routes.txt,
  // which shows the fixed order in which tables are visited.
  feed.stops.headers = {"stop_id"};
  expect_notices(run_rule(RequiredTablesNotEmptyValidator{}, feed, {.thorough = true}),
                 {empty("agency.txt"), empty("stops.txt"), empty("routes.txt"), empty("trips.txt"),
                  empty("stop_times.txt")});
}

TEST(RulePresence, RequiredFieldsNonEmptyVisitsTheTableColumnsInOrder) {
  GtfsFeed feed = new_test_feed();
  Agency agency;
  // A value of only spaces counts as missing, as the expected agency_name notice shows.
  agency.agency_name = InlineText("   ");
  agency.agency_timezone = intern(feed, "Europe/Paris");
  // The explicit 7 becomes csvRowNumber; the records added without a number below are expected at
  // row 2, the first data row.
  add_record(feed.agency, agency, 7);  // agency_url missing too
  add_record(feed.stops, Stop{});
  auto& translations = present(feed, feed.translations, FeedFile::Translations);
  Translation t;
  t.translation = InlineText("x");
  // Setting only the translation leaves language empty, so the single translations notice is for
  // language.
  add_record(translations, t);
  // stop_times.stop_id is not among the checked columns.
  StopTime st;
  st.trip_id = intern(feed, "T1");
  add_record(feed.stop_times, st);

  // Without thorough mode the same gaps give no notices.
  EXPECT_TRUE(run_rule(RequiredFieldsNonEmptyValidator{}, feed).notices.empty());
  const auto missing = [](const char* file, const char* field, std::uint64_t row) {
    return Expected{"missing_required_field",
                    kError,
                    "required field is missing",
                    {{"csvRowNumber", row}, {"fieldName", field}, {"filename", file}},
                    file,
                    row,
                    field};
  };
  // Notices come table by table and then column by column within a table, so agency_name precedes
  // agency_url for the same row 7.
  expect_notices(run_rule(RequiredFieldsNonEmptyValidator{}, feed, {.thorough = true}),
                 {missing("agency.txt", "agency_name", 7), missing("agency.txt", "agency_url", 7),
                  missing("stops.txt", "stop_id", 2),
                  missing("translations.txt", "language", 2)});
}

TEST(RulePresence, MissingFeedInfo) {
  const Expected required{"missing_required_file", kError, "missing required GTFS file",
                          {{"filename", "feed_info.txt"}}, "feed_info.txt"};
  const Expected recommended{"missing_recommended_file", kWarning, "missing recommended GTFS file",
                             {{"filename", "feed_info.txt"}}, "feed_info.txt"};
  {
    GtfsFeed feed = new_test_feed();
    // With feed_info.txt absent and no translations header, only the recommended-file warning
    // appears.
    expect_notices(run_rule(MissingFeedInfoValidator{}, feed), {recommended});
    present(feed, feed.feed_info, FeedFile::FeedInfo);
    EXPECT_TRUE(run_rule(MissingFeedInfoValidator{}, feed).notices.empty());
  }
  struct Case {
    std::vector<std::string> headers;
    TableLoadStatus status;
    std::optional<Expected> expected;
  };
  // A Loaded translations header containing table_name, matched without regard to case, makes
  // feed_info.txt required; "table_names" and field_name alone do not, and HasErrors suppresses
  // both notices.
  const std::vector<Case> cases = {
      {{"TABLE_NAME", "field_name"}, TableLoadStatus::Loaded, required},
      {{"table_names"}, TableLoadStatus::Loaded, recommended},
      {{"field_name"}, TableLoadStatus::Loaded, recommended},
      {{"table_name"}, TableLoadStatus::HasErrors, std::nullopt},
      {{"field_name"}, TableLoadStatus::HasErrors, std::nullopt},
  };
  for (const Case& c : cases) {
    GtfsFeed feed = new_test_feed();
    // present returns the table itself, so its headers are replaced after the load status is set.
    present(feed, feed.translations, FeedFile::Translations, c.status).headers = c.headers;
    const NoticeContainer got = run_rule(MissingFeedInfoValidator{}, feed);
    if (c.expected) {
      expect_notices(got, {*c.expected});
    } else {
      EXPECT_TRUE(got.notices.empty());
    }
  }
}

}  // namespace
}  // namespace orvel
