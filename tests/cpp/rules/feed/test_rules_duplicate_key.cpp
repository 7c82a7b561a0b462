// Primary keys that repeat.
#include <gtest/gtest.h>

#include "rules/feed/duplicate_key.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Tests the duplicate primary key rule, which pairs each repeated key with the row of its first
// occurrence and names the key columns and values in the notice. Feeds are built by hand, present
// marks optional tables as loaded, and notices follow a fixed table order. The tests pin down what
// counts as equal: case matters, the padded stop id shown matches, and blank keys are left out.
// They also show how the fare product key depends on thorough mode and how transfer keys are
// spelled from the columns a record sets.
Expected dup(const char* file, std::uint64_t old_row, std::uint64_t new_row, const char* name,
             const char* value) {
  return {"duplicate_key",
          kError,
          "Duplicate primary key value",
          {{"filename", file},
           {"oldCsvRowNumber", old_row},
           {"newCsvRowNumber", new_row},
           {"fieldName1", name},
           {"fieldValue1", value}}};
}

TEST(RuleDuplicateKey, EveryRepeatIsPairedWithTheFirstOccurrence) {
  GtfsFeed feed = new_test_feed();
  // The loaded stops table has errors: it is checked all the same.
  feed.file_status.set(FeedFile::Stops, TableLoadStatus::HasErrors);
  // Rows 2 to 9 with gaps. "s1" differs by case and is not a repeat, and "S1 " on row 5 matches
  // "S1". The two empty ids on rows 6 and 7 are not reported, and row 9 is paired with row 2, not
  // with row 5.
  for (const auto& [text, row] : std::vector<std::pair<const char*, std::uint64_t>>{
           {"S1", 2}, {"s1", 3}, {"S1 ", 5}, {"", 6}, {"", 7}, {"S1", 9}}) {
    Stop stop;
    stop.stop_id = intern(feed, text);
    add_record(feed.stops, stop, row);
  }
  Agency with_id;
  with_id.agency_id = intern(feed, "A");
  add_record(feed.agency, Agency{});
  add_record(feed.agency, Agency{});  // two agencies without id never clash
  add_record(feed.agency, with_id);
  add_record(feed.agency, with_id);
  // agency.txt comes before stops.txt in the notices, following table order.
  expect_notices(run_rule(DuplicateKeyValidator{}, feed),
                 {dup("agency.txt", 4, 5, "agency_id", "A"), dup("stops.txt", 2, 5, "stop_id", "S1"),
                  dup("stops.txt", 2, 9, "stop_id", "S1")});
}

TEST(RuleDuplicateKey, FareProductKeyFollowsThoroughMode) {
  GtfsFeed feed = new_test_feed();
  auto& products = present(feed, feed.fare_products, FeedFile::FareProducts);
  FareProduct a;
  a.fare_product_id = intern(feed, "P");
  a.rider_category_id = intern(feed, "adult");
  FareProduct b = a;
  b.rider_category_id = intern(feed, "child");
  FareProduct c;
  c.fare_product_id = intern(feed, "Q");
  // P appears on rows 2 and 3 with different rider categories; Q repeats exactly on rows 4 and 5.
  add_record(products, a);
  add_record(products, b);
  add_record(products, c);
  add_record(products, c);
  // Default mode reports only Q, so P with two rider categories is no repeat there; thorough mode
  // reports P as well, naming fare_product_id alone.
  expect_notices(run_rule(DuplicateKeyValidator{}, feed),
                 {dup("fare_products.txt", 4, 5, "fare_product_id", "Q")});
  expect_notices(run_rule(DuplicateKeyValidator{}, feed, {.thorough = true}),
                 {dup("fare_products.txt", 2, 3, "fare_product_id", "P"),
                  dup("fare_products.txt", 4, 5, "fare_product_id", "Q")});
}

TEST(RuleDuplicateKey, TransferNamesAndValuesFollowTheRepeatingRecord) {
  GtfsFeed feed = new_test_feed();
  auto& transfers = present(feed, feed.transfers, FeedFile::Transfers);
  Transfer t;
  t.from_stop_id = intern(feed, "S1");
  t.to_stop_id = intern(feed, "S2");
  t.from_route_id = intern(feed, "R1");
  t.to_trip_id = intern(feed, "T9");
  // t sets four key columns. The records on rows 3, 4 and 5 differ from it, and row 6 repeats it.
  add_record(transfers, t);
  Transfer other_trip = t;
  other_trip.from_trip_id = intern(feed, "T1");  // differs: no repeat
  add_record(transfers, other_trip);
  Transfer no_to = t;
  no_to.to_stop_id.reset();  // never takes part
  add_record(transfers, no_to);
  add_record(transfers, no_to);
  add_record(transfers, t);
  // fieldName1 and fieldValue1 list only the columns the repeating record sets, joined by commas;
  // the two records without to_stop_id are not paired.
  expect_notices(run_rule(DuplicateKeyValidator{}, feed),
                 {dup("transfers.txt", 2, 6, "from_stop_id,to_stop_id,from_route_id,to_trip_id",
                      "S1,S2,R1,T9")});
}

