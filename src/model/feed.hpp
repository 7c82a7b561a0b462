// The loaded feed: every table of the input, the locations.geojson data, the
// index of stop times by trip, the run's string pool and the load status of
// every expected file. Read-only once assembled; rules read it concurrently.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "model/gtfs_table.hpp"
#include "model/locations_geojson.hpp"
#include "model/records.hpp"
#include "model/string_pool.hpp"

namespace orvel {

// Load status of one expected file.
enum class TableLoadStatus : std::uint8_t {
  Loaded = 0,     // present, loaded, and no ERROR among its own notices
  Absent = 1,     // not in the input
  HasErrors = 2,  // failed, or its own notices hold an ERROR (locations.geojson:
                  // a fatal GeoJSON notice)
};

// The 32 expected files, in the field order of GtfsFeed.
enum class FeedFile : std::uint8_t {
  Agency,
  Stops,
  Routes,
  Trips,
  StopTimes,
  Calendar,
  CalendarDates,
  FareAttributes,
  FareRules,
  FareMedia,
  FareProducts,
  FareLegRules,
  FareTransferRules,
  FareLegJoinRules,
  Areas,
  StopAreas,
  Timeframes,
  RiderCategories,
  Shapes,
  Frequencies,
  Transfers,
  LocationGroups,
  LocationGroupStops,
  Locations,
  BookingRules,
  Networks,
  RouteNetworks,
  FeedInfo,
  Attributions,
  Levels,
  Pathways,
  Translations,
};

inline constexpr std::size_t kFeedFileCount = 32;

inline constexpr std::array<std::string_view, kFeedFileCount> kFeedFileNames = {
    "agency.txt",           "stops.txt",           "routes.txt",
    "trips.txt",            "stop_times.txt",      "calendar.txt",
    "calendar_dates.txt",   "fare_attributes.txt", "fare_rules.txt",
    "fare_media.txt",       "fare_products.txt",   "fare_leg_rules.txt",
    "fare_transfer_rules.txt", "fare_leg_join_rules.txt", "areas.txt",
    "stop_areas.txt",       "timeframes.txt",      "rider_categories.txt",
    "shapes.txt",           "frequencies.txt",     "transfers.txt",
    "location_groups.txt",  "location_group_stops.txt", "locations.geojson",
    "booking_rules.txt",    "networks.txt",        "route_networks.txt",
    "feed_info.txt",        "attributions.txt",    "levels.txt",
    "pathways.txt",         "translations.txt",
};

constexpr std::string_view feed_file_name(FeedFile file) {
  return kFeedFileNames[static_cast<std::size_t>(file)];
}

// The file name to status map of a feed, as a fixed table over the 32 names.
// A default-constructed table is empty (no key at all); set() fills it.
class FileStatusTable {
 public:
  bool empty() const noexcept { return !filled_; }
  std::size_t size() const noexcept { return filled_ ? kFeedFileCount : 0; }

  // The status of `name`, compared byte for byte; none for an unknown name or
  // an empty table.
  std::optional<TableLoadStatus> find(std::string_view name) const noexcept;

  TableLoadStatus at(FeedFile file) const noexcept {
    return statuses_[static_cast<std::size_t>(file)];
  }

  // Sets one status. The first call makes the table hold all 32 keys (the
  // others Absent until set).
  void set(FeedFile file, TableLoadStatus status) noexcept {
    if (!filled_) {
      statuses_.fill(TableLoadStatus::Absent);
      filled_ = true;
    }
    statuses_[static_cast<std::size_t>(file)] = status;
  }

 private:
  std::array<TableLoadStatus, kFeedFileCount> statuses_{};
  bool filled_ = false;
};

// trip_id -> positions of that trip's records in stop_times, ordered by
// stop_sequence (stable). Never holds an empty list or the id 0.
using TripIndex = boost::unordered_flat_map<StringId, std::vector<std::size_t>>;

// Builds the trip index of a stop_times table.
TripIndex build_trip_index(const GtfsTable<StopTime>& stop_times);

struct GtfsFeed {
  GtfsTable<Agency> agency;
  GtfsTable<Stop> stops;
  GtfsTable<Route> routes;
  GtfsTable<Trip> trips;
  GtfsTable<StopTime> stop_times;
  std::optional<GtfsTable<Calendar>> calendar;
  std::optional<GtfsTable<CalendarDate>> calendar_dates;
  std::optional<GtfsTable<FareAttribute>> fare_attributes;
  std::optional<GtfsTable<FareRule>> fare_rules;
  std::optional<GtfsTable<FareMedia>> fare_media;
  std::optional<GtfsTable<FareProduct>> fare_products;
  std::optional<GtfsTable<FareLegRule>> fare_leg_rules;
  std::optional<GtfsTable<FareTransferRule>> fare_transfer_rules;
  std::optional<GtfsTable<FareLegJoinRule>> fare_leg_join_rules;
  std::optional<GtfsTable<Area>> areas;
  std::optional<GtfsTable<StopArea>> stop_areas;
  std::optional<GtfsTable<Timeframe>> timeframes;
  std::optional<GtfsTable<RiderCategory>> rider_categories;
  std::optional<GtfsTable<ShapePoint>> shapes;
  std::optional<GtfsTable<Frequency>> frequencies;
  std::optional<GtfsTable<Transfer>> transfers;
  std::optional<GtfsTable<LocationGroup>> location_groups;
  std::optional<GtfsTable<LocationGroupStop>> location_group_stops;
  std::optional<LocationsGeoJson> locations;
  std::optional<GtfsTable<BookingRule>> booking_rules;
  std::optional<GtfsTable<Network>> networks;
  std::optional<GtfsTable<RouteNetwork>> route_networks;
  std::optional<GtfsTable<FeedInfo>> feed_info;
  std::optional<GtfsTable<Attribution>> attributions;
  std::optional<GtfsTable<Level>> levels;
  std::optional<GtfsTable<Pathway>> pathways;
  std::optional<GtfsTable<Translation>> translations;
  TripIndex trip_index;
  std::shared_ptr<StringPool> string_pool;
  FileStatusTable file_status;
};

// Whether rules should treat the named file as unusable: it has errors, or it
// is one of the five required files and is absent. False for an unknown name
// and for a feed without statuses.
bool file_has_errors(const GtfsFeed& feed, std::string_view file_name);

// Every trip of the index with its records in stop_sequence order; trips
// ordered by the position of their first row in stop_times.txt.
std::vector<std::pair<StringId, std::span<const std::size_t>>> stop_times_by_trip(
    const GtfsFeed& feed);

}  // namespace orvel
