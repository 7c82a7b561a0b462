// The feed record: the file list, file statuses, file_has_errors, typed table
// access, the trip index, stop_times_by_trip and the cached lookups.

#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <thread>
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
  EXPECT_EQ(feed_file_of<StopTime>, FeedFile::StopTimes);
  EXPECT_EQ(feed_file_of<Translation>, FeedFile::Translations);
  std::vector<std::string_view> required;
  for (std::size_t i = 0; i < kFeedFileCount; ++i) {
    if (kFeedFileRequired[i]) required.push_back(kFeedFileNames[i]);
  }
  EXPECT_EQ(required, (std::vector<std::string_view>{"agency.txt", "stops.txt", "routes.txt",
                                                     "trips.txt", "stop_times.txt"}));
}

TEST(FileHasErrors, Cases) {
  GtfsFeed feed;
  // A feed without statuses answers false for everything.
  EXPECT_FALSE(file_has_errors(feed, FeedFile::Stops));
  EXPECT_EQ(feed.file_status.size(), 0u);

  feed.file_status.set(FeedFile::Stops, TableLoadStatus::Absent);
  EXPECT_EQ(feed.file_status.size(), 32u);
  feed.file_status.set(FeedFile::Routes, TableLoadStatus::HasErrors);
  feed.file_status.set(FeedFile::Agency, TableLoadStatus::Loaded);
  feed.file_status.set(FeedFile::Calendar, TableLoadStatus::HasErrors);
  feed.file_status.set(FeedFile::Locations, TableLoadStatus::HasErrors);
  feed.file_status.set(FeedFile::FeedInfo, TableLoadStatus::Loaded);

  struct Case {
    FeedFile file;
    bool errors;
  };
  const std::vector<Case> cases = {
      {FeedFile::Stops, true},           // absent and required
      {FeedFile::Trips, true},           // absent (never set) and required
      {FeedFile::StopTimes, true},
      {FeedFile::Routes, true},          // has errors
      {FeedFile::Agency, false},         // loaded
      {FeedFile::Calendar, true},        // has errors, optional
      {FeedFile::CalendarDates, false},  // absent, optional
      {FeedFile::Locations, true},
      {FeedFile::FeedInfo, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_has_errors(feed, c.file), c.errors) << feed_file_name(c.file);
  }
  // The name lookup stays byte-exact.
  EXPECT_EQ(feed.file_status.find("Stops.txt"), std::nullopt);
  EXPECT_EQ(feed.file_status.find("stops.txt"), TableLoadStatus::Absent);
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

std::vector<std::size_t> positions(std::span<const RowIndex> rows) {
  std::vector<std::size_t> out;
  for (RowIndex r : rows) out.push_back(index_of(r));
  return out;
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
  const GroupIndex index = build_trip_index(table);
  EXPECT_EQ(index.size(), 2u);
  EXPECT_FALSE(index.contains(0));
  EXPECT_EQ(positions(index.find(7)), (std::vector<std::size_t>{3, 0, 4, 1}));
  EXPECT_EQ(positions(index.find(9)), (std::vector<std::size_t>{5}));
  EXPECT_TRUE(index.find(8).empty());
  EXPECT_TRUE(build_trip_index(GtfsTable<StopTime>{}).empty());
}

// The trip index of a table large enough to be built in parallel blocks:
// trips in runs that cross the blocks' edges, trips that come back far
// apart, rows without a trip, sequences out of order and repeated. The index
// must be the one a plain stable sort gives, whatever the pool size.
TEST(TripIndex, LargeTablesGiveTheSameGroupsOnAnyPoolSize) {
  std::mt19937 random(7);
  std::vector<std::pair<StringId, std::uint32_t>> rows;
  StringId next_trip = 1;
  while (rows.size() < 300'000) {
    const StringId trip = random() % 4 == 0 && next_trip > 1 ? 1 + random() % (next_trip - 1)
                                                               : next_trip++;
    const std::size_t length = random() % 3 == 0 ? 1 + random() % 70'000 : 1 + random() % 40;
    for (std::size_t k = 0; k < length; ++k) {
      rows.emplace_back(random() % 50 == 0 ? 0 : trip, static_cast<std::uint32_t>(random() % 30));
    }
  }
  const auto table = stop_times(rows);

  // The expected groups: first appearance order, stable by sequence.
  std::vector<StringId> order;
  std::map<StringId, std::vector<std::size_t>> expected;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].first == 0) continue;
    auto& list = expected[rows[i].first];
    if (list.empty()) order.push_back(rows[i].first);
    list.push_back(i);
  }
  for (auto& [trip, list] : expected) {
    std::stable_sort(list.begin(), list.end(),
                     [&](std::size_t a, std::size_t b) { return rows[a].second < rows[b].second; });
  }

  for (const int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    const GroupIndex index = tbb::task_arena(threads).execute([&] { return build_trip_index(table); });
    ASSERT_EQ(index.size(), order.size());
    for (std::size_t g = 0; g < order.size(); ++g) {
      ASSERT_EQ(index.key(g), order[g]);
      ASSERT_EQ(positions(index.rows(g)), expected[order[g]]);
      ASSERT_EQ(positions(index.find(order[g])), expected[order[g]]);
    }
    EXPECT_FALSE(index.contains(0));
  }
}

