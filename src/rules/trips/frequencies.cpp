/*
 * Three independent checks over the frequencies.txt records in RuleContext. A row's start_time
 * must come before its end_time: a reversed range and an empty range each raise their own error
 * notice. A trip's ranges must not overlap: rows are grouped by trip_id through the shared index,
 * sorted by time, and each range is compared with the one after it. Under the Google rules, a
 * headway above an hour draws a warning.
 */
#include "rules/trips/frequencies.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

struct StartAndEndRangeEqual {
  static constexpr NoticeKindInfo kind{"start_and_end_range_equal", NoticeSeverity::Error,
                                       "start_time must be different from end_time"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"endFieldName", std::string_view> end_field_name;
  Field<"entityId", std::string_view> entity_id;
  Field<"filename", std::string_view> filename;
  Field<"startFieldName", std::string_view> start_field_name;
  Field<"value", GtfsTime> value;
};

struct OverlappingFrequency {
  static constexpr NoticeKindInfo kind{"overlapping_frequency", NoticeSeverity::Error,
                                       "frequencies overlap for a trip"};
  Field<"currCsvRowNumber", std::uint64_t> curr_csv_row_number;
  Field<"currStartTime", GtfsTime> curr_start_time;
  Field<"prevCsvRowNumber", std::uint64_t> prev_csv_row_number;
  Field<"prevEndTime", GtfsTime> prev_end_time;
  Field<"tripId", std::string_view> trip_id;
};

// Unlike the other notices, this one is located by file, row and field, and its text is built from
// the headway only when message() is called.
struct HeadwayTooLarge {
  static constexpr NoticeKindInfo kind{"headway_too_large", NoticeSeverity::Warning};
  LocFile file;
  LocRow row;
  LocField field;
  MessageArg<std::uint32_t> headway_secs;
  std::string message() const {
    return fmt::format("Headway of {} seconds is unusually large (> 1 hour)", headway_secs.value);
  }
};

}  // namespace

void FrequenciesBasicValidator::validate(RuleContext& ctx) const {
  for (const auto& [i, frequency, row] : ctx.table<Frequency>()) {
    const std::string_view trip_id = ctx.text(frequency.trip_id);
    // A reversed range goes to the shared out-of-order notice with both times formatted as text,
    // while an equal pair carries the single time. For example, 08:00:00 to 08:00:00 is reported
    // as equal, and 09:00:00 to 08:00:00 as out of order.
    if (frequency.start_time > frequency.end_time) {
      const std::string start = fmt_gtfs_time(frequency.start_time);
      const std::string end = fmt_gtfs_time(frequency.end_time);
      ctx.push(notice_start_and_end_range_out_of_order(
          RangeOutOfOrder{.message = "start_time must be < end_time",
                          .filename = "frequencies.txt",
                          .entity_id = trip_id,
                          .start_field_name = "start_time",
                          .start_value = start,
                          .end_field_name = "end_time",
                          .end_value = end,
                          .csv_row_number = row}));
    } else if (frequency.start_time == frequency.end_time) {
      ctx.emit(StartAndEndRangeEqual{.csv_row_number = row,
                                     .end_field_name = "end_time",
                                     .entity_id = trip_id,
                                     .filename = "frequencies.txt",
                                     .start_field_name = "start_time",
                                     .value = frequency.start_time});
    }
  }
}

void OverlappingFrequencyValidator::validate(RuleContext& ctx) const {
  const TableView<Frequency> frequencies = ctx.table<Frequency>();
  // Without a frequencies.txt there are no groups to check.
  if (!frequencies.present()) return;
  // Trips in the order of their first record; an empty trip_id is left out.
  const GroupIndex& by_trip = ctx.index().groups<&Frequency::trip_id>();
  std::vector<RowIndex> sorted;
  for (const auto& [trip_id, rows] : by_trip) {
    // A trip with a single range cannot overlap anything.
    if (rows.size() < 2) continue;
    // The buffer is reused from trip to trip, so its storage is kept across groups.
    sorted.assign(rows.begin(), rows.end());
    // Ties on start, end and headway keep record order, so which row is reported as prev and which
    // as curr stays fixed.
    std::stable_sort(sorted.begin(), sorted.end(), [&](RowIndex a, RowIndex b) {
      const Frequency& x = frequencies[a];
      const Frequency& y = frequencies[b];
      if (x.start_time != y.start_time) return x.start_time < y.start_time;
      if (x.end_time != y.end_time) return x.end_time < y.end_time;
      return x.headway_secs < y.headway_secs;
    });
    // Only neighbours in that order are compared.
    for (std::size_t k = 1; k < sorted.size(); ++k) {
      const Frequency& prev = frequencies[sorted[k - 1]];
      const Frequency& curr = frequencies[sorted[k]];
      // A range that starts exactly when the previous one ends is not an overlap. For example,
      // 06:00-08:00 followed by 08:00-10:00 passes, while 06:00-08:30 followed by 08:00-10:00 is
      // reported.
      if (!(curr.start_time < prev.end_time)) continue;
      ctx.emit(OverlappingFrequency{.curr_csv_row_number = frequencies.row_number(sorted[k]),
                                    .curr_start_time = curr.start_time,
                                    .prev_csv_row_number = frequencies.row_number(sorted[k - 1]),
                                    .prev_end_time = prev.end_time,
                                    .trip_id = ctx.text(trip_id)});
    }
  }
}

void HeadwayReasonablenessValidator::validate(RuleContext& ctx) const {
  // This warning belongs only to the Google rule set.
  if (!ctx.google_rules()) return;
  for (const auto& [i, frequency, row] : ctx.table<Frequency>()) {
    // Exactly 3600 seconds passes; 3601 is flagged.
    if (frequency.headway_secs <= 3600) continue;
    ctx.emit(HeadwayTooLarge{.file = "frequencies.txt",
                             .row = row,
                             .field = "headway_secs",
                             .headway_secs = frequency.headway_secs});
  }
}

}  // namespace orvel