TEST(RuleDuplicateKey, AbsentOptionalTablesAreSkipped) {
  GtfsFeed feed = new_test_feed();
  // Optional tables that were never made present add no notice.
  EXPECT_TRUE(run_rule(DuplicateKeyValidator{}, feed).notices.empty());
}

// Two records with the key "K" in each of the sixteen tables: one notice per
// table, in table order, naming the table's key column.
TEST(RuleDuplicateKey, EveryTableWithItsKeyColumnInTableOrder) {
  GtfsFeed feed = new_test_feed();
  const StringId k = intern(feed, "K");
  const auto twice = [](auto& table, auto record) {
    add_record(table, record);
    add_record(table, record);
  };
  // Builds a record of type R with only the given member set to k; R is deduced from the member
  // pointer.
  const auto keyed = [&]<class R, class M>(M R::*member) {
    R record{};
    record.*member = k;
    return record;
  };
  twice(feed.agency, keyed(&Agency::agency_id));
  twice(feed.stops, keyed(&Stop::stop_id));
  twice(feed.routes, keyed(&Route::route_id));
  twice(feed.trips, keyed(&Trip::trip_id));
  twice(present(feed, feed.calendar, FeedFile::Calendar), keyed(&Calendar::service_id));
  twice(present(feed, feed.fare_attributes, FeedFile::FareAttributes),
        keyed(&FareAttribute::fare_id));
  twice(present(feed, feed.fare_media, FeedFile::FareMedia), keyed(&FareMedia::fare_media_id));
  twice(present(feed, feed.fare_products, FeedFile::FareProducts),
        keyed(&FareProduct::fare_product_id));
  twice(present(feed, feed.areas, FeedFile::Areas), keyed(&Area::area_id));
  twice(present(feed, feed.levels, FeedFile::Levels), keyed(&Level::level_id));
  twice(present(feed, feed.pathways, FeedFile::Pathways), keyed(&Pathway::pathway_id));
  twice(present(feed, feed.location_groups, FeedFile::LocationGroups),
        keyed(&LocationGroup::location_group_id));
  twice(present(feed, feed.booking_rules, FeedFile::BookingRules),
        keyed(&BookingRule::booking_rule_id));
  twice(present(feed, feed.networks, FeedFile::Networks), keyed(&Network::network_id));
  twice(present(feed, feed.rider_categories, FeedFile::RiderCategories),
        keyed(&RiderCategory::rider_category_id));
  Transfer transfer;
  transfer.from_stop_id = k;
  transfer.to_stop_id = k;
  // Here transfers.txt is keyed by both stop ids, giving "K,K".
  twice(present(feed, feed.transfers, FeedFile::Transfers), transfer);
  // Tables whose keys this rule does not check.
  twice(present(feed, feed.calendar_dates, FeedFile::CalendarDates),
        keyed(&CalendarDate::service_id));
  twice(feed.stop_times, keyed(&StopTime::trip_id));

  expect_notices(run_rule(DuplicateKeyValidator{}, feed),
                 {dup("agency.txt", 2, 3, "agency_id", "K"),
                  dup("stops.txt", 2, 3, "stop_id", "K"),
                  dup("routes.txt", 2, 3, "route_id", "K"),
                  dup("trips.txt", 2, 3, "trip_id", "K"),
                  dup("calendar.txt", 2, 3, "service_id", "K"),
                  dup("fare_attributes.txt", 2, 3, "fare_id", "K"),
                  dup("fare_media.txt", 2, 3, "fare_media_id", "K"),
                  dup("fare_products.txt", 2, 3, "fare_product_id", "K"),
                  dup("areas.txt", 2, 3, "area_id", "K"),
                  dup("levels.txt", 2, 3, "level_id", "K"),
                  dup("pathways.txt", 2, 3, "pathway_id", "K"),
                  dup("location_groups.txt", 2, 3, "location_group_id", "K"),
                  dup("booking_rules.txt", 2, 3, "booking_rule_id", "K"),
                  dup("networks.txt", 2, 3, "network_id", "K"),
                  dup("rider_categories.txt", 2, 3, "rider_category_id", "K"),
                  dup("transfers.txt", 2, 3, "from_stop_id,to_stop_id", "K,K")});
}

}  // namespace
}  // namespace orvel
