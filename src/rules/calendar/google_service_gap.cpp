#include "rules/calendar/google_service_gap.hpp"

#include <string>
#include <vector>

#include "notice/notice_kind.hpp"
#include "rules/service_dates.hpp"

namespace orvel {

namespace {

struct TooManyDaysWithoutService {
  static constexpr NoticeKindInfo kind{
      "too_many_days_without_service", NoticeSeverity::Warning,
      "Reference: https://developers.google.com"
      "/transit/gtfs/guides/static-errors-warnings#too_many_days_without_service_1"};
  Field<"firstDate", std::string> first_date;
  Field<"nextDate", std::string> next_date;
};

// Two service days 14 or more days apart: 13 or more days without service.
constexpr std::int64_t kGapDays = 14;

}  // namespace

void GoogleServiceGapValidator::validate(RuleContext& ctx) const {
  if (!ctx.google_rules()) return;
  // Every service, used by trips or not; a later calendar row of a service
  // replaces its earlier ones.
  const ServiceDateTable services = ServiceDateTable::build(
      ctx.table<Calendar>(), ctx.table<CalendarDate>(), ServiceDatePolicy::last_row_dates());
  std::vector<DayProfile::Service> all;
  all.reserve(services.size());
  for (std::size_t s = 0; s < services.size(); ++s) {
    all.push_back(DayProfile::Service{services.runs(s), 1});
  }
  // The days on which any service runs; gaps of 8 days or more lie between
  // consecutive runs.
  const std::vector<DayRun> days = DayProfile::build(all).runs();
  for (std::size_t r = 1; r < days.size(); ++r) {
    const std::int64_t day = days[r - 1].last;
    const std::int64_t next = days[r].first;
    if (next - day < kGapDays) continue;
    ctx.emit(TooManyDaysWithoutService{.first_date = fmt_hyphenated_day(day),
                                       .next_date = fmt_hyphenated_day(next)});
  }
}

}  // namespace orvel
