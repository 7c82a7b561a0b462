// The one list of the files a feed may hold, and what is made from it
// without the record types: the file enumeration, the file names and which
// files are required. model/feed.hpp makes the feed's members and typed
// accessors from the same list; record types name their file through it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace orvel {

// The one list of the 32 files a feed may hold, in the field order of
// GtfsFeed: enumerator, file name, feed member, and for the 31 CSV tables the
// record type and whether the file is required. The enumeration, the file
// names, the feed's members and the typed accessors are all made from it.
#define ORVEL_FEED_FILES(TABLE, GEOJSON)                                              \
  TABLE(Agency, "agency.txt", agency, Agency, true)                                   \
  TABLE(Stops, "stops.txt", stops, Stop, true)                                        \
  TABLE(Routes, "routes.txt", routes, Route, true)                                    \
  TABLE(Trips, "trips.txt", trips, Trip, true)                                        \
  TABLE(StopTimes, "stop_times.txt", stop_times, StopTime, true)                      \
  TABLE(Calendar, "calendar.txt", calendar, Calendar, false)                          \
  TABLE(CalendarDates, "calendar_dates.txt", calendar_dates, CalendarDate, false)     \
  TABLE(FareAttributes, "fare_attributes.txt", fare_attributes, FareAttribute, false) \
  TABLE(FareRules, "fare_rules.txt", fare_rules, FareRule, false)                     \
  TABLE(FareMedia, "fare_media.txt", fare_media, FareMedia, false)                    \
  TABLE(FareProducts, "fare_products.txt", fare_products, FareProduct, false)         \
  TABLE(FareLegRules, "fare_leg_rules.txt", fare_leg_rules, FareLegRule, false)       \
  TABLE(FareTransferRules, "fare_transfer_rules.txt", fare_transfer_rules,             \
        FareTransferRule, false)                                                      \
  TABLE(FareLegJoinRules, "fare_leg_join_rules.txt", fare_leg_join_rules,              \
        FareLegJoinRule, false)                                                       \
  TABLE(Areas, "areas.txt", areas, Area, false)                                       \
  TABLE(StopAreas, "stop_areas.txt", stop_areas, StopArea, false)                     \
  TABLE(Timeframes, "timeframes.txt", timeframes, Timeframe, false)                   \
  TABLE(RiderCategories, "rider_categories.txt", rider_categories, RiderCategory,      \
        false)                                                                        \
  TABLE(Shapes, "shapes.txt", shapes, ShapePoint, false)                              \
  TABLE(Frequencies, "frequencies.txt", frequencies, Frequency, false)                \
  TABLE(Transfers, "transfers.txt", transfers, Transfer, false)                       \
  TABLE(LocationGroups, "location_groups.txt", location_groups, LocationGroup, false) \
  TABLE(LocationGroupStops, "location_group_stops.txt", location_group_stops,          \
        LocationGroupStop, false)                                                     \
  GEOJSON(Locations, "locations.geojson", locations)                                  \
  TABLE(BookingRules, "booking_rules.txt", booking_rules, BookingRule, false)         \
  TABLE(Networks, "networks.txt", networks, Network, false)                           \
  TABLE(RouteNetworks, "route_networks.txt", route_networks, RouteNetwork, false)     \
  TABLE(FeedInfo, "feed_info.txt", feed_info, FeedInfo, false)                        \
  TABLE(Attributions, "attributions.txt", attributions, Attribution, false)           \
  TABLE(Levels, "levels.txt", levels, Level, false)                                   \
  TABLE(Pathways, "pathways.txt", pathways, Pathway, false)                           \
  TABLE(Translations, "translations.txt", translations, Translation, false)

// The 32 expected files, in the field order of GtfsFeed.
enum class FeedFile : std::uint8_t {
#define ORVEL_FEED_FILE_ENUM(E, ...) E,
  ORVEL_FEED_FILES(ORVEL_FEED_FILE_ENUM, ORVEL_FEED_FILE_ENUM)
#undef ORVEL_FEED_FILE_ENUM
};

inline constexpr std::size_t kFeedFileCount = 32;

inline constexpr std::array<std::string_view, kFeedFileCount> kFeedFileNames = {
#define ORVEL_FEED_FILE_NAME(E, NAME, ...) NAME,
    ORVEL_FEED_FILES(ORVEL_FEED_FILE_NAME, ORVEL_FEED_FILE_NAME)
#undef ORVEL_FEED_FILE_NAME
};

// Whether a feed must hold the file (agency, stops, routes, trips,
// stop_times).
inline constexpr std::array<bool, kFeedFileCount> kFeedFileRequired = {
#define ORVEL_FEED_TABLE_REQUIRED(E, NAME, MEMBER, R, REQUIRED) REQUIRED,
#define ORVEL_FEED_GEOJSON_REQUIRED(E, NAME, MEMBER) false,
    ORVEL_FEED_FILES(ORVEL_FEED_TABLE_REQUIRED, ORVEL_FEED_GEOJSON_REQUIRED)
#undef ORVEL_FEED_TABLE_REQUIRED
#undef ORVEL_FEED_GEOJSON_REQUIRED
};

constexpr std::string_view feed_file_name(FeedFile file) {
  return kFeedFileNames[static_cast<std::size_t>(file)];
}

constexpr bool feed_file_required(FeedFile file) {
  return kFeedFileRequired[static_cast<std::size_t>(file)];
}

}  // namespace orvel
