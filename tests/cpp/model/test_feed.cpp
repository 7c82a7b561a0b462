// The feed record: file statuses, file_has_errors, the trip index and
// stop_times_by_trip.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "model/feed.hpp"

namespace orvel {
namespace {

TEST(FeedFileNames, ThirtyTwoNamesInFieldOrder) {
  EXPECT_EQ(kFeedFileNames.size(), 32u);
  EXPECT_EQ(feed_file_name(FeedFile::Agency), "agency.txt");
  EXPECT_EQ(feed_file_name(FeedFile::StopTimes), "stop_times.txt");
  EXPECT_EQ(feed_file_name(FeedFile::Locations), "locations.geojson");
  EXPECT_EQ(feed_file_name(FeedFile::Translations), "translations.txt");
}

TEST(FileHasErrors, Cases) {
  GtfsFeed feed;
  // A feed without statuses answers false for everything.
  EXPECT_FALSE(file_has_errors(feed, "stops.txt"));
  EXPECT_EQ(feed.file_status.size(), 0u);

  feed.file_status.set(FeedFile::Stops, TableLoadStatus::Absent);
  EXPECT_EQ(feed.file_status.size(), 32u);
  feed.file_status.set(FeedFile::Routes, TableLoadStatus::HasErrors);
  feed.file_status.set(FeedFile::Agency, TableLoadStatus::Loaded);
  feed.file_status.set(FeedFile::Calendar, TableLoadStatus::HasErrors);
  feed.file_status.set(FeedFile::Locations, TableLoadStatus::HasErrors);
  feed.file_status.set(FeedFile::FeedInfo, TableLoadStatus::Loaded);

  struct Case {
    const char* name;
    bool errors;
  };
  const std::vector<Case> cases = {
      {"stops.txt", true},           // absent and required
      {"trips.txt", true},           // absent (never set) and required
      {"stop_times.txt", true},
      {"routes.txt", true},          // has errors
      {"agency.txt", false},         // loaded
      {"calendar.txt", true},        // has errors, optional
      {"calendar_dates.txt", false}, // absent, optional
      {"locations.geojson", true},
      {"feed_info.txt", false},
      {"Stops.txt", false},          // case-sensitive: no such key
      {"STOP_TIMES.TXT", false},
      {"unknown.txt", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(file_has_errors(feed, c.name), c.errors) << c.name;
}

GtfsTable<StopTime> stop_times(const std::vector<std::pair<StringId, std::uint32_t>>& rows) {
  GtfsTable<StopTime> table;
  for (const auto& [trip, sequence] : rows) {
    StopTime st;
    st.trip_id = trip;
    st.stop_sequence = sequence;
    table.records.push_back(st);
  }
  return table;
}

TEST(TripIndex, ListsAreStableSortedByUnsignedSequence) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const auto table = stop_times({
      {7, 3},     // 0
      {7, kMax},  // 1
      {0, 1},     // 2: no trip, still counts in the positions
      {7, 1},     // 3
      {7, 3},     // 4: equal sequence keeps file order
      {9, 0},     // 5
  });
  const TripIndex index = build_trip_index(table);
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(index.count(0), 0u);
  EXPECT_EQ(index.at(7), (std::vector<std::size_t>{3, 0, 4, 1}));
  EXPECT_EQ(index.at(9), (std::vector<std::size_t>{5}));
  EXPECT_TRUE(build_trip_index(GtfsTable<StopTime>{}).empty());
}

TEST(StopTimesByTrip, TripsOrderedByTheirFirstRow) {
  // Trip A (id 1) at rows 1 and 5, trip B (id 2) at rows 0 and 7: B first.
  GtfsFeed feed;
  feed.stop_times = stop_times({
      {2, 10}, {1, 20}, {3, 0}, {3, 0}, {3, 0}, {1, 10}, {4, 0}, {2, 5},
  });
  feed.trip_index = build_trip_index(feed.stop_times);
  const auto trips = stop_times_by_trip(feed);
  ASSERT_EQ(trips.size(), 4u);
  std::vector<StringId> order;
  for (const auto& [trip, rows] : trips) order.push_back(trip);
  EXPECT_EQ(order, (std::vector<StringId>{2, 1, 3, 4}));
  // Each list in stop_sequence order: the first row is not the list's head.
  EXPECT_EQ(std::vector<std::size_t>(trips[0].second.begin(), trips[0].second.end()),
            (std::vector<std::size_t>{7, 0}));
  EXPECT_EQ(std::vector<std::size_t>(trips[1].second.begin(), trips[1].second.end()),
            (std::vector<std::size_t>{5, 1}));
  EXPECT_TRUE(stop_times_by_trip(GtfsFeed{}).empty());
}

TEST(GtfsTableRows, RowNumberFallsBackToIndexPlusTwo) {
  GtfsTable<Stop> table;
  table.records.resize(3);
  table.row_numbers = {5, 9};
  EXPECT_EQ(table.row_number(0), 5u);
  EXPECT_EQ(table.row_number(1), 9u);
  EXPECT_EQ(table.row_number(2), 4u);
  EXPECT_EQ(GtfsTable<Stop>{}.row_number(0), 2u);
}

}  // namespace
}  // namespace orvel
