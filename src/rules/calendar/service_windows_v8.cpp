/*
 * Reports six kinds of Info notices about when services run. All of them come from one table of
 * operating dates merged from calendar.txt and calendar_dates.txt. Services of calendar.txt are
 * checked on their own for long gaps and for an end far past the validation date. The services
 * that trips use are reduced to operating windows, and the union of those windows is compared with
 * the validation date and with the validity period of the first feed_info row. A last pass looks
 * only at the earliest feed_start_date of all feed_info rows, so it runs even when no trip has a
 * window.
 */
#include "rules/calendar/service_windows_v8.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "notice/notice_kind.hpp"
#include "rules/service_dates.hpp"
#include "util/civil_date.hpp"

namespace orvel {

namespace {

// gap_start_date and gap_end_date are the service days on each side of the gap, not the first and
// last days without service; gap_duration_days counts only the days between them.
struct BigGapInService {
  static constexpr NoticeKindInfo kind{"big_gap_in_service", NoticeSeverity::Info,
                                       "service has a gap of more than 13 days between active dates"};
  Field<"serviceId", std::string_view> service_id;
  Field<"gapStartDate", std::string> gap_start_date;
  Field<"gapEndDate", std::string> gap_end_date;
  Field<"gapDurationDays", std::int64_t> gap_duration_days;
};

struct ServiceExtendsFarInTheFuture {
  static constexpr NoticeKindInfo kind{"service_extends_far_in_the_future", NoticeSeverity::Info,
                                       "service end date is more than two years in the future"};
  Field<"serviceId", std::string_view> service_id;
  Field<"serviceWindowEndDate", std::string> service_window_end_date;
};

struct FutureCalendar {
  static constexpr NoticeKindInfo kind{"future_calendar", NoticeSeverity::Info,
                                       "all services in the feed start in the future"};
  Field<"minServiceStartDate", std::string> min_service_start_date;
  Field<"currentDate", std::string> current_date;
};

struct ServiceWindowOutsideFeedPeriod {
  static constexpr NoticeKindInfo kind{"service_window_outside_feed_period",
                                       NoticeSeverity::Info,
                                       "service window is not covered by the feed validity period"};
  Field<"serviceId", std::string_view> service_id;
  Field<"serviceWindowStartDate", std::string> service_window_start_date;
  Field<"serviceWindowEndDate", std::string> service_window_end_date;
  Field<"daysBeforeFeedStart", std::int64_t> days_before_feed_start;
  Field<"daysAfterFeedEnd", std::int64_t> days_after_feed_end;
};

struct FeedValidBeyondTotalServiceWindow {
  static constexpr NoticeKindInfo kind{"feed_valid_beyond_total_service_window",
                                       NoticeSeverity::Info,
                                       "feed validity extends more than 14 days beyond its service window"};
  Field<"feedStartDate", std::string> feed_start_date;
  Field<"feedEndDate", std::string> feed_end_date;
  Field<"serviceWindowStartDate", std::string> service_window_start_date;
  Field<"serviceWindowEndDate", std::string> service_window_end_date;
};

struct FutureFeed {
  static constexpr NoticeKindInfo kind{"future_feed", NoticeSeverity::Info,
                                       "feed_info indicates that the feed covers the future only"};
  Field<"feedStartDate", std::string> feed_start_date;
  Field<"currentDate", std::string> current_date;
};

// More than 14 days between two service days: 14 or more days without
// service.
constexpr std::int64_t kBigGapDays = 14;
// Compared as last day minus the validation day, so an end exactly 730 days ahead passes and 731
// days ahead is reported.
constexpr std::int64_t kFarFutureDays = 730;
// Slack in days allowed at each end between the feed_info period and the union of the trips'
// windows.
constexpr std::int64_t kFeedBeyondWindowDays = 14;

// The first and last operating day of a service that trips use.
struct OperatingWindow {
  // Kept as the interned id, so the text is looked up only when a notice is made.
  StringId service;
  std::int64_t first;
  std::int64_t last;
};

}  // namespace

void ServiceWindowsV8Validator::validate(RuleContext& ctx) const {
  const TableView<Calendar> calendar = ctx.table<Calendar>();
  // One table serves both passes below, so the gap check and the windows see the same dates.
  const ServiceDateTable services = ServiceDateTable::build(
      calendar, ctx.table<CalendarDate>(), ServiceDatePolicy::operating_dates());
  // With day numbers, every date difference below is a plain subtraction of days.
  const std::int64_t today = day_number(ctx.validation_date());

  // Services of calendar.txt, in order of their first row, whether trips use
  // them or not: their long gaps, then their far end.
  if (calendar.present()) {
    // Each group is one service_id of calendar.txt, so a service with several rows is visited
    // once.
    for (const GroupIndex::Group group : ctx.index().groups<&Calendar::service_id>()) {
      const std::optional<std::size_t> s = services.find(group.key);
      // Services the table does not know, or that it marks as having no dates, have no runs to
      // check.
      if (!s || services.no_dates(*s)) continue;
      const std::span<const DayRun> runs = services.runs(*s);
      // A gap of more than 7 days always lies between two runs.
      for (std::size_t r = 1; r < runs.size(); ++r) {
        const std::int64_t before = runs[r - 1].last;
        const std::int64_t after = runs[r].first;
        // Worked number: a run ending on day 100 and the next one starting on day 114 differ by 14
        // and pass (13 empty days). A start on day 115 differs by 15 and gives a notice with a
        // duration of 14.
        if (after - before <= kBigGapDays) continue;
        ctx.emit(BigGapInService{.service_id = ctx.text(group.key),
                                 .gap_start_date = fmt_hyphenated_day(before),
                                 .gap_end_date = fmt_hyphenated_day(after),
                                 .gap_duration_days = after - before - 1});
      }
      // Worked number: with the validation date at day 1000, a last day of 1731 is 731 days ahead
      // and is reported; 1730 is not.
      const std::int64_t last = services.last_day(*s);
      if (last - today > kFarFutureDays) {
        ctx.emit(ServiceExtendsFarInTheFuture{.service_id = ctx.text(group.key),
                                              .service_window_end_date = fmt_hyphenated_day(last)});
      }
    }
  }

  // The windows of the services trips use, in order of their first trip.
  std::vector<OperatingWindow> windows;
  // Unlike the pass above, this pass also covers services found only in calendar_dates.txt, but
  // only those that some trip names. Each service appears once, however many trips use it.
  for (const GroupIndex::Group group : ctx.index().groups<&Trip::service_id>()) {
    const std::optional<std::size_t> s = services.find(group.key);
    if (!s || services.no_dates(*s)) continue;
    windows.push_back(OperatingWindow{group.key, services.first_day(*s), services.last_day(*s)});
  }

  const std::span<const FeedInfo> feed_info = ctx.table<FeedInfo>().records();
  if (!windows.empty()) {
    // Seeding from the first window means the minimum and maximum need no sentinel values.
    std::int64_t total_first = windows.front().first;
    std::int64_t total_last = windows.front().last;
    for (const OperatingWindow& w : windows) {
      total_first = std::min(total_first, w.first);
      total_last = std::max(total_last, w.last);
    }
    // total_first is the earliest start of all used services, so this notice goes out only when
    // every one of them starts after the validation date.
    if (total_first > today) {
      ctx.emit(FutureCalendar{.min_service_start_date = fmt_hyphenated_day(total_first),
                              .current_date = fmt_hyphenated_day(today)});
    }

    // The validity period of the first feed_info row, when it has both
    // dates.
    if (!feed_info.empty() && feed_info.front().feed_start_date.has_value() &&
        feed_info.front().feed_end_date.has_value()) {
      // Later feed_info rows are not used here. A first row missing either date skips both the
      // per-service comparison and the feed-wide comparison.
      const std::int64_t feed_start = day_number(*feed_info.front().feed_start_date);
      const std::int64_t feed_end = day_number(*feed_info.front().feed_end_date);
      for (const OperatingWindow& w : windows) {
        // These are the days by which the window sticks out at each end, zero when it fits: a
        // window of days 10 to 40 against a period of 15 to 50 gives 5 before and 0 after.
        const std::int64_t before = w.first < feed_start ? feed_start - w.first : 0;
        const std::int64_t after = w.last > feed_end ? w.last - feed_end : 0;
        if (before == 0 && after == 0) continue;
        ctx.emit(ServiceWindowOutsideFeedPeriod{.service_id = ctx.text(w.service),
                                                .service_window_start_date = fmt_hyphenated_day(w.first),
                                                .service_window_end_date = fmt_hyphenated_day(w.last),
                                                .days_before_feed_start = before,
                                                .days_after_feed_end = after});
      }
      // Either side is enough: a period that starts 20 days before the earliest service day is
      // reported even when its end matches the last one. A period that ends before the window
      // gives a negative difference here and never triggers this notice.
      if (total_first - feed_start > kFeedBeyondWindowDays ||
          feed_end - total_last > kFeedBeyondWindowDays) {
        ctx.emit(FeedValidBeyondTotalServiceWindow{
            .feed_start_date = fmt_hyphenated_day(feed_start),
            .feed_end_date = fmt_hyphenated_day(feed_end),
            .service_window_start_date = fmt_hyphenated_day(total_first),
            .service_window_end_date = fmt_hyphenated_day(total_last)});
      }
    }
  }

  // The earliest feed_start_date of all feed_info rows, whether or not a
  // trip has a window.
  std::optional<GtfsDate> earliest_start;
  // Rows without a feed_start_date take no part. When no row has one, earliest_start stays empty
  // and no notice is made.
  for (const FeedInfo& info : feed_info) {
    if (!info.feed_start_date.has_value()) continue;
    if (!earliest_start || *info.feed_start_date < *earliest_start) {
      earliest_start = *info.feed_start_date;
    }
  }
  // A start equal to the validation date is not in the future. The dates in this notice use the
  // compact form.
  if (earliest_start && day_number(*earliest_start) > today) {
    ctx.emit(FutureFeed{.feed_start_date = fmt_compact_day(day_number(*earliest_start)),
                        .current_date = fmt_compact_day(today)});
  }
}

}  // namespace orvel
