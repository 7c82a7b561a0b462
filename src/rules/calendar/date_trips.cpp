#include "rules/calendar/date_trips.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "notice/notice_kind.hpp"
#include "rules/service_dates.hpp"
#include "util/civil_date.hpp"

namespace orvel {

namespace {

struct TripCoverageNotActiveForNext7Days {
  static constexpr NoticeKindInfo kind{"trip_coverage_not_active_for_next7_days",
                                       NoticeSeverity::Warning,
                                       "trip coverage is not active for the next 7 days"};
  Field<"currentDate", std::string> current_date;
  Field<"serviceWindowStartDate", std::string> service_window_start_date;
  Field<"serviceWindowEndDate", std::string> service_window_end_date;
};

std::int64_t checked_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    throw std::overflow_error("trip count leaves the signed 64-bit range");
  }
  return sum;
}

}  // namespace

std::int64_t trip_weight(TableView<Frequency> frequencies, std::span<const RowIndex> rows) {
  if (rows.empty()) return 1;
  std::int64_t weight = 0;
  for (const RowIndex i : rows) {
    const Frequency& f = frequencies[i];
    // 4294967295 reads as -1.
    const auto headway = static_cast<std::int32_t>(f.headway_secs);
    if (headway == 0) {
      weight = checked_add(weight, 1);
      continue;
    }
    const std::int64_t span =
        static_cast<std::int64_t>(f.end_time.seconds) - f.start_time.seconds - 1;
    const std::int64_t quotient = span / headway;
    if (quotient > std::numeric_limits<std::int32_t>::max() ||
        quotient < std::numeric_limits<std::int32_t>::min()) {
      throw std::overflow_error("frequency trip count " + std::to_string(span) + " / " +
                                std::to_string(headway) + " has no signed 32-bit value");
    }
    weight = checked_add(weight, checked_add(1, quotient));
  }
  return weight;
}

void DateTripsValidator::validate(RuleContext& ctx) const {
  // An absent trips.txt counts as having errors.
  if (ctx.file_has_errors(FeedFile::Trips) || ctx.file_has_errors(FeedFile::Calendar) ||
      ctx.file_has_errors(FeedFile::CalendarDates) ||
      ctx.file_has_errors(FeedFile::Frequencies)) {
    return;
  }
  const TableView<Trip> trips = ctx.table<Trip>();
  const ServiceDateTable services = ServiceDateTable::build(
      ctx.table<Calendar>(), ctx.table<CalendarDate>(), ServiceDatePolicy::active_dates());
  if (trips.empty() || services.size() == 0) return;

  // Trips per service: every trips row with a trip_id and a service_id, with
  // or without stop times, weighted by its frequencies rows.
  const TableView<Frequency> frequencies = ctx.table<Frequency>();
  const GroupIndex& frequencies_by_trip = ctx.index().groups<&Frequency::trip_id>();
  boost::unordered_flat_map<StringId, std::int64_t> trips_per_service;
  std::vector<StringId> trip_services;  // in order of first appearance
  for (const Trip& trip : trips.records()) {
    if (trip.trip_id == 0 || trip.service_id == 0) continue;
    const std::int64_t weight = trip_weight(frequencies, frequencies_by_trip.find(trip.trip_id));
    const auto [it, inserted] = trips_per_service.try_emplace(trip.service_id, 0);
    if (inserted) trip_services.push_back(trip.service_id);
    it->second = checked_add(it->second, weight);
  }

  // Trips per day: every day on which some service with trips runs, even
  // when its sum is 0 or below.
  std::vector<DayProfile::Service> weighted;
  weighted.reserve(trip_services.size());
  for (const StringId id : trip_services) {
    if (const std::optional<std::size_t> s = services.find(id)) {
      weighted.push_back(DayProfile::Service{services.runs(*s), trips_per_service.at(id)});
    }
  }
  const DayProfile profile = DayProfile::build(weighted);
  if (profile.empty()) return;

  // The reference is a high but not extreme daily count: the 90% position,
  // or the 30th largest when there are more than 300 days.
  const std::int64_t n = profile.day_count();
  const auto at_90_percent = static_cast<std::int64_t>(0.9 * static_cast<double>(n));
  const std::int64_t index = std::max(n >= 30 ? n - 30 : 0, at_90_percent);
  const std::int64_t reference = *profile.kth_smallest_weight(index);
  const auto threshold = static_cast<std::int64_t>(0.75 * static_cast<double>(reference));

  // The window runs from the first to the last day that reaches the
  // threshold; when none does (only with counts below zero), over all days.
  const auto window = profile.days_reaching(threshold).value_or(
      std::pair{profile.first_day(), profile.last_day()});
  const std::int64_t today = day_number(ctx.validation_date());
  if (window.first > today || window.second < today + 7) {
    ctx.emit(TripCoverageNotActiveForNext7Days{
        .current_date = fmt_compact_day(today),
        .service_window_start_date = fmt_compact_day(window.first),
        .service_window_end_date = fmt_compact_day(window.second)});
  }
}

}  // namespace orvel
