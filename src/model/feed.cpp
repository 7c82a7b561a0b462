/*
 * Answers per-file questions about a loaded feed: the status of a file looked up by name, whether
 * a file was loaded, whether rules should treat a file as unusable, and the stop_times-by-trip
 * grouping. That grouping is taken from the feed's own trip_index when loading built one.
 * Otherwise it is built once through the feed's index cache and reused.
 */
#include "model/feed.hpp"

#include <algorithm>

namespace orvel {

// Linear scan over the 32 names; a name's position in kFeedFileNames is its FeedFile value, so it
// indexes statuses_ directly.
std::optional<TableLoadStatus> FileStatusTable::find(std::string_view name) const noexcept {
  if (!filled_) return std::nullopt;
  for (std::size_t i = 0; i < kFeedFileCount; ++i) {
    if (kFeedFileNames[i] == name) return statuses_[i];
  }
  return std::nullopt;
}

bool GtfsFeed::has(FeedFile file) const noexcept {
  switch (file) {
#define ORVEL_FEED_HAS_TABLE(E, NAME, MEMBER, R, REQUIRED) \
  case FeedFile::E:                                       \
    return has<R>();
#define ORVEL_FEED_HAS_GEOJSON(E, NAME, MEMBER) \
  case FeedFile::E:                            \
    return MEMBER.has_value();
    // The list expands to one case per file: each CSV table asks its typed view whether the table
    // is present, and locations.geojson asks whether its optional holds data.
    ORVEL_FEED_FILES(ORVEL_FEED_HAS_TABLE, ORVEL_FEED_HAS_GEOJSON)
#undef ORVEL_FEED_HAS_TABLE
#undef ORVEL_FEED_HAS_GEOJSON
  }
  // Reached only for a value outside the enumeration.
  return false;
}

GroupIndex build_trip_index(const GtfsTable<StopTime>& stop_times) {
  const auto& records = stop_times.records;
  GroupIndex index = GroupIndex::build(
      records.size(), [&](std::size_t i) { return std::optional<StringId>(records[i].trip_id); });
  // Equal stop_sequence values keep file order; rows 3 and 7 of one trip with sequences 5 and 1
  // become 7, 3.
  index.sort_groups([&](RowIndex a, RowIndex b) {
    return records[index_of(a)].stop_sequence < records[index_of(b)].stop_sequence;
  });
  return index;
}

bool file_has_errors(const GtfsFeed& feed, FeedFile file) noexcept {
  const std::optional<TableLoadStatus> status = feed.file_status.find(file);
  if (!status) return false;
  switch (*status) {
    case TableLoadStatus::HasErrors:
      return true;
    case TableLoadStatus::Loaded:
      return false;
    case TableLoadStatus::Absent:
      break;
  }
  // An absent file counts as unusable only when it is required: an absent stop_times.txt gives
  // true, an absent shapes.txt gives false.
  return feed_file_required(file);
}

const GroupIndex& stop_times_by_trip(const GtfsFeed& feed) {
  return feed.index().stop_times_by_trip();
}

const GroupIndex& FeedIndexes::stop_times_by_trip() const {
  if (feed_->trip_index) return *feed_->trip_index;
  // The address of this static is the cache key, so it never collides with a feed_index_tag.
  static constexpr char tag = 0;
  return feed_->index_cache.get<GroupIndex>(&tag,
                                            [this] { return build_trip_index(feed_->stop_times); });
}

}  // namespace orvel
