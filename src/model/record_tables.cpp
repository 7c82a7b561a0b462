#include <array>

#include "model/record_reader.hpp"
#include "model/records.hpp"

namespace orvel {

namespace {

struct TableEntry {
  std::string_view file_name;
  std::span<const ColumnInfo> (*columns)() noexcept;
};

constexpr std::array<TableEntry, 31> kTables = {{
    {"agency.txt", &record_columns_agency},
    {"stops.txt", &record_columns_stops},
    {"routes.txt", &record_columns_routes},
    {"trips.txt", &record_columns_trips},
    {"stop_times.txt", &record_columns_stop_times},
    {"calendar.txt", &record_columns_calendar},
    {"calendar_dates.txt", &record_columns_calendar_dates},
    {"shapes.txt", &record_columns_shapes},
    {"frequencies.txt", &record_columns_frequencies},
    {"transfers.txt", &record_columns_transfers},
    {"pathways.txt", &record_columns_pathways},
    {"levels.txt", &record_columns_levels},
    {"fare_attributes.txt", &record_columns_fare_attributes},
    {"fare_rules.txt", &record_columns_fare_rules},
    {"fare_media.txt", &record_columns_fare_media},
    {"fare_products.txt", &record_columns_fare_products},
    {"rider_categories.txt", &record_columns_rider_categories},
    {"fare_leg_rules.txt", &record_columns_fare_leg_rules},
    {"fare_leg_join_rules.txt", &record_columns_fare_leg_join_rules},
    {"fare_transfer_rules.txt", &record_columns_fare_transfer_rules},
    {"timeframes.txt", &record_columns_timeframes},
    {"areas.txt", &record_columns_areas},
    {"stop_areas.txt", &record_columns_stop_areas},
    {"networks.txt", &record_columns_networks},
    {"route_networks.txt", &record_columns_route_networks},
    {"location_groups.txt", &record_columns_location_groups},
    {"location_group_stops.txt", &record_columns_location_group_stops},
    {"booking_rules.txt", &record_columns_booking_rules},
    {"feed_info.txt", &record_columns_feed_info},
    {"attributions.txt", &record_columns_attributions},
    {"translations.txt", &record_columns_translations},
}};

constexpr std::array<std::string_view, 31> kFileNames = {{
    "agency.txt",
    "stops.txt",
    "routes.txt",
    "trips.txt",
    "stop_times.txt",
    "calendar.txt",
    "calendar_dates.txt",
    "shapes.txt",
    "frequencies.txt",
    "transfers.txt",
    "pathways.txt",
    "levels.txt",
    "fare_attributes.txt",
    "fare_rules.txt",
    "fare_media.txt",
    "fare_products.txt",
    "rider_categories.txt",
    "fare_leg_rules.txt",
    "fare_leg_join_rules.txt",
    "fare_transfer_rules.txt",
    "timeframes.txt",
    "areas.txt",
    "stop_areas.txt",
    "networks.txt",
    "route_networks.txt",
    "location_groups.txt",
    "location_group_stops.txt",
    "booking_rules.txt",
    "feed_info.txt",
    "attributions.txt",
    "translations.txt",
}};

}  // namespace

std::span<const ColumnInfo> table_columns(std::string_view file_name) noexcept {
  for (const auto& t : kTables) {
    if (t.file_name == file_name) return t.columns();
  }
  return {};
}

const ColumnInfo* find_column(std::string_view file_name, std::string_view column_name) noexcept {
  for (const ColumnInfo& c : table_columns(file_name)) {
    if (c.name == column_name || (!c.alt_name.empty() && c.alt_name == column_name)) return &c;
  }
  return nullptr;
}

std::span<const std::string_view> table_file_names() noexcept { return kFileNames; }

}  // namespace orvel
