// Presence and required-content rules.
#include <gtest/gtest.h>

#include "rules/feed/presence.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Tests the presence rules: required calendar files, the stops file, required tables and columns,
// and feed_info.txt. new_test_feed gives a stops table that is present but has neither header nor
// rows. present marks an optional table as loaded, with a given load status where one is passed.
// Several rules speak only in thorough mode, and the column check walks tables and columns in its
// own fixed order, which the tests compare notice by notice.
TEST(RulePresence, CalendarPresenceNeedsOneOfTheTwoFiles) {
  GtfsFeed feed = new_test_feed();
  // With neither calendar table present, the error carries an empty context.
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
  const Expected missing{"missing_required_file", kError, "missing required GTFS file",
                         {{"filename", "stops.txt"}}, "stops.txt"};
  {
    GtfsFeed feed = new_test_feed();  // present, no header, no rows
    expect_notices(run_rule(MissingStopsFileValidator{}, feed), {missing});
  }
  {
    GtfsFeed feed = new_test_feed();
    // A stops table the loader marked absent gives nothing.
    feed.file_status.set(FeedFile::Stops, TableLoadStatus::Absent);  // the loader reported it
    EXPECT_TRUE(run_rule(MissingStopsFileValidator{}, feed).notices.empty());
  }
  {
    GtfsFeed feed = new_test_feed();
    feed.locations.emplace();  // even a malformed document counts
    EXPECT_TRUE(run_rule(MissingStopsFileValidator{}, feed).notices.empty());
  }
  {
    GtfsFeed feed = new_test_feed();
    feed.stops.headers = {"stop_id"};  // header only
    EXPECT_TRUE(run_rule(MissingStopsFileValidator{}, feed).notices.empty());
  }
}

TEST(RulePresence, RequiredTablesNotEmptyInThoroughModeOnly) {
  GtfsFeed feed = new_test_feed();
  // Default mode reports nothing.
  EXPECT_TRUE(run_rule(RequiredTablesNotEmptyValidator{}, feed).notices.empty());
  const auto empty = [](const char* file) {
    return Expected{"empty_file", kError, "GTFS table has no rows", {{"filename", file}}, file};
  };
  // A headerless stops table is left to missing_stops_file.
  expect_notices(run_rule(RequiredTablesNotEmptyValidator{}, feed, {.thorough = true}),
                 {empty("agency.txt"), empty("routes.txt"), empty("trips.txt"),
                  empty("stop_times.txt")});
  // Once stops has a header, it is reported empty like the rest, between agency.txt and
  // routes.txt.
  feed.stops.headers = {"stop_id"};
  expect_notices(run_rule(RequiredTablesNotEmptyValidator{}, feed, {.thorough = true}),
                 {empty("agency.txt"), empty("stops.txt"), empty("routes.txt"), empty("trips.txt"),
                  empty("stop_times.txt")});
}

TEST(RulePresence, RequiredFieldsNonEmptyVisitsTheTableColumnsInOrder) {
  GtfsFeed feed = new_test_feed();
  Agency agency;
  // A name made only of spaces counts as missing.
  agency.agency_name = InlineText("   ");
  agency.agency_timezone = intern(feed, "Europe/Paris");
  add_record(feed.agency, agency, 7);  // agency_url missing too
  // The empty stop lands on row 2; the translation gets its text but no language.
  add_record(feed.stops, Stop{});
  auto& translations = present(feed, feed.translations, FeedFile::Translations);
  Translation t;
  t.translation = InlineText("x");
  add_record(translations, t);
  // stop_times.stop_id is not among the checked columns.
  StopTime st;
  st.trip_id = intern(feed, "T1");
  add_record(feed.stop_times, st);

  // Default mode reports nothing.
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
  // Row numbers follow each table's own records, and tables without records add nothing.
  expect_notices(run_rule(RequiredFieldsNonEmptyValidator{}, feed, {.thorough = true}),
                 {missing("agency.txt", "agency_name", 7), missing("agency.txt", "agency_url", 7),
                  missing("stops.txt", "stop_id", 2),
                  missing("translations.txt", "language", 2)});
}

