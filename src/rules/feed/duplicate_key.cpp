/*
 * Finds repeated primary keys table by table and emits a duplicate_key error for each repeat,
 * naming the row where the key first appeared. Every table goes through one generic walk. The walk
 * packs a record's key into a six-slot array of string ids, with 0 marking an unused or absent
 * slot, and keeps the first row for each key in a hash map. Single-column tables share one helper,
 * while fare products and transfers supply their own key and description lambdas.
 * notice_duplicate_key builds the same notice from plain arguments.
 */
#include "rules/feed/duplicate_key.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include <boost/unordered/unordered_flat_map.hpp>

#include "rules/rule_support.hpp"

namespace orvel {

ValidationNotice notice_duplicate_key(std::string_view filename, std::uint64_t new_csv_row_number,
                                      std::string_view field_name, std::string_view field_value,
                                      std::uint64_t old_csv_row_number) {
  // The argument order differs from the field order: the new row comes before the field name, and
  // the old row comes last.
  return make_notice(DuplicateKey{.filename = filename,
                                  .old_csv_row_number = old_csv_row_number,
                                  .new_csv_row_number = new_csv_row_number,
                                  .field_name = field_name,
                                  .field_value = field_value});
}

namespace {

// A key of up to six ids; unused components stay 0.
using Key = std::array<StringId, 6>;

// Folds the six ids into one 64-bit value one after another, each step xoring the id in,
// multiplying and folding the high bits down. Because of this, an id's position in the key changes
// the hash.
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

// Both overloads map a key column to an id, with an absent optional becoming 0, so one key builder
// serves both required and optional columns.
constexpr StringId id_or_zero(const std::optional<StringId>& id) noexcept { return id ? *id : 0; }
constexpr StringId id_or_zero(StringId id) noexcept { return id; }

// Walks the table of records R: `key_of(record)` gives the key or none (the
// record takes no part); `describe(record)` gives fieldName1 and fieldValue1
// of a repeat.
template <class R, class KeyOf, class Describe>
void check_table(RuleContext& ctx, KeyOf key_of, Describe describe) {
  const TableView<R> table = ctx.table<R>();
  // An empty table skips building the map.
  if (table.empty()) return;
  boost::unordered_flat_map<Key, std::uint64_t, KeyHash> first_rows;
  for (const auto& [i, record, row] : table) {
    const std::optional<Key> key = key_of(record);
    if (!key) continue;
    // try_emplace keeps the row already stored, so every repeat is reported against the first
    // occurrence. For example, rows 2, 5 and 9 sharing one key give the notices (2, 5) and (2, 9).
    const auto [it, inserted] = first_rows.try_emplace(*key, row);
    if (inserted) continue;
    const auto [name, value] = describe(record);
    ctx.emit(DuplicateKey{.filename = feed_file_name(feed_file_of<R>),
                          .old_csv_row_number = it->second,
                          .new_csv_row_number = row,
                          .field_name = name,
                          .field_value = value});
  }
}

// A table keyed by one identifier column.
template <auto Member>
void check_single(RuleContext& ctx, std::string_view column) {
  using R = typename detail::MemberRecord<decltype(Member)>::type;
  check_table<R>(
      ctx,
      [](const R& r) -> std::optional<Key> {
        // An id of 0, whether absent or stored as 0, means the record takes no part, so blank ids
        // never collide.
        const StringId id = id_or_zero(r.*Member);
        if (id == 0) return std::nullopt;
        return Key{id, 0, 0, 0, 0, 0};
      },
      [&](const R& r) { return std::pair(column, ctx.text(id_or_zero(r.*Member))); });
}

}  // namespace

void DuplicateKeyValidator::validate(RuleContext& ctx) const {
  check_single<&Agency::agency_id>(ctx, "agency_id");
  check_single<&Stop::stop_id>(ctx, "stop_id");
  check_single<&Route::route_id>(ctx, "route_id");
  check_single<&Trip::trip_id>(ctx, "trip_id");
  check_single<&Calendar::service_id>(ctx, "service_id");
  check_single<&FareAttribute::fare_id>(ctx, "fare_id");
  check_single<&FareMedia::fare_media_id>(ctx, "fare_media_id");
  // In thorough mode a fare product id alone is the key; otherwise the rider
  // category and the fare media belong to it.
  const bool thorough = ctx.thorough_mode();
  check_table<FareProduct>(
      ctx,
      [thorough](const FareProduct& r) -> std::optional<Key> {
        if (r.fare_product_id == 0) return std::nullopt;
        if (thorough) return Key{r.fare_product_id, 0, 0, 0, 0, 0};
        return Key{r.fare_product_id, id_or_zero(r.rider_category_id), id_or_zero(r.fare_media_id),
                   0, 0, 0};
      },
      [&](const FareProduct& r) {
        // The repeat is always described by fare_product_id alone, even when the key also holds
        // the rider category and fare media.
        return std::pair(std::string_view("fare_product_id"), ctx.text(r.fare_product_id));
      });
  check_single<&Area::area_id>(ctx, "area_id");
  check_single<&Level::level_id>(ctx, "level_id");
  check_single<&Pathway::pathway_id>(ctx, "pathway_id");
  check_single<&LocationGroup::location_group_id>(ctx, "location_group_id");
  check_single<&BookingRule::booking_rule_id>(ctx, "booking_rule_id");
  check_single<&Network::network_id>(ctx, "network_id");
  check_single<&RiderCategory::rider_category_id>(ctx, "rider_category_id");
  check_table<Transfer>(
      ctx,
      [](const Transfer& r) -> std::optional<Key> {
        // A transfer missing either stop takes no part.
        if (!rules::takes_part(r.from_stop_id) || !rules::takes_part(r.to_stop_id)) {
          return std::nullopt;
        }
        // Absent route and trip ids enter the key as 0, so a transfer that names a route and one
        // that doesn't have different keys.
        return Key{*r.from_stop_id,           *r.to_stop_id,
                   id_or_zero(r.from_route_id), id_or_zero(r.to_route_id),
                   id_or_zero(r.from_trip_id),  id_or_zero(r.to_trip_id)};
      },
      [&](const Transfer& r) {
        std::string name = "from_stop_id,to_stop_id";
        std::string value(ctx.text(r.from_stop_id));
        value += ',';
        value += ctx.text(r.to_stop_id);
        const std::pair<std::string_view, const std::optional<StringId>*> optional_columns[] = {
            {"from_route_id", &r.from_route_id},
            {"to_route_id", &r.to_route_id},
            {"from_trip_id", &r.from_trip_id},
            {"to_trip_id", &r.to_trip_id}};
        // Only the optional columns that a record fills are appended, in this fixed order. Stops A
        // and B with from_route_id R give the name "from_stop_id,to_stop_id,from_route_id" and the
        // value "A,B,R".
        for (const auto& [column, id] : optional_columns) {
          if (!id->has_value()) continue;
          name += ',';
          name += column;
          value += ',';
          value += ctx.text(*id);
        }
        return std::pair(std::move(name), std::move(value));
      });
}

}  // namespace orvel
