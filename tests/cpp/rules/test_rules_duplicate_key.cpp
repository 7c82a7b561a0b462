// Primary keys that repeat.
#include <gtest/gtest.h>

#include "core/rules/duplicate_key.hpp"
#include "rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Tests DuplicateKeyValidator on feeds built in memory; dup builds the expected duplicate_key
// notice from the file, the first and repeating rows, and the key's field names and values. Each
// later repeat is paired with the first row holding that key. Key text must match exactly, so "s1"
// and "S1 " stay apart, and empty or absent keys never clash. A load error in stops.txt does not
// skip the table, and the fare product key includes rider_category_id only in thorough mode.
// Absent optional tables give nothing.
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
  add_record(products, a);
  add_record(products, b);
  add_record(products, c);
  add_record(products, c);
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
  add_record(transfers, t);
  Transfer other_trip = t;
  other_trip.from_trip_id = intern(feed, "T1");  // differs: no repeat
  add_record(transfers, other_trip);
  Transfer no_to = t;
  no_to.to_stop_id.reset();  // never takes part
  add_record(transfers, no_to);
  add_record(transfers, no_to);
  add_record(transfers, t);
  expect_notices(run_rule(DuplicateKeyValidator{}, feed),
                 {dup("transfers.txt", 2, 6, "from_stop_id,to_stop_id,from_route_id,to_trip_id",
                      "S1,S2,R1,T9")});
}

TEST(RuleDuplicateKey, AbsentOptionalTablesAreSkipped) {
  GtfsFeed feed = new_test_feed();
  EXPECT_TRUE(run_rule(DuplicateKeyValidator{}, feed).notices.empty());
}

}  // namespace
}  // namespace orvel