TEST(StopTimesByTrip, TripsOrderedByTheirFirstRow) {
  // Trip A (id 1) at rows 1 and 5, trip B (id 2) at rows 0 and 7: B first.
  GtfsFeed feed;
  feed.stop_times = stop_times({
      {2, 10}, {1, 20}, {3, 0}, {3, 0}, {3, 0}, {1, 10}, {4, 0}, {2, 5},
  });
  // Built while loading, or on first use for a feed built in memory: the
  // same groups either way.
  for (const bool prebuilt : {true, false}) {
    GtfsFeed copy = feed;
    if (prebuilt) copy.trip_index = build_trip_index(copy.stop_times);
    const GroupIndex& trips = stop_times_by_trip(copy);
    ASSERT_EQ(trips.size(), 4u);
    std::vector<StringId> order;
    for (const auto& [trip, rows] : trips) order.push_back(trip);
    EXPECT_EQ(order, (std::vector<StringId>{2, 1, 3, 4}));
    // Each list in stop_sequence order: the first row is not the list's head.
    EXPECT_EQ(positions(trips[0].rows), (std::vector<std::size_t>{7, 0}));
    EXPECT_EQ(positions(trips[1].rows), (std::vector<std::size_t>{5, 1}));
  }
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

TEST(GtfsTableRows, AppendStoresRowNumbersOnlyFromTheFirstRowOutOfPlace) {
  GtfsTable<Stop> table;
  table.append(Stop{}, 2);
  table.append(Stop{}, 3);
  EXPECT_TRUE(table.row_numbers.empty());  // rows i + 2 so far
  table.append(Stop{}, 7);                 // a row before it was skipped
  table.append(Stop{}, 8);
  EXPECT_EQ(table.row_numbers, (std::vector<std::uint64_t>{2, 3, 7, 8}));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(table.row_number(i), table.row_numbers[i]);

  GtfsTable<Stop> first_out_of_place;
  first_out_of_place.append(Stop{}, 5);
  first_out_of_place.append(Stop{}, 3);  // never assumed to grow
  EXPECT_EQ(first_out_of_place.row_numbers, (std::vector<std::uint64_t>{5, 3}));
}

TEST(TypedAccess, ViewsOfPresentAndAbsentTables) {
  GtfsFeed feed;
  feed.stops.records.resize(2);
  feed.stops.row_numbers = {2, 5};
  feed.stops.records[1].stop_id = 42;
  EXPECT_TRUE(feed.has<Stop>());
  EXPECT_FALSE(feed.has<Level>());
  EXPECT_TRUE(feed.get<Level>().empty());
  EXPECT_TRUE(feed.get<Level>().headers().empty());
  feed.levels.emplace();
  EXPECT_TRUE(feed.has<Level>());  // present with no records

  std::vector<std::tuple<std::size_t, StringId, std::uint64_t>> seen;
  for (const auto& [i, stop, row] : feed.get<Stop>()) seen.emplace_back(index_of(i), stop.stop_id, row);
  EXPECT_EQ(seen, (std::vector<std::tuple<std::size_t, StringId, std::uint64_t>>{{0, 0, 2},
                                                                                   {1, 42, 5}}));
  EXPECT_EQ(feed.get<Stop>()[row_index(1)].stop_id, 42u);
  EXPECT_EQ(feed.get<Stop>().row_number(row_index(1)), 5u);
}

GtfsTable<Stop> stops_with(const std::vector<std::pair<StringId, std::optional<StringId>>>& rows) {
  GtfsTable<Stop> table;
  for (const auto& [id, parent] : rows) {
    Stop s;
    s.stop_id = id;
    s.parent_station = parent;
    table.records.push_back(s);
  }
  return table;
}

TEST(IdIndex, FirstOrLastRecordWinsAndEmptyIdsAreLeftOutUnlessKept) {
  const auto table = stops_with({{5, std::nullopt}, {0, std::nullopt}, {5, 7}, {6, 0}});
  const IdIndex first = id_index_first(table, &Stop::stop_id);
  const IdIndex last = id_index_last(table, &Stop::stop_id);
  EXPECT_EQ(first.find(5), row_index(0));
  EXPECT_EQ(last.find(5), row_index(2));
  EXPECT_EQ(first.find(0), std::nullopt);
  EXPECT_EQ(id_index_first(table, &Stop::stop_id, KeepEmptyId::Yes).find(0), row_index(1));
  // Optional id columns: an absent id is never indexed, id 0 only if kept.
  const IdIndex parents = id_index_last(table, &Stop::parent_station);
  EXPECT_EQ(parents.size(), 1u);
  EXPECT_EQ(parents.find(7), row_index(2));
  EXPECT_EQ(id_index_last(table, &Stop::parent_station, KeepEmptyId::Yes).size(), 2u);
}

TEST(GroupIndex, GroupsInFirstAppearanceOrderWithRowsInFileOrder) {
  const auto table = stops_with({{1, 9}, {2, 8}, {3, std::nullopt}, {4, 9}, {5, 0}, {6, 8}});
  const GroupIndex groups = group_rows(table, &Stop::parent_station);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups.key(0), 9u);
  EXPECT_EQ(positions(groups.rows(0)), (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(groups.key(1), 8u);
  EXPECT_EQ(positions(groups.find(8)), (std::vector<std::size_t>{1, 5}));
  EXPECT_TRUE(groups.find(0).empty());
}

TEST(FeedIndexes, BuiltOnceAndSharedByConcurrentReaders) {
  GtfsFeed feed;
  feed.stops = stops_with({{1, std::nullopt}, {2, 1}, {1, std::nullopt}});
  std::vector<const IdIndex*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] { seen[t] = &feed.index().last<&Stop::stop_id>(); });
  }
  for (auto& t : threads) t.join();
  for (const IdIndex* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(seen[0]->find(1), row_index(2));
  EXPECT_EQ(feed.index().first<&Stop::stop_id>().find(1), row_index(0));
  EXPECT_EQ(positions(feed.index().groups<&Stop::parent_station>().find(1)),
            (std::vector<std::size_t>{1}));
  // An absent table gives empty lookups.
  EXPECT_TRUE(feed.index().last<&Level::level_id>().empty());
}

}  // namespace
}  // namespace orvel
