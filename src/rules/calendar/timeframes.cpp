/*
 * Checks the rows of timeframes.txt with three independent rules. The first rule looks at each
 * row's start_time and end_time on their own. The second looks each service_id up in the first-row
 * indexes of calendar.txt and calendar_dates.txt. The third groups the rows that have both times
 * by timeframe group and service, sorts each group's windows and reports the first overlap it
 * finds. The over-24h notice is built by a helper declared in the header.
 */
#include "rules/calendar/timeframes.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "notice/notice_kind.hpp"
#include "rules/feed/referential_integrity.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// Seconds in a day. A time of exactly 24:00:00 equals this value and is allowed; 24:00:01 is not.
constexpr std::int32_t kTwentyFourHours = 86'400;

struct TimeframeOnlyStartOrEndTime {
  static constexpr NoticeKindInfo kind{"timeframe_only_start_or_end_time_specified",
                                       NoticeSeverity::Error,
                                       "start_time and end_time must both be set or both empty"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
};

struct TimeframeTimeOver24h {
  static constexpr NoticeKindInfo kind{
      "timeframe_start_or_end_time_greater_than_twenty_four_hours", NoticeSeverity::Error,
      "timeframe time is greater than 24:00:00"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldName", std::string_view> field_name;
  Field<"time", GtfsTime> time;
};

struct TimeframeOverlap {
  static constexpr NoticeKindInfo kind{
      "timeframe_overlap", NoticeSeverity::Error,
      "timeframes overlap for same timeframe_group_id and service_id"};
  Field<"currCsvRowNumber", std::uint64_t> curr_csv_row_number;
  Field<"currStartTime", GtfsTime> curr_start_time;
  Field<"prevCsvRowNumber", std::uint64_t> prev_csv_row_number;
  Field<"prevEndTime", GtfsTime> prev_end_time;
  Field<"serviceId", std::string_view> service_id;
  Field<"timeframeGroupId", std::string_view> timeframe_group_id;
};

}  // namespace

// Fills only the notice's own fields; the caller chooses the row and which of the two fields to
// name.
ValidationNotice timeframe_time_over_24h_notice(std::string_view field_name, GtfsTime time,
                                                std::uint64_t csv_row_number) {
  return make_notice(TimeframeTimeOver24h{
      .csv_row_number = csv_row_number, .field_name = field_name, .time = time});
}

void TimeframeStartAndEndTimeValidator::validate(RuleContext& ctx) const {
  // The three checks are independent: a lone start_time past 24:00:00 gives
  // two notices.
  for (const auto& [i, timeframe, row] : ctx.table<Timeframe>()) {
    const bool has_start = timeframe.start_time.has_value();
    const bool has_end = timeframe.end_time.has_value();
    // Worked case: a row with start_time 08:00:00 and no end_time gives this notice once; a row
    // with neither time gives nothing.
    if (has_start != has_end) {
      ctx.emit(TimeframeOnlyStartOrEndTime{.csv_row_number = row});
    }
    if (has_start && (*timeframe.start_time).seconds > kTwentyFourHours) {
      ctx.push(timeframe_time_over_24h_notice("start_time", *timeframe.start_time, row));
    }
    if (has_end && (*timeframe.end_time).seconds > kTwentyFourHours) {
      ctx.push(timeframe_time_over_24h_notice("end_time", *timeframe.end_time, row));
    }
  }
}

void TimeframeServiceIdForeignKeyValidator::validate(RuleContext& ctx) const {
  const TableView<Timeframe> timeframes = ctx.table<Timeframe>();
  // The check is skipped when any of the three files has errors, or when no header, in any letter
  // case, is service_id. This way broken tables do not produce further foreign-key notices.
  if (!timeframes.present() || ctx.file_has_errors(FeedFile::Timeframes) ||
      ctx.file_has_errors(FeedFile::Calendar) || ctx.file_has_errors(FeedFile::CalendarDates) ||
      !rules::header_has_column_ci(timeframes.headers(), "service_id")) {
    return;
  }
  // The services of calendar.txt and calendar_dates.txt (the empty id left
  // out), as the shared first-row lookups of the two tables.
  const IdIndex& calendar = ctx.index().first<&Calendar::service_id>();
  const IdIndex& dates = ctx.index().first<&CalendarDate::service_id>();
  for (const auto& [i, timeframe, row] : timeframes) {
    const StringId service = timeframe.service_id;
    // Id 0 is the empty service_id and is left to other rules. Finding the service in either table
    // is enough.
    if (service == 0 || calendar.contains(service) || dates.contains(service)) continue;
    ctx.push(notice_unlocated_foreign_key_violation(
        "missing referenced service_id", "timeframes.txt", "service_id",
        "calendar.txt or calendar_dates.txt", "service_id", ctx.text(service), row));
  }
}

void TimeframeOverlapValidator::validate(RuleContext& ctx) const {
  const TableView<Timeframe> timeframes = ctx.table<Timeframe>();
  if (timeframes.empty()) return;

  // The windows of every (timeframe group, service) key, keys numbered in
  // the order of their first window. An absent group and an empty one share
  // the id 0 and so one key, as they share the empty text.
  struct Window {
    // This is an index into keys and also the value stored in key_number, so the sort compares
    // small integers instead of id pairs.
    std::uint32_t key;
    std::uint64_t row;
    GtfsTime start;
    GtfsTime end;
  };
  std::vector<std::pair<StringId, StringId>> keys;
  // Maps each (group, service) pair to its number; keys maps the number back to the ids for the
  // notice text.
  boost::unordered_flat_map<std::pair<StringId, StringId>, std::uint32_t> key_number;
  std::vector<Window> windows;
  windows.reserve(timeframes.size());
  for (const auto& [i, timeframe, row] : timeframes) {
    // Rows missing a time are left to the start-and-end rule and never count as overlapping.
    if (!timeframe.start_time.has_value() || !timeframe.end_time.has_value()) continue;
    const std::pair<StringId, StringId> key{timeframe.timeframe_group_id.value_or(0),
                                            timeframe.service_id};
    // try_emplace proposes the next free number. When the key is already present, its existing
    // number is kept and keys stays unchanged.
    const auto [it, inserted] =
        key_number.try_emplace(key, static_cast<std::uint32_t>(keys.size()));
    if (inserted) keys.push_back(key);
    windows.push_back(Window{it->second, row, *timeframe.start_time, *timeframe.end_time});
  }

  // Per key, by start and then end; equal windows keep their row order.
  std::stable_sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) {
    // Ordering by key number first puts each key's windows together, with keys in the order of
    // their first row.
    if (a.key != b.key) return a.key < b.key;
    if (a.start != b.start) return a.start < b.start;
    return a.end < b.end;
  });
  // The first overlapping neighbours of each key, one notice per key at most.
  for (std::size_t i = 1; i < windows.size(); ++i) {
    const Window& prev = windows[i - 1];
    const Window& curr = windows[i];
    // Only neighbours are compared. Because windows are sorted by start, a window that overlaps
    // any later window of its key also overlaps the window right after it, so the first overlap is
    // always a neighbouring pair. Touching windows such as 08:00-09:00 then 09:00-10:00 do not
    // overlap, because the start must be strictly before the previous end.
    if (prev.key != curr.key || !(curr.start < prev.end)) continue;
    const auto [group, service] = keys[curr.key];
    // After this notice, the inner loop moves i to the key's last window, so the remaining pairs
    // of this key are skipped.
    ctx.emit(TimeframeOverlap{.curr_csv_row_number = curr.row,
                              .curr_start_time = curr.start,
                              .prev_csv_row_number = prev.row,
                              .prev_end_time = prev.end,
                              .service_id = ctx.text(service),
                              .timeframe_group_id = ctx.text(group)});
    while (i + 1 < windows.size() && windows[i + 1].key == curr.key) ++i;
  }
}

}  // namespace orvel
