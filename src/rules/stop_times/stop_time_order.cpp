#include "rules/stop_times/stop_time_order.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "notice/notice_kind.hpp"

namespace orvel {

namespace {

// A stop_sequence repeated within one trip. Unlike the table-wide primary
// key notice, it names both key fields and gives the sequence as a number.
struct DuplicateStopSequence {
  static constexpr NoticeKindInfo kind{"duplicate_key", NoticeSeverity::Error, "duplicate key"};
  // The schema types the second key value as text; here it is the
  // stop_sequence itself.
  static constexpr std::array keys_typed_otherwise_in_schema{std::string_view{"fieldValue2"}};
  Field<"fieldName1", std::string_view> field_name1;
  Field<"fieldName2", std::string_view> field_name2;
  Field<"fieldValue1", std::string_view> field_value1;
  Field<"fieldValue2", std::uint32_t> field_value2;
  Field<"filename", std::string_view> filename;
  Field<"newCsvRowNumber", std::uint64_t> new_csv_row_number;
  Field<"oldCsvRowNumber", std::uint64_t> old_csv_row_number;
};

struct UnsortedStopTimes {
  static constexpr NoticeKindInfo kind{
      "unsorted_stop_times", NoticeSeverity::Info,
      "stop times for a trip are unsorted or non-contiguous in the file"};
  Field<"tripId", std::string_view> trip_id;
  Field<"startCsvRowNumber", std::uint64_t> start_csv_row_number;
  Field<"endCsvRowNumber", std::uint64_t> end_csv_row_number;
};

// The stop times of one trip as found in file order: how many, the smallest
// and largest CSV row, and whether they are out of order or split.
struct TripStretch {
  std::uint64_t count = 0;
  std::uint64_t first_row = 0;
  std::uint64_t last_row = 0;
  bool unsorted = false;
};

}  // namespace

void DuplicateStopSequenceValidator::validate(RuleContext& ctx) const {
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  const GroupIndex& trips = ctx.index().stop_times_by_trip();
  ctx.parallel_groups_ordered(trips.size(), [&](std::size_t g, RuleContext& item) {
    // A trip's stop times are in stable stop_sequence order, so the repeats
    // of a value follow the first row that has it.
    const std::span<const RowIndex> rows = trips.rows(g);
    std::size_t first = 0;
    for (std::size_t j = 1; j < rows.size(); ++j) {
      const std::uint32_t sequence = stop_times[rows[j]].stop_sequence;
      if (sequence != stop_times[rows[first]].stop_sequence) {
        first = j;
        continue;
      }
      item.emit(DuplicateStopSequence{.field_name1 = "trip_id",
                                      .field_name2 = "stop_sequence",
                                      .field_value1 = item.text(trips.key(g)),
                                      .field_value2 = sequence,
                                      .filename = "stop_times.txt",
                                      .new_csv_row_number = stop_times.row_number(rows[j]),
                                      .old_csv_row_number = stop_times.row_number(rows[first])});
    }
  });
}

void UnsortedStopTimesValidator::validate(RuleContext& ctx) const {
  if (ctx.file_has_errors(FeedFile::StopTimes)) return;
  const TableView<StopTime> stop_times = ctx.table<StopTime>();

  std::vector<StringId> trip_order;  // trips by first appearance
  std::vector<TripStretch> stretches;  // parallel to trip_order
  boost::unordered_flat_map<StringId, std::uint32_t> stretch_of;

  // The run being read: consecutive records of one non-empty trip_id.
  StringId run_trip = 0;
  TripStretch run;
  std::uint32_t previous_sequence = 0;
  const auto end_run = [&] {
    if (run_trip == 0) return;
    const auto [it, first_run] =
        stretch_of.try_emplace(run_trip, static_cast<std::uint32_t>(stretches.size()));
    if (first_run) {
      trip_order.push_back(run_trip);
      stretches.push_back(run);
    } else {
      // A second run of the same trip: its stop times are split.
      TripStretch& s = stretches[it->second];
      s.count += run.count;
      s.first_row = std::min(s.first_row, run.first_row);
      s.last_row = std::max(s.last_row, run.last_row);
      s.unsorted = true;
    }
    run_trip = 0;
  };

  for (const auto& [i, stop_time, row] : stop_times) {
    if (stop_time.trip_id == 0) {
      end_run();  // a record without trip_id belongs to no run
      continue;
    }
    if (stop_time.trip_id != run_trip) {
      end_run();
      run_trip = stop_time.trip_id;
      run = TripStretch{.count = 1, .first_row = row, .last_row = row, .unsorted = false};
    } else {
      ++run.count;
      run.first_row = std::min(run.first_row, row);
      run.last_row = std::max(run.last_row, row);
      if (stop_time.stop_sequence <= previous_sequence) run.unsorted = true;
    }
    previous_sequence = stop_time.stop_sequence;
  }
  end_run();

  for (std::size_t t = 0; t < trip_order.size(); ++t) {
    const TripStretch& s = stretches[t];
    // Rows that failed to load leave gaps in the row numbers; a trip whose
    // records do not fill its stretch of rows is split by them.
    const bool gaps = s.count < s.last_row - s.first_row + 1;
    if (!s.unsorted && !gaps) continue;
    ctx.emit(UnsortedStopTimes{.trip_id = ctx.text(trip_order[t]),
                               .start_csv_row_number = s.first_row,
                               .end_csv_row_number = s.last_row});
  }
}

}  // namespace orvel
