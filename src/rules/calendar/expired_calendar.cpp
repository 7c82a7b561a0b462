#include "rules/calendar/expired_calendar.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "notice/notice_kind.hpp"
#include "rules/service_dates.hpp"
#include "util/civil_date.hpp"

namespace orvel {

namespace {

struct ExpiredCalendar {
  static constexpr NoticeKindInfo kind{"expired_calendar", NoticeSeverity::Warning,
                                       "service dates are expired"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"serviceId", std::string_view> service_id;
};

// A service to report and the row it is reported at.
struct Expired {
  std::uint64_t row;
  StringId service;
};

}  // namespace

ValidationNotice expired_calendar_notice(std::uint64_t csv_row_number,
                                         std::string_view service_id) {
  return make_notice(ExpiredCalendar{.csv_row_number = csv_row_number, .service_id = service_id});
}

void ExpiredCalendarValidator::validate(RuleContext& ctx) const {
  if (ctx.file_has_errors(FeedFile::Calendar) || ctx.file_has_errors(FeedFile::CalendarDates)) {
    return;
  }
  const TableView<Calendar> calendar = ctx.table<Calendar>();
  const TableView<CalendarDate> dates = ctx.table<CalendarDate>();
  const ServiceDateTable services =
      ServiceDateTable::build(calendar, dates, ServiceDatePolicy::active_dates());
  const std::int64_t today = day_number(ctx.validation_date());
  const bool calendar_less = calendar.empty();
  const IdIndex& first_calendar_row = ctx.index().first<&Calendar::service_id>();

  // In a feed without calendar rows, a service is reported at the lowest
  // row number among its calendar_dates rows.
  boost::unordered_flat_map<StringId, std::uint64_t> lowest_date_row;
  if (calendar_less) {
    lowest_date_row.reserve(services.size());
    for (const auto& [i, row, csv_row] : dates) {
      if (row.service_id == 0) continue;
      const auto [it, inserted] = lowest_date_row.try_emplace(row.service_id, csv_row);
      if (!inserted) it->second = std::min(it->second, csv_row);
    }
  }

  std::vector<Expired> at_calendar_rows;
  std::vector<Expired> at_date_rows;
  bool some_service_active = false;
  for (std::size_t s = 0; s < services.size(); ++s) {
    // A service without any active day is neither active nor expired.
    if (services.no_dates(s)) continue;
    if (services.last_day(s) >= today) {
      some_service_active = true;
      continue;
    }
    const StringId id = services.service(s);
    if (const std::optional<RowIndex> row = first_calendar_row.find(id)) {
      at_calendar_rows.push_back(Expired{calendar.row_number(*row), id});
    } else if (calendar_less) {
      at_date_rows.push_back(Expired{lowest_date_row.at(id), id});
    }
  }
  // Services known only from calendar_dates.txt are reported only when no
  // calendar row exists and every service has expired.
  if (calendar_less && !some_service_active) {
    at_calendar_rows.insert(at_calendar_rows.end(), at_date_rows.begin(), at_date_rows.end());
  }
  std::stable_sort(at_calendar_rows.begin(), at_calendar_rows.end(),
                   [](const Expired& a, const Expired& b) { return a.row < b.row; });
  for (const Expired& e : at_calendar_rows) {
    ctx.push(expired_calendar_notice(e.row, ctx.text(e.service)));
  }
}

}  // namespace orvel
