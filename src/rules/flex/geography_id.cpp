/*
 * Checks the geography identifiers that stop_times, stops, location_group_stops and the
 * locations.geojson zones use. Each validate reads tables through RuleContext and builds only
 * local maps and sets keyed by StringId. It then emits notice structs or pushes notices it has
 * been handed. Several validators do nothing when a file they read has errors, or when the zones
 * file carries a fatal notice. An identifier of 0 is skipped as absent, and the optional location
 * ids count only when rules::takes_part accepts them.
 */
#include "rules/flex/geography_id.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "load/geojson.hpp"
#include "notice/notice_kind.hpp"
#include "rules/feed/referential_integrity.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// ---- notice kinds ----------------------------------------------------------

// File, column and row are context values here, not a location.
struct MissingGeographyId {
  static constexpr NoticeKindInfo kind{
      "missing_required_field", NoticeSeverity::Error,
      "stop_times requires one of stop_id, location_group_id, or location_id"};
  // The row of stop_times.txt that names no identifier; fieldName is always "stop_id", even though
  // any one of the three columns would satisfy the check.
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldName", std::string_view> field_name;
  Field<"filename", std::string_view> filename;
};

struct ForbiddenGeographyId {
  static constexpr NoticeKindInfo kind{
      "forbidden_geography_id", NoticeSeverity::Error,
      "stop_times must define only one of stop_id, location_group_id, or location_id"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"locationGroupId", std::string_view> location_group_id;
  Field<"locationId", std::string_view> location_id;
  Field<"stopId", std::string_view> stop_id;
};

struct LocationWithUnexpectedStopTime {
  static constexpr NoticeKindInfo kind{"location_with_unexpected_stop_time",
                                       NoticeSeverity::Error,
                                       "non-stop location has stop_times entries"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
  Field<"stopTimeCsvRowNumber", std::uint64_t> stop_time_csv_row_number;
};

struct StopWithoutStopTime {
  static constexpr NoticeKindInfo kind{"stop_without_stop_time", NoticeSeverity::Warning,
                                       "stop has no stop_times entries"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
};

// Each of the first three keys is there only when that kind of geography
// uses the identifier.
struct DuplicateGeographyId {
  // Has no fixed text; message() builds one that names the shared identifier.
  static constexpr NoticeKindInfo kind{"duplicate_geography_id", NoticeSeverity::Error};
  OmittableField<"csvRowNumberA", std::uint64_t> csv_row_number_a;
  OmittableField<"csvRowNumberB", std::uint64_t> csv_row_number_b;
  OmittableField<"featureIndex", std::uint64_t> feature_index;
  Field<"geographyId", std::string_view> geography_id;
  std::string message() const {
    return std::string("geography id '")
        .append(geography_id.value)
        .append("' is duplicated across multiple files");
  }
};

// ---- helpers ---------------------------------------------------------------

using IdSet = boost::unordered_flat_set<StringId>;

using rules::text_or_empty;

// The zones file when it was loaded and is usable.
const LocationsGeoJson* usable_locations(const GtfsFeed& feed) {
  // Returns nullptr when there is no zones file or it carries a fatal notice, so callers then
  // leave zones out entirely.
  if (!feed.locations || geojson_has_fatal_notice(*feed.locations)) return nullptr;
  return &*feed.locations;
}

}  // namespace

void StopTimesGeographyIdPresenceValidator::validate(RuleContext& ctx) const {
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  const std::span<const std::string> headers = stop_times.headers();
  // Header names are matched without regard to case. When none of the three columns exists, no row
  // is checked, so such a file gets no per-row notice from this check.
  if (!rules::header_has_column_ci(headers, "stop_id") &&
      !rules::header_has_column_ci(headers, "location_group_id") &&
      !rules::header_has_column_ci(headers, "location_id")) {
    return;
  }
  for (const auto& [i, stop_time, row] : stop_times) {
    // stop_id counts when it is nonzero, and the two location ids count when takes_part accepts
    // them. For example, a row with both stop_id and location_id gives a count of 2 and one
    // ForbiddenGeographyId notice.
    const int count = (stop_time.stop_id != 0 ? 1 : 0) +
                      (rules::takes_part(stop_time.location_group_id()) ? 1 : 0) +
                      (rules::takes_part(stop_time.location_id()) ? 1 : 0);
    if (count == 0) {
      ctx.emit(MissingGeographyId{
          .csv_row_number = row, .field_name = "stop_id", .filename = "stop_times.txt"});
    } else if (count > 1) {
      ctx.emit(ForbiddenGeographyId{.csv_row_number = row,
                                    .location_group_id = ctx.text(stop_time.location_group_id()),
                                    .location_id = ctx.text(stop_time.location_id()),
                                    .stop_id = ctx.text(stop_time.stop_id)});
    }
  }
}

void LocationsGeojsonPresenceValidator::validate(RuleContext& ctx) const {
  // Runs only in thorough mode and only when the zones file is absent. It pushes at most one
  // notice, on the first stop time that uses location_id.
  if (!ctx.thorough_mode()) return;
  if (ctx.feed().locations) return;
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  if (!rules::header_has_column_ci(stop_times.headers(), "location_id")) return;
  for (const StopTime& stop_time : stop_times.records()) {
    if (rules::takes_part(stop_time.location_id())) {
      ctx.push(missing_required_file_notice("locations.geojson"));
      return;
    }
  }
}

void LocationsGeojsonNoticesValidator::validate(RuleContext& ctx) const {
  // The reader keeps its notices with the zones; they reach the result here,
  // unchanged and in the order found.
  if (!ctx.feed().locations) return;
  // Pushes each notice only once, because no other validator here forwards these notices.
  for (const ValidationNotice& notice : ctx.feed().locations->notices) ctx.push(notice);
}

void LocationIdForeignKeyValidator::validate(RuleContext& ctx) const {
  const std::optional<LocationsGeoJson>& locations = ctx.feed().locations;
  // A zones file with a fatal notice skips the whole check. An absent file does not: with no
  // feature ids to match, every location_id in use is then reported as a foreign-key violation.
  if (locations && geojson_has_fatal_notice(*locations)) return;
  if (ctx.file_has_errors(FeedFile::StopTimes)) return;
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  if (!rules::header_has_column_ci(stop_times.headers(), "location_id")) return;
  for (const auto& [i, stop_time, row] : stop_times) {
    if (!rules::takes_part(stop_time.location_id())) continue;
    if (locations && locations->feature_ids.contains(*stop_time.location_id())) continue;
    ctx.push(notice_foreign_key_violation("stop_times.txt", "location_id", "locations.geojson",
                                          "id", ctx.text(stop_time.location_id()), row));
  }
}

void LocationHasStopTimesValidator::validate(RuleContext& ctx) const {
  // Any error in the three files it reads skips the check, since the row maps it builds could be
  // incomplete.
  if (ctx.file_has_errors(FeedFile::Stops) || ctx.file_has_errors(FeedFile::StopTimes) ||
      ctx.file_has_errors(FeedFile::LocationGroupStops)) {
    return;
  }
  const TableView<Stop> stops = ctx.table<Stop>();
  // Stops named by a stop time, with the row of the first one, and the groups
  // stop times name.
  boost::unordered_flat_map<StringId, std::uint64_t> first_stop_time_row;
  first_stop_time_row.reserve(stops.size());
  IdSet used_groups;
  for (const auto& [i, stop_time, row] : ctx.table<StopTime>()) {
    // try_emplace keeps the first stop time row for each stop; later rows for the same stop leave
    // it unchanged.
    if (stop_time.stop_id != 0) first_stop_time_row.try_emplace(stop_time.stop_id, row);
    if (rules::takes_part(stop_time.location_group_id())) {
      used_groups.insert(*stop_time.location_group_id());
    }
  }
  // Stops served through a group some stop time names.
  IdSet served_by_group;
  // Group members are scanned only when some stop time names a group, so feeds without groups skip
  // that table.
  if (!used_groups.empty()) {
    for (const LocationGroupStop& member : ctx.table<LocationGroupStop>().records()) {
      if (member.location_group_id != 0 && member.stop_id != 0 &&
          used_groups.contains(member.location_group_id)) {
        served_by_group.insert(member.stop_id);
      }
    }
  }
  for (const auto& [i, stop, row] : stops) {
    if (stop.stop_id == 0) continue;
    const auto used = first_stop_time_row.find(stop.stop_id);
    const bool named = used != first_stop_time_row.end();
    // A stop whose location_type is set to anything other than StopOrPlatform is treated as a
    // location, while an unset type counts as a stop. A stop that belongs only to a group some
    // stop time names is served and gets no warning.
    if (stop.location_type.has_value() && !(stop.location_type == LocationType::StopOrPlatform)) {
      // Only a stop time naming the location itself counts against it.
      if (!named) continue;
      ctx.emit(LocationWithUnexpectedStopTime{.csv_row_number = row,
                                              .stop_id = ctx.text(stop.stop_id),
                                              .stop_name = text_or_empty(stop.stop_name),
                                              .stop_time_csv_row_number = used->second});
    } else if (!named && !served_by_group.contains(stop.stop_id)) {
      ctx.emit(StopWithoutStopTime{.csv_row_number = row,
                                   .stop_id = ctx.text(stop.stop_id),
                                   .stop_name = text_or_empty(stop.stop_name)});
    }
  }
}

void UniqueGeographyIdValidator::validate(RuleContext& ctx) const {
  // Per identifier, the first use by each kind of geography; identifiers in
  // the order first met: stops, then location groups, then zones by feature
  // index.
  struct Uses {
    StringId id = 0;
    std::optional<std::uint64_t> stop_row;
    std::optional<std::uint64_t> group_row;
    std::optional<std::uint64_t> feature_index;
    // Counts how many kinds of geography use the identifier; a notice needs at least two.
    int kinds() const noexcept {
      return (stop_row ? 1 : 0) + (group_row ? 1 : 0) + (feature_index ? 1 : 0);
    }
  };
  const TableView<Stop> stops = ctx.table<Stop>();
  std::vector<Uses> uses;
  boost::unordered_flat_map<StringId, std::size_t> position;
  uses.reserve(stops.size());
  position.reserve(stops.size());
  const auto uses_of = [&](StringId id) -> Uses& {
    // position maps each identifier to its slot in uses, so the vector keeps first-met order while
    // the map gives the lookup. The returned reference is good only until the next call that
    // inserts, because push_back may reallocate.
    const auto [it, inserted] = position.try_emplace(id, uses.size());
    if (inserted) {
      Uses fresh;
      fresh.id = id;
      uses.push_back(fresh);
    }
    return uses[it->second];
  };
  for (const auto& [i, stop, row] : stops) {
    if (stop.stop_id == 0) continue;
    Uses& u = uses_of(stop.stop_id);
    // Only the first row of each kind is kept, so an identifier repeated within stops alone has a
    // count of 1 and is not reported here.
    if (!u.stop_row) u.stop_row = row;
  }
  for (const auto& [i, member, row] : ctx.table<LocationGroupStop>()) {
    if (member.location_group_id == 0) continue;
    Uses& u = uses_of(member.location_group_id);
    if (!u.group_row) u.group_row = row;
  }
  if (const LocationsGeoJson* locations = usable_locations(ctx.feed())) {
    std::vector<std::pair<std::uint64_t, StringId>> zones;
    zones.reserve(locations->first_index_by_id.size());
    // first_index_by_id has no useful iteration order, so the pairs are sorted, by feature index
    // first, so that new zone identifiers are appended to uses in index order.
    for (const auto& [id, index] : locations->first_index_by_id) {
      if (id != 0) zones.emplace_back(index, id);
    }
    std::sort(zones.begin(), zones.end());
    for (const auto& [index, id] : zones) uses_of(id).feature_index = index;
  }
  for (const Uses& u : uses) {
    // Example: an identifier used by stop row 5 and by zone feature 2 gives csvRowNumberA 5 and
    // featureIndex 2, and csvRowNumberB is omitted.
    if (u.kinds() < 2) continue;
    ctx.emit(DuplicateGeographyId{.csv_row_number_a = u.stop_row,
                                  .csv_row_number_b = u.group_row,
                                  .feature_index = u.feature_index,
                                  .geography_id = ctx.text(u.id)});
  }
}

}  // namespace orvel