// One empty record in each table: every checked column of the 29 tables is
// reported, tables in order, columns in order, and nothing else.
TEST(RulePresence, RequiredFieldsNonEmptyCoversExactlyTheTableOfColumns) {
  GtfsFeed feed = new_test_feed();
  add_record(feed.agency, Agency{});
  add_record(feed.stops, Stop{});
  add_record(feed.routes, Route{});
  add_record(feed.trips, Trip{});
  add_record(feed.stop_times, StopTime{});
  add_record(present(feed, feed.calendar, FeedFile::Calendar), Calendar{});
  add_record(present(feed, feed.calendar_dates, FeedFile::CalendarDates), CalendarDate{});
  add_record(present(feed, feed.fare_attributes, FeedFile::FareAttributes), FareAttribute{});
  add_record(present(feed, feed.fare_rules, FeedFile::FareRules), FareRule{});
  add_record(present(feed, feed.fare_media, FeedFile::FareMedia), FareMedia{});
  add_record(present(feed, feed.fare_products, FeedFile::FareProducts), FareProduct{});
  add_record(present(feed, feed.fare_leg_rules, FeedFile::FareLegRules), FareLegRule{});
  add_record(present(feed, feed.fare_transfer_rules, FeedFile::FareTransferRules),
             FareTransferRule{});
  add_record(present(feed, feed.fare_leg_join_rules, FeedFile::FareLegJoinRules),
             FareLegJoinRule{});
  add_record(present(feed, feed.areas, FeedFile::Areas), Area{});
  add_record(present(feed, feed.stop_areas, FeedFile::StopAreas), StopArea{});
  add_record(present(feed, feed.timeframes, FeedFile::Timeframes), Timeframe{});
  add_record(present(feed, feed.rider_categories, FeedFile::RiderCategories), RiderCategory{});
  add_record(present(feed, feed.shapes, FeedFile::Shapes), ShapePoint{});
  add_record(present(feed, feed.frequencies, FeedFile::Frequencies), Frequency{});
  add_record(present(feed, feed.transfers, FeedFile::Transfers), Transfer{});
  add_record(present(feed, feed.location_groups, FeedFile::LocationGroups), LocationGroup{});
  add_record(present(feed, feed.location_group_stops, FeedFile::LocationGroupStops),
             LocationGroupStop{});
  add_record(present(feed, feed.booking_rules, FeedFile::BookingRules), BookingRule{});
  add_record(present(feed, feed.networks, FeedFile::Networks), Network{});
  add_record(present(feed, feed.route_networks, FeedFile::RouteNetworks), RouteNetwork{});
  add_record(present(feed, feed.feed_info, FeedFile::FeedInfo), FeedInfo{});
  add_record(present(feed, feed.attributions, FeedFile::Attributions), Attribution{});
  add_record(present(feed, feed.levels, FeedFile::Levels), Level{});
  add_record(present(feed, feed.pathways, FeedFile::Pathways), Pathway{});
  add_record(present(feed, feed.translations, FeedFile::Translations), Translation{});

  using Column = std::pair<std::string, std::string>;
  // The table order is the rule's own, not the order in which records were added; for instance,
  // booking_rules.txt comes right after fare_rules.txt. The records in fare_transfer_rules.txt and
  // transfers.txt have no checked column, so 29 of the 31 tables give notices, 45 in all.
  const std::vector<Column> expected = {
      {"agency.txt", "agency_name"},
      {"agency.txt", "agency_url"},
      {"agency.txt", "agency_timezone"},
      {"stops.txt", "stop_id"},
      {"routes.txt", "route_id"},
      {"trips.txt", "route_id"},
      {"trips.txt", "service_id"},
      {"trips.txt", "trip_id"},
      {"stop_times.txt", "trip_id"},
      {"calendar.txt", "service_id"},
      {"calendar_dates.txt", "service_id"},
      {"fare_attributes.txt", "fare_id"},
      {"fare_attributes.txt", "currency_type"},
      {"fare_rules.txt", "fare_id"},
      {"booking_rules.txt", "booking_rule_id"},
      {"fare_media.txt", "fare_media_id"},
      {"fare_products.txt", "fare_product_id"},
      {"fare_products.txt", "currency"},
      {"fare_leg_rules.txt", "fare_product_id"},
      {"fare_leg_join_rules.txt", "from_network_id"},
      {"fare_leg_join_rules.txt", "to_network_id"},
      {"shapes.txt", "shape_id"},
      {"frequencies.txt", "trip_id"},
      {"feed_info.txt", "feed_publisher_name"},
      {"feed_info.txt", "feed_publisher_url"},
      {"feed_info.txt", "feed_lang"},
      {"attributions.txt", "organization_name"},
      {"levels.txt", "level_id"},
      {"pathways.txt", "pathway_id"},
      {"pathways.txt", "from_stop_id"},
      {"pathways.txt", "to_stop_id"},
      {"areas.txt", "area_id"},
      {"stop_areas.txt", "area_id"},
      {"stop_areas.txt", "stop_id"},
      {"timeframes.txt", "service_id"},
      {"rider_categories.txt", "rider_category_id"},
      {"rider_categories.txt", "rider_category_name"},
      {"networks.txt", "network_id"},
      {"route_networks.txt", "route_id"},
      {"route_networks.txt", "network_id"},
      {"translations.txt", "language"},
      {"translations.txt", "translation"},
      {"location_groups.txt", "location_group_id"},
      {"location_group_stops.txt", "location_group_id"},
      {"location_group_stops.txt", "stop_id"},
  };
  std::vector<Column> got;
  for (const ValidationNotice& n :
       run_rule(RequiredFieldsNonEmptyValidator{}, feed, {.thorough = true}).notices) {
    ASSERT_EQ(n.code(), "missing_required_field");
    // Every notice must name its file, field and row directly, or the test stops.
    ASSERT_TRUE(n.file() && n.field() && n.csv_row_number());
    EXPECT_EQ(*n.csv_row_number(), 2u);
    got.emplace_back(*n.file(), *n.field());
  }
  EXPECT_EQ(got, expected);
}

