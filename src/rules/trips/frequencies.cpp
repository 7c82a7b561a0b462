#include "rules/trips/frequencies.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "notice/notice_kind.hpp"

namespace orvel {

namespace {

struct OverlappingFrequency {
  static constexpr NoticeKindInfo kind{"overlapping_frequency", NoticeSeverity::Error,
                                       "frequencies overlap for a trip"};
  Field<"currCsvRowNumber", std::uint64_t> curr_csv_row_number;
  Field<"currStartTime", GtfsTime> curr_start_time;
  Field<"prevCsvRowNumber", std::uint64_t> prev_csv_row_number;
  Field<"prevEndTime", GtfsTime> prev_end_time;
  Field<"tripId", std::string_view> trip_id;
};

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

void OverlappingFrequencyValidator::validate(RuleContext& ctx) const {
  const TableView<Frequency> frequencies = ctx.table<Frequency>();
  if (!frequencies.present()) return;
  // Trips in the order of their first record; an empty trip_id is left out.
  const GroupIndex& by_trip = ctx.index().groups<&Frequency::trip_id>();
  std::vector<RowIndex> sorted;
  for (const auto& [trip_id, rows] : by_trip) {
    if (rows.size() < 2) continue;
    sorted.assign(rows.begin(), rows.end());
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
  if (!ctx.google_rules()) return;
  for (const auto& [i, frequency, row] : ctx.table<Frequency>()) {
    if (frequency.headway_secs <= 3600) continue;
    ctx.emit(HeadwayTooLarge{.file = "frequencies.txt",
                             .row = row,
                             .field = "headway_secs",
                             .headway_secs = frequency.headway_secs});
  }
}

}  // namespace orvel
