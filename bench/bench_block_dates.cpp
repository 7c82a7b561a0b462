// Rules over service dates under hostile calendars: an in-memory feed whose
// services run from year 0 to year 9999 with exceptions, and blocks whose
// trips overlap, so that every pair of a block asks for the first day two
// services share. Reports milliseconds and the notices; never fails.
//
// Build with -DORVEL_BUILD_BENCH=ON and run: build/bench/bench_block_dates

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "engine/executor.hpp"
#include "model/string_pool.hpp"
#include "rules/trips/blocks.hpp"

using namespace orvel;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `services` services over 0000-01-01..9999-12-31, each on one weekday, with
// `exceptions` removed and added dates each; `blocks` blocks of `trips`
// trips each, all overlapping, the services taken in turn.
GtfsFeed hostile_feed(int services, int exceptions, int blocks, int trips) {
  GtfsFeed feed;
  feed.string_pool = new_string_pool();
  for (std::size_t i = 0; i < kFeedFileCount; ++i) {
    feed.file_status.set(static_cast<FeedFile>(i),
                         i < 7 ? TableLoadStatus::Loaded : TableLoadStatus::Absent);
  }
  feed.calendar.emplace();
  feed.calendar_dates.emplace();
  StringPool& pool = *feed.string_pool;
  for (int s = 0; s < services; ++s) {
    Calendar c;
    c.service_id = pool.intern(fmt::format("S{}", s));
    BinaryFlag* days[] = {&c.monday, &c.tuesday, &c.wednesday, &c.thursday,
                          &c.friday, &c.saturday, &c.sunday};
    for (BinaryFlag* d : days) *d = BinaryFlag::Zero;
    *days[s % 7] = BinaryFlag::One;
    c.start_date = GtfsDate{0, 1, 1};
    c.end_date = GtfsDate{9999, 12, 31};
    feed.calendar->records.push_back(c);
    for (int e = 0; e < exceptions; ++e) {
      CalendarDate d;
      d.service_id = c.service_id;
      d.date = GtfsDate{(s * 37 + e * 101) % 10000, static_cast<std::uint8_t>(1 + e % 12),
                        static_cast<std::uint8_t>(1 + e % 28)};
      d.exception_type = e % 3 == 0 ? ExceptionType::Added : ExceptionType::Removed;
      feed.calendar_dates->records.push_back(d);
    }
  }
  int service = 0;
  for (int b = 0; b < blocks; ++b) {
    const StringId block = pool.intern(fmt::format("B{}", b));
    for (int t = 0; t < trips; ++t) {
      Trip trip;
      trip.trip_id = pool.intern(fmt::format("B{}-T{}", b, t));
      trip.service_id = pool.intern(fmt::format("S{}", service++ % services));
      trip.block_id = block;
      feed.trips.records.push_back(trip);
      for (std::uint32_t k = 0; k < 2; ++k) {
        StopTime st;
        st.trip_id = trip.trip_id;
        st.stop_sequence = k;
        const GtfsTime at{8 * 3600 + t * 60 + static_cast<std::int32_t>(k) * 7200};
        st.arrival_time = at;
        st.departure_time = at;
        feed.stop_times.records.push_back(st);
      }
    }
  }
  return feed;
}

}  // namespace

int main() {
  const ValidationContextSnapshot settings = capture_validation_context();
  for (const auto& [services, exceptions, blocks, trips] :
       {std::array{7, 10, 10, 20}, std::array{50, 200, 100, 40}, std::array{500, 50, 200, 60}}) {
    const GtfsFeed feed = hostile_feed(services, exceptions, blocks, trips);
    for (int round = 0; round < 3; ++round) {
      const auto start = Clock::now();
      const NoticeContainer notices =
          run_single_rule(BlockTripsWithOverlappingStopTimesValidator{}, feed, settings);
      std::printf(
          "block_trips_with_overlapping_stop_times: %d services 0000-9999 with %d exceptions "
          "each, %d blocks of %d overlapping trips: %8.1f ms, %zu notices\n",
          services, exceptions, blocks, trips, ms_since(start), notices.notices.size());
    }
  }
  return 0;
}
