// The days on which each service runs, from calendar.txt and
// calendar_dates.txt, without ever visiting the days of a date range one by
// one: a calendar row from year 0 to year 9999 costs what any other row
// costs, and memory grows with the rows, never with the length of a range.
//
// A service's days are a sorted list of disjoint runs. A run is a stretch of
// days [first, last] and a weekday mask: the run includes the days of the
// stretch whose weekday is in the mask. Every run starts and ends on a day it
// includes, so no run is empty, the first run starts on the service's first
// day and the last run ends on its last day. Inside a run two consecutive
// included days are at most 7 days apart; every larger gap between two
// consecutive service days lies between two consecutive runs.
//
// Days are signed 64-bit day numbers (day 0 is 1970-01-01) and weekdays run
// from Monday 0 to Sunday 6.
//
//   const ServiceDateTable dates = ServiceDateTable::build(
//       ctx.table<Calendar>(), ctx.table<CalendarDate>(), ServiceDatePolicy::active_dates());
//   if (const auto s = dates.find(service_id); s && !dates.no_dates(*s)) {
//     const std::int64_t last = dates.last_day(*s);
//   }
//
// The policies differ in how the rows of one service combine (see
// ServiceDatePolicy); the queries are the same for all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "model/feed.hpp"

namespace orvel {

// Bit w (Monday 0 ... Sunday 6) set when the run includes that weekday.
using WeekdayMask = std::uint8_t;
inline constexpr WeekdayMask kAllWeekdays = 0x7F;

// The weekdays a calendar row runs on: a flag counts only when it is 1.
WeekdayMask calendar_weekday_mask(const Calendar& row) noexcept;

// The date texts of a day number within the range of GtfsDate (every day of
// a service is): YYYYMMDD and YYYY-MM-DD.
std::string fmt_compact_day(std::int64_t day);
std::string fmt_hyphenated_day(std::int64_t day);

// Days [first, last] whose weekday is in `mask`; first and last are included
// days.
struct DayRun {
  std::int64_t first = 0;
  std::int64_t last = 0;
  WeekdayMask mask = 0;

  friend bool operator==(const DayRun&, const DayRun&) = default;
};

// How the calendar rows and calendar_dates rows of one service make its days.
struct ServiceDatePolicy {
  enum class Rows : std::uint8_t {
    Accumulate,    // every calendar row of the service adds its days
    LastReplaces,  // only the service's last calendar row counts
  };
  enum class ReversedRow : std::uint8_t {
    StartDayOnly,  // a row ending before it starts gives its start day, if its weekday is set
    Nothing,       // such a row gives no day (with LastReplaces it still replaces)
  };
  enum class Exceptions : std::uint8_t {
    LastDecides,  // per date, the service's last added or removed row decides; others do nothing
    RemovalWins,  // per date, any row that is not "added" removes it; otherwise an added row adds it
  };

  Rows rows = Rows::Accumulate;
  ReversedRow reversed_row = ReversedRow::StartDayOnly;
  Exceptions exceptions = Exceptions::LastDecides;
  bool include_empty_id = false;  // whether rows with an empty service_id take part

  // The active dates of the expiry and trip-coverage rules.
  static constexpr ServiceDatePolicy active_dates() noexcept {
    return {Rows::Accumulate, ReversedRow::StartDayOnly, Exceptions::LastDecides, false};
  }
  // The operating dates of the service-window rule.
  static constexpr ServiceDatePolicy operating_dates() noexcept {
    return {Rows::Accumulate, ReversedRow::Nothing, Exceptions::LastDecides, false};
  }
  // The service dates of the service-gap rule.
  static constexpr ServiceDatePolicy last_row_dates() noexcept {
    return {Rows::LastReplaces, ReversedRow::Nothing, Exceptions::LastDecides, true};
  }
  // The service dates of the block-overlap rule.
  static constexpr ServiceDatePolicy block_dates() noexcept {
    return {Rows::Accumulate, ReversedRow::StartDayOnly, Exceptions::RemovalWins, true};
  }
};

// The days of every service of a feed under one policy. Services are listed
// in the order of their first row, calendar.txt before calendar_dates.txt;
// every service that has a row taking part is listed, also when it has no
// day.
class ServiceDateTable {
 public:
  // Linear in the rows (plus the sorting of each service's rows).
  static ServiceDateTable build(TableView<Calendar> calendar, TableView<CalendarDate> dates,
                                ServiceDatePolicy policy);

  std::size_t size() const noexcept { return services_.size(); }
  StringId service(std::size_t s) const noexcept { return services_[s]; }
  // The position of a service in the list, or none when it has no row.
  std::optional<std::size_t> find(StringId service) const noexcept;

  std::span<const DayRun> runs(std::size_t s) const noexcept {
    return std::span<const DayRun>(runs_).subspan(offsets_[s], offsets_[s + 1] - offsets_[s]);
  }
  bool no_dates(std::size_t s) const noexcept { return offsets_[s] == offsets_[s + 1]; }
  // First and last day of a service that has dates.
  std::int64_t first_day(std::size_t s) const noexcept { return runs_[offsets_[s]].first; }
  std::int64_t last_day(std::size_t s) const noexcept { return runs_[offsets_[s + 1] - 1].last; }

  // The first day on which both services run, or none.
  std::optional<std::int64_t> first_common_day(std::size_t a, std::size_t b) const noexcept;

 private:
  std::vector<StringId> services_;
  std::vector<std::uint32_t> offsets_{0};  // size() + 1 entries into runs_
  std::vector<DayRun> runs_;
  boost::unordered_flat_map<StringId, std::uint32_t> position_;
};

// The first day included in both run lists, or none (a merge walk).
std::optional<std::int64_t> first_common_day(std::span<const DayRun> a,
                                             std::span<const DayRun> b) noexcept;

// How many services run on each day, and the sum of their weights, over the
// runs of many services. A day exists in the profile when at least one of the
// services runs on it; a service adds its weight once per day it runs.
class DayProfile {
 public:
  struct Service {
    std::span<const DayRun> runs;
    std::int64_t weight = 1;
  };

  // A sweep over the run boundaries. Throws std::overflow_error when the
  // weight sum of some day leaves the signed 64-bit range.
  static DayProfile build(std::span<const Service> services);

  bool empty() const noexcept { return stretches_.empty(); }
  // The number of days in the profile.
  std::int64_t day_count() const noexcept;
  // First and last day in the profile (not empty).
  std::int64_t first_day() const noexcept;
  std::int64_t last_day() const noexcept;
  // The k-th smallest daily weight sum (k from 0), counting every day once;
  // none when k is not below day_count().
  std::optional<std::int64_t> kth_smallest_weight(std::int64_t k) const;
  // The first and last day whose weight sum is at least `threshold`, or none.
  std::optional<std::pair<std::int64_t, std::int64_t>> days_reaching(
      std::int64_t threshold) const noexcept;
  // The days of the profile as runs (sorted, disjoint, each starting and
  // ending on a day of the profile).
  std::vector<DayRun> runs() const;

 private:
  // Days [first, last], over which the running services do not change; per
  // weekday, how many run and their weight sum. Only stretches on which some
  // service runs are kept.
  struct Stretch {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::array<std::int64_t, 7> weight{};
    WeekdayMask running = 0;  // weekdays on which at least one service runs
  };
  std::vector<Stretch> stretches_;
};

}  // namespace orvel
