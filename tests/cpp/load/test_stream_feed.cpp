// The load step over members of 32 MiB and more: the same feed as a zip
// (streamed, deflated) and as a folder (in memory) gives the same notices,
// statuses and tables. The members are generated here, never committed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "load/load_step.hpp"
#include "model/records.hpp"
#include "test_load_support.hpp"

namespace orvel {
namespace {

using testing_support::TempDir;
using testing_support::directory_input;
using testing_support::write_zip;
using testing_support::zip_input;

constexpr std::size_t kStreamed = std::size_t{1} << 25;

// Padding in a column the records do not keep, so that few rows make a large
// member; every 7th value is quoted and holds a comma and a line break, and
// lengths vary so that such values straddle the reader buffers' edges.
std::string padding(std::size_t i) {
  std::string pad(180 + (i * 37) % 300, 'p');
  if (i % 7 == 0) return "\"" + pad.substr(0, 60) + ",\n" + pad.substr(60) + "\"";
  return pad;
}

std::string line_end(std::size_t i) {
  if (i % 11 == 0) return "\r\n";
  if (i % 13 == 0) return "\r";
  if (i % 17 == 0) return "\n\n";  // a blank line
  return "\n";
}

// Rows until the member holds at least `min_bytes`, with field-check findings
// in the first batch, at the batch boundary and in the last partial batch.
std::string stop_times_member(std::size_t min_bytes, std::size_t* rows_out) {
  std::string s = "\xEF\xBB\xBF" "trip_id,arrival_time,departure_time,stop_id,stop_sequence,padding\n";
  std::size_t i = 0;
  std::vector<std::size_t> findings = {3, 65537, 65538};
  while (s.size() < min_bytes) {
    const std::size_t row = i + 2;
    std::string arrival = "08:00:00";
    for (std::size_t f : findings) {
      if (row == f) arrival = "8:0x:00";
    }
    if (s.size() + 2000 > min_bytes) arrival = "25:61:00";  // the last rows
    if (i % 1000 == 500) {
      s += fmt::format("T{},{},08:00:00,\" S{} \",{},{}", i, arrival, i, i, padding(i));
    } else if (i % 1000 == 600) {
      s += fmt::format("T{},{}", i, arrival);  // short row
    } else if (i % 1000 == 700) {
      s += fmt::format("T{},{},08:00:00,S{},{},{},extra,more", i, arrival, i, i, padding(i));
    } else if (i % 50000 == 777) {
      s += fmt::format("T{},{},08:00:00,S{},{},bad \xE2\x82 byte", i, arrival, i, i);
    } else {
      s += fmt::format("T{},{},08:00:00,S{},{},{}", i, arrival, i, i, padding(i));
    }
    s += line_end(i);
    ++i;
  }
  *rows_out = i;
  return s;
}

// A header ERROR (a duplicated column): neither road reports field notices.
std::string trips_member(std::size_t min_bytes) {
  std::string s = "route_id,service_id,trip_id,trip_id,padding\r\n";
  std::size_t i = 0;
  while (s.size() < min_bytes) {
    s += fmt::format("R{},SV,T{},T{},{}\r\n", i % 5, i, i, i % 97 == 0 ? " " : padding(i));
    ++i;
  }
  return s;
}

void fill_context(LoadContext& c, const GtfsInput& input, LoadTestHooks* hooks) {
  c.input = &input;
  c.string_pool = new_string_pool();
  auto sizes = list_input_sizes(input);
  ASSERT_TRUE(sizes.ok());
  c.member_sizes = sizes.value();
  c.total_bytes = 1;
  for (const auto& [name, size] : c.member_sizes) c.total_bytes += size;
  c.settings.validation_date = GtfsDate{2026, 6, 1};
  c.test_hooks = hooks;
}

template <class R>
void expect_same_step(const TableLoadResult<R>& a, const TableLoadResult<R>& b) {
  ASSERT_EQ(a.outcome.index(), 2u);
  ASSERT_EQ(b.outcome.index(), 2u);
  EXPECT_EQ(a.status, b.status);
  const auto& ta = std::get<2>(a.outcome);
  const auto& tb = std::get<2>(b.outcome);
  EXPECT_EQ(ta.headers, tb.headers);
  EXPECT_EQ(ta.records.size(), tb.records.size());
  EXPECT_EQ(ta.row_numbers, tb.row_numbers);
  ASSERT_EQ(a.notices.notices.size(), b.notices.notices.size());
  for (std::size_t i = 0; i < a.notices.notices.size(); ++i) {
    ASSERT_TRUE(a.notices.notices[i] == b.notices.notices[i])
        << i << ": " << a.notices.notices[i].code() << " / " << b.notices.notices[i].code();
  }
  EXPECT_EQ(a.notices.counts, b.notices.counts);
}

TEST(StreamFeed, LargeZipMembersLoadLikeTheSameFolder) {
  TempDir dir;
  std::size_t stop_time_rows = 0;
  const std::string stop_times = stop_times_member(kStreamed + 4096, &stop_time_rows);
  const std::string trips = trips_member(kStreamed);
  dir.write("plain/stop_times.txt", stop_times);
  dir.write("plain/trips.txt", trips);
  write_zip(dir.path() / "f.zip", {{"stop_times.txt", stop_times}, {"trips.txt", trips}});

  const GtfsInput zipped = zip_input(dir.path() / "f.zip");
  const GtfsInput plain = directory_input(dir.path() / "plain");
  LoadTestHooks zip_hooks;
  LoadTestHooks dir_hooks;
  LoadContext zc;
  LoadContext dc;
  fill_context(zc, zipped, &zip_hooks);
  fill_context(dc, plain, &dir_hooks);
  // The precondition: exact top-level names declared at 2^25 bytes or more.
  ASSERT_GE(zc.member_sizes.at("stop_times.txt"), kStreamed);
  ASSERT_GE(zc.member_sizes.at("trips.txt"), kStreamed);
  ASSERT_GT(stop_time_rows, 65536u + 8192u);  // more than one batch

  TableLoadResult<StopTime> zs = load_table<StopTime>(zc, "stop_times.txt");
  TableLoadResult<StopTime> ds = load_table<StopTime>(dc, "stop_times.txt");
  TableLoadResult<Trip> zt = load_table<Trip>(zc, "trips.txt");
  TableLoadResult<Trip> dt = load_table<Trip>(dc, "trips.txt");
  EXPECT_EQ(zip_hooks.roads(), (std::vector<std::pair<std::string, LoaderRoad>>{
                                   {"stop_times.txt", LoaderRoad::Streaming},
                                   {"trips.txt", LoaderRoad::Streaming}}));
  {
    SCOPED_TRACE("stop_times");
    expect_same_step(zs, ds);
  }
  {
    SCOPED_TRACE("trips");
    expect_same_step(zt, dt);
  }
  // The fixture reaches what it is meant to.
  std::vector<std::uint64_t> invalid_time_rows;
  for (const ValidationNotice& n : zs.notices.notices) {
    if (n.code() == "invalid_time" && n.csv_row_number()) invalid_time_rows.push_back(*n.csv_row_number());
  }
  ASSERT_GE(invalid_time_rows.size(), 4u);
  EXPECT_EQ(invalid_time_rows[0], 3u);
  EXPECT_EQ(invalid_time_rows[1], 65537u);
  EXPECT_EQ(invalid_time_rows[2], 65538u);
  EXPECT_TRUE(zt.notices.has_errors());
  for (const ValidationNotice& n : zt.notices.notices) EXPECT_FALSE(n.csv_row_number().has_value());
}

}  // namespace
}  // namespace orvel