TEST(RulePresence, MissingFeedInfo) {
  const Expected required{"missing_required_file", kError, "missing required GTFS file",
                          {{"filename", "feed_info.txt"}}, "feed_info.txt"};
  const Expected recommended{"missing_recommended_file", kWarning, "missing recommended GTFS file",
                             {{"filename", "feed_info.txt"}}, "feed_info.txt"};
  {
    GtfsFeed feed = new_test_feed();
    // Without translations.txt, a missing feed_info.txt is only recommended.
    expect_notices(run_rule(MissingFeedInfoValidator{}, feed), {recommended});
    present(feed, feed.feed_info, FeedFile::FeedInfo);
    EXPECT_TRUE(run_rule(MissingFeedInfoValidator{}, feed).notices.empty());
  }
  struct Case {
    std::vector<std::string> headers;
    TableLoadStatus status;
    std::optional<Expected> expected;
  };
  // A translations header with table_name, even in capitals, makes feed_info.txt required.
  // table_names or field_name alone leave it recommended. A translations table loaded with errors
  // gives nothing at all.
  const std::vector<Case> cases = {
      {{"TABLE_NAME", "field_name"}, TableLoadStatus::Loaded, required},
      {{"table_names"}, TableLoadStatus::Loaded, recommended},
      {{"field_name"}, TableLoadStatus::Loaded, recommended},
      {{"table_name"}, TableLoadStatus::HasErrors, std::nullopt},
      {{"field_name"}, TableLoadStatus::HasErrors, std::nullopt},
  };
  for (const Case& c : cases) {
    GtfsFeed feed = new_test_feed();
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
