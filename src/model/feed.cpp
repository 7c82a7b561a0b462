#include "model/feed.hpp"

#include <algorithm>
#include <limits>

namespace orvel {

std::optional<TableLoadStatus> FileStatusTable::find(std::string_view name) const noexcept {
  if (!filled_) return std::nullopt;
  for (std::size_t i = 0; i < kFeedFileCount; ++i) {
    if (kFeedFileNames[i] == name) return statuses_[i];
  }
  return std::nullopt;
}

TripIndex build_trip_index(const GtfsTable<StopTime>& stop_times) {
  TripIndex index;
  const auto& records = stop_times.records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const StringId trip = records[i].trip_id;
    if (trip == StringId{}) continue;
    index[trip].push_back(i);
  }
  for (auto& [trip, positions] : index) {
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
      return records[a].stop_sequence < records[b].stop_sequence;
    });
  }
  return index;
}

bool file_has_errors(const GtfsFeed& feed, std::string_view file_name) {
  const std::optional<TableLoadStatus> status = feed.file_status.find(file_name);
  if (!status) return false;
  switch (*status) {
    case TableLoadStatus::HasErrors:
      return true;
    case TableLoadStatus::Loaded:
      return false;
    case TableLoadStatus::Absent:
      break;
  }
  // After the exact lookup, only the lower-case spellings remain.
  return file_name == "agency.txt" || file_name == "stops.txt" || file_name == "routes.txt" ||
         file_name == "trips.txt" || file_name == "stop_times.txt";
}

std::vector<std::pair<StringId, std::span<const std::size_t>>> stop_times_by_trip(
    const GtfsFeed& feed) {
  struct Entry {
    std::size_t first_row;
    StringId trip;
    std::span<const std::size_t> rows;
  };
  std::vector<Entry> entries;
  entries.reserve(feed.trip_index.size());
  for (const auto& [trip, positions] : feed.trip_index) {
    if (positions.empty()) continue;
    const std::size_t first = *std::min_element(positions.begin(), positions.end());
    entries.push_back({first, trip, std::span<const std::size_t>(positions)});
  }
  // No two trips share a record, so the keys are distinct and the order total.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.first_row < b.first_row; });
  std::vector<std::pair<StringId, std::span<const std::size_t>>> result;
  result.reserve(entries.size());
  for (const Entry& entry : entries) result.emplace_back(entry.trip, entry.rows);
  return result;
}

}  // namespace orvel
