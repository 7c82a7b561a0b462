#include "rules/feed/duplicate_key.hpp"

#include <array>
#include <optional>
#include <string>

#include <boost/unordered/unordered_flat_map.hpp>

#include "notice/validation_context.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

ValidationNotice notice_duplicate_key(std::string_view filename, std::uint64_t new_csv_row_number,
                                      std::string_view field_name, std::string_view field_value,
                                      std::uint64_t old_csv_row_number) {
  ValidationNotice notice =
      new_notice("duplicate_key", NoticeSeverity::Error, "Duplicate primary key value");
  insert_context_str(notice, "filename", filename);
  insert_context_u64(notice, "oldCsvRowNumber", old_csv_row_number);
  insert_context_u64(notice, "newCsvRowNumber", new_csv_row_number);
  insert_context_str(notice, "fieldName1", field_name);
  insert_context_str(notice, "fieldValue1", field_value);
  set_notice_field_order(notice,
                         {"filename", "oldCsvRowNumber", "newCsvRowNumber", "fieldName1",
                          "fieldValue1"});
  return notice;
}

namespace {

// A key of up to six ids; unused components stay 0.
using Key = std::array<StringId, 6>;

struct KeyHash {
  std::size_t operator()(const Key& key) const noexcept {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (const StringId id : key) {
      h ^= id;
      h *= 0xBF58476D1CE4E5B9ull;
      h ^= h >> 31;
    }
    return static_cast<std::size_t>(h);
  }
};

using FirstRows = boost::unordered_flat_map<Key, std::uint64_t, KeyHash>;

constexpr StringId id_or_zero(const std::optional<StringId>& id) noexcept { return id ? *id : 0; }

// Walks a table: `key_of(record)` gives the key or none (the record takes no
// part); `describe(record)` gives fieldName1 and fieldValue1 of a repeat.
template <class R, class KeyOf, class Describe>
void check_table(NoticeContainer& notices, std::string_view file, const GtfsTable<R>& table,
                 KeyOf key_of, Describe describe) {
  if (table.records.empty()) return;
  FirstRows first;
  for (std::size_t i = 0; i < table.records.size(); ++i) {
    const R& record = table.records[i];
    const std::optional<Key> key = key_of(record);
    if (!key) continue;
    const std::uint64_t row = table.row_number(i);
    const auto [it, inserted] = first.try_emplace(*key, row);
    if (inserted) continue;
    const auto [name, value] = describe(record);
    push_notice(notices, notice_duplicate_key(file, row, name, value, it->second));
  }
}

template <class R, class KeyOf, class Describe>
void check_table(NoticeContainer& notices, std::string_view file,
                 const std::optional<GtfsTable<R>>& table, KeyOf key_of, Describe describe) {
  if (table) check_table(notices, file, *table, key_of, describe);
}

// A table keyed by one identifier column.
template <class R, class Member>
void check_single(const GtfsFeed& feed, NoticeContainer& notices, std::string_view file,
                  const auto& table, std::string_view column, Member R::*member) {
  check_table<R>(
      notices, file, table,
      [&](const R& r) -> std::optional<Key> {
        const StringId id = id_or_zero(r.*member);
        if (id == 0) return std::nullopt;
        return Key{id, 0, 0, 0, 0, 0};
      },
      [&](const R& r) {
        return std::pair<std::string, std::string>(std::string(column),
                                                   rules::resolve(feed, id_or_zero(r.*member)));
      });
}

}  // namespace

void DuplicateKeyValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  check_single(feed, notices, "agency.txt", feed.agency, "agency_id", &Agency::agency_id);
  check_single(feed, notices, "stops.txt", feed.stops, "stop_id", &Stop::stop_id);
  check_single(feed, notices, "routes.txt", feed.routes, "route_id", &Route::route_id);
  check_single(feed, notices, "trips.txt", feed.trips, "trip_id", &Trip::trip_id);
  check_single(feed, notices, "calendar.txt", feed.calendar, "service_id",
               &Calendar::service_id);
  check_single(feed, notices, "fare_attributes.txt", feed.fare_attributes, "fare_id",
               &FareAttribute::fare_id);
  check_single(feed, notices, "fare_media.txt", feed.fare_media, "fare_media_id",
               &FareMedia::fare_media_id);
  check_table<FareProduct>(
      notices, "fare_products.txt", feed.fare_products,
      [&](const FareProduct& r) -> std::optional<Key> {
        if (r.fare_product_id == 0) return std::nullopt;
        if (current_thorough_mode()) return Key{r.fare_product_id, 0, 0, 0, 0, 0};
        return Key{r.fare_product_id, id_or_zero(r.rider_category_id), id_or_zero(r.fare_media_id),
                   0, 0, 0};
      },
      [&](const FareProduct& r) {
        return std::pair<std::string, std::string>("fare_product_id",
                                                   rules::resolve(feed, r.fare_product_id));
      });
  check_single(feed, notices, "areas.txt", feed.areas, "area_id", &Area::area_id);
  check_single(feed, notices, "levels.txt", feed.levels, "level_id", &Level::level_id);
  check_single(feed, notices, "pathways.txt", feed.pathways, "pathway_id", &Pathway::pathway_id);
  check_single(feed, notices, "location_groups.txt", feed.location_groups, "location_group_id",
               &LocationGroup::location_group_id);
  check_single(feed, notices, "booking_rules.txt", feed.booking_rules, "booking_rule_id",
               &BookingRule::booking_rule_id);
  check_single(feed, notices, "networks.txt", feed.networks, "network_id", &Network::network_id);
  check_single(feed, notices, "rider_categories.txt", feed.rider_categories, "rider_category_id",
               &RiderCategory::rider_category_id);
  check_table<Transfer>(
      notices, "transfers.txt", feed.transfers,
      [&](const Transfer& r) -> std::optional<Key> {
        if (!rules::takes_part(r.from_stop_id) || !rules::takes_part(r.to_stop_id)) {
          return std::nullopt;
        }
        return Key{*r.from_stop_id,           *r.to_stop_id,
                   id_or_zero(r.from_route_id), id_or_zero(r.to_route_id),
                   id_or_zero(r.from_trip_id),  id_or_zero(r.to_trip_id)};
      },
      [&](const Transfer& r) {
        std::string name = "from_stop_id,to_stop_id";
        std::string value = rules::resolve(feed, r.from_stop_id);
        value += ',';
        value += rules::resolve(feed, r.to_stop_id);
        const std::pair<std::string_view, const std::optional<StringId>*> optional_columns[] = {
            {"from_route_id", &r.from_route_id},
            {"to_route_id", &r.to_route_id},
            {"from_trip_id", &r.from_trip_id},
            {"to_trip_id", &r.to_trip_id}};
        for (const auto& [column, id] : optional_columns) {
          if (!id->has_value()) continue;
          name += ',';
          name += column;
          value += ',';
          value += rules::resolve(feed, **id);
        }
        return std::pair<std::string, std::string>(std::move(name), std::move(value));
      });
}

}  // namespace orvel
