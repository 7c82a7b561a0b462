/*
 * Pins the per-file column specifications and the column-name helpers through their public
 * lookups. Spec tables are reached only through `all_column_specs` and `column_spec_for_file`, and
 * each table's known, required and recommended lists are checked for size, membership and spot
 * names. The trimming helpers `trim_bounds`, `trim_control_and_space` and `next_field_string` are
 * checked against byte-level cases. Name classification (`classify_column`, `enum_value_allowed`,
 * `integer_storage_for_column`, `is_typed_column`, `normalize_column_name`) is checked by name
 * alone, with no file involved.
 */
#include "checks/column_specs.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using orvel::ColumnKind;
using orvel::EnumKind;
using orvel::RangeKind;

// Expected list sizes for one file name; `known` counts every column the file's spec names, and
// `required` and `recommended` count the two sublists.
struct SpecSizes {
  const char* file;
  std::size_t known;
  std::size_t required;
  std::size_t recommended;
};

// Each row is looked up by name, so a spec that is missing or reached under the wrong name fails
// its own row instead of shifting the others.
TEST(ColumnSpecs, ListSizesPerFileArePinned) {
  const SpecSizes expected[] = {
      {"agency.txt", 9, 3, 4},           {"stops.txt", 16, 1, 8},
      {"routes.txt", 15, 2, 6},          {"trips.txt", 15, 3, 7},
      {"stop_times.txt", 18, 2, 7},      {"calendar.txt", 10, 10, 0},
      {"calendar_dates.txt", 3, 3, 0},   {"fare_attributes.txt", 7, 4, 0},
      {"fare_rules.txt", 5, 1, 0},       {"timeframes.txt", 4, 1, 0},
      {"rider_categories.txt", 4, 3, 0}, {"fare_media.txt", 3, 2, 0},
      {"fare_products.txt", 6, 3, 0},    {"fare_leg_rules.txt", 8, 1, 0},
      {"fare_leg_join_rules.txt", 6, 2, 0}, {"fare_transfer_rules.txt", 7, 1, 0},
      {"areas.txt", 2, 1, 0},            {"stop_areas.txt", 2, 2, 0},
      {"networks.txt", 2, 1, 0},         {"route_networks.txt", 2, 2, 0},
      {"shapes.txt", 5, 4, 0},           {"frequencies.txt", 5, 4, 0},
      {"transfers.txt", 8, 0, 0},        {"pathways.txt", 12, 5, 0},
      {"levels.txt", 3, 2, 0},           {"location_groups.txt", 3, 1, 0},
      {"location_group_stops.txt", 2, 2, 0}, {"booking_rules.txt", 15, 2, 0},
      {"translations.txt", 7, 4, 0},     {"feed_info.txt", 9, 3, 3},
      {"attributions.txt", 11, 1, 0},
  };
  // The table has 31 rows; with every row found and its `file_name` matching, equal sizes mean the
  // spec list holds exactly these files and no others.
  ASSERT_EQ(orvel::all_column_specs().size(), std::size(expected));
  for (const SpecSizes& e : expected) {
    // Only exact names are used here; the lookup test below shows that any other spelling returns
    // null.
    const orvel::TableColumnSpec* spec = orvel::column_spec_for_file(e.file);
    ASSERT_NE(spec, nullptr) << e.file;
    EXPECT_EQ(spec->file_name, e.file);
    EXPECT_EQ(spec->known.size(), e.known) << e.file;
    EXPECT_EQ(spec->required.size(), e.required) << e.file;
    EXPECT_EQ(spec->recommended.size(), e.recommended) << e.file;
    // Every required and recommended column is a known one, and no list
    // repeats a name.
    std::set<std::string_view> known(spec->known.begin(), spec->known.end());
    // Building a set from the known names drops repeats, so a size smaller than the list's means
    // some name appears twice.
    EXPECT_EQ(known.size(), spec->known.size()) << e.file;
    for (auto n : spec->required) EXPECT_TRUE(known.count(n)) << e.file << " " << n;
    for (auto n : spec->recommended) EXPECT_TRUE(known.count(n)) << e.file << " " << n;
  }
}

// Beyond counts, pins first, last and selected names, so reordering a list or inserting a column
// in the middle also fails.
TEST(ColumnSpecs, SpotNamesAndOrder) {
  const auto* stops = orvel::column_spec_for_file("stops.txt");
  ASSERT_NE(stops, nullptr);
  EXPECT_EQ(stops->known.front(), "stop_id");
  EXPECT_EQ(stops->known.back(), "stop_access");
  // A name absent from the spec must stay absent; `name_in_list` searches the known list for an
  // exact match.
  EXPECT_FALSE(orvel::name_in_list(stops->known, "stop_address"));
  const std::vector<std::string_view> rec(stops->recommended.begin(), stops->recommended.end());
  EXPECT_EQ(rec, (std::vector<std::string_view>{"stop_name", "stop_lat", "stop_lon", "stop_desc",
                                                 "stop_url", "wheelchair_boarding", "level_id",
                                                 "platform_code"}));
  const auto* st = orvel::column_spec_for_file("stop_times.txt");
  ASSERT_NE(st, nullptr);
  // Index 17 is the last of the 18 known stop_times columns counted in the size table.
  EXPECT_EQ(st->known[17], "end_pickup_drop_off_window");
  const auto* agency = orvel::column_spec_for_file("agency.txt");
  ASSERT_NE(agency, nullptr);
  EXPECT_EQ(agency->known.back(), "cemv_support");
  const auto* feed = orvel::column_spec_for_file("feed_info.txt");
  ASSERT_NE(feed, nullptr);
  EXPECT_EQ(feed->known.back(), "default_lang");
  EXPECT_EQ(feed->recommended.back(), "feed_version");
  const auto* tf = orvel::column_spec_for_file("timeframes.txt");
  ASSERT_NE(tf, nullptr);
  ASSERT_EQ(tf->required.size(), 1u);
  EXPECT_EQ(tf->required[0], "service_id");
}

// Lookup does no trimming, case folding or extension matching: each of these near-misses of a spec
// name, the empty name and a name with no spec must all give null.
TEST(ColumnSpecs, LookupIsExactAndCaseSensitive) {
  for (const char* name : {"Stops.txt", "stops.TXT", " stops.txt", "stops.txt ", "stops",
                           "extra.txt", "", "locations.geojson"}) {
    EXPECT_EQ(orvel::column_spec_for_file(name), nullptr) << name;
  }
  // The pointer returned is the very element of `all_column_specs`, not a copy, so callers can
  // compare specs by address.
  for (const orvel::TableColumnSpec& spec : orvel::all_column_specs()) {
    EXPECT_EQ(orvel::column_spec_for_file(spec.file_name), &spec);
  }
}

// `trim_bounds` returns a start offset and a length into its input; `trim_control_and_space` must
// give the same text as that substring.
TEST(TrimBounds, RemovesOnlyControlsAndSpace) {
  const struct {
    std::string in;
    std::string out;
    // Expected start offset of the trimmed text; for `"\t a \r"` the tab and the space come first,
    // so the text starts at 2.
    std::size_t start;
  } cases[] = {
      {"\t a \r", "a", 2},
      {"   ", "", 3},
      {"", "", 0},
      {"\xC2\xA0x ", "\xC2\xA0x", 0},              // no-break space stays
      {"\xEF\xBB\xBFid", "\xEF\xBB\xBFid", 0},     // byte-order mark stays
      {std::string("\0\x1f" "b\x20", 4), "b", 2},  // NUL and U+001F go
      {"a b", "a b", 0},
  };
  // Only ASCII controls and space are removed here: the no-break space and the byte-order mark are
  // multi-byte and stay, while NUL and U+001F go.
  for (const auto& c : cases) {
    const auto b = orvel::trim_bounds(c.in);
    EXPECT_EQ(c.in.substr(b.start, b.length), c.out);
    // When everything is trimmed away the start is not pinned, because an empty result can sit at
    // any offset; for `"   "` the expected 3 is therefore never compared.
    if (!c.out.empty()) {
      EXPECT_EQ(b.start, c.start);
    }
    // Both entry points must agree on every case, so a change to one trimming rule has to go into
    // both.
    EXPECT_EQ(orvel::trim_control_and_space(c.in), c.out);
  }
}

// Unlike `trim_bounds`, `next_field_string` trims Unicode white space, so the no-break space after
// "value" is removed as well as the leading space.
TEST(NextFieldString, TrimsUnicodeWhiteSpaceAndEndsWithNone) {
  const std::vector<std::string> record = {" value\xC2\xA0", "", "\xE3\x80\x80x\xE2\x80\x8B"};
  auto it = record.begin();
  // Each call returns the current field and advances the iterator by one.
  EXPECT_EQ(orvel::next_field_string(it, record.end()), "value");
  EXPECT_EQ(orvel::next_field_string(it, record.end()), "");
  // U+3000 is white space, U+200B is not.
  EXPECT_EQ(orvel::next_field_string(it, record.end()), "x\xE2\x80\x8B");
  // Past the last field the result is `std::nullopt`, which differs from the empty string returned
  // for the empty second field.
  EXPECT_EQ(orvel::next_field_string(it, record.end()), std::nullopt);
}

// Classification uses only the column name, so the same name gets the same kind in any file.
TEST(ColumnNames, ClassificationByNameAlone) {
  const struct {
    const char* name;
    ColumnKind kind;
    int qualifier;  // -1: don't care
  } cases[] = {
      {"location_type", ColumnKind::Enum, static_cast<int>(EnumKind::LocationType)},
      {"direction_id", ColumnKind::Enum, 6},
      {"sunday", ColumnKind::Enum, 12},
      {"is_authority", ColumnKind::Enum, 20},
      {"is_default_fare_category", ColumnKind::Enum, 25},
      {"headway_secs", ColumnKind::Integer, static_cast<int>(RangeKind::Positive)},
      {"duration_limit", ColumnKind::Integer, static_cast<int>(RangeKind::Positive)},
      {"traversal_time", ColumnKind::Integer, static_cast<int>(RangeKind::Positive)},
      {"stop_sequence", ColumnKind::Integer, static_cast<int>(RangeKind::NonNegative)},
      {"transfer_duration", ColumnKind::Integer, static_cast<int>(RangeKind::NonNegative)},
      {"stair_count", ColumnKind::Integer, static_cast<int>(RangeKind::NonZero)},
      {"transfer_count", ColumnKind::Integer, static_cast<int>(RangeKind::Unbounded)},
      {"prior_notice_duration_min", ColumnKind::Integer, static_cast<int>(RangeKind::Unbounded)},
      {"stop_lat", ColumnKind::Latitude, 0},
      {"shape_pt_lon", ColumnKind::Longitude, 0},
      {"price", ColumnKind::Decimal, static_cast<int>(RangeKind::NonNegative)},
      {"amount", ColumnKind::Decimal, static_cast<int>(RangeKind::NonNegative)},
      {"length", ColumnKind::RangedFloat, static_cast<int>(RangeKind::NonNegative)},
      {"shape_dist_traveled", ColumnKind::RangedFloat, static_cast<int>(RangeKind::NonNegative)},
      {"min_width", ColumnKind::RangedFloat, static_cast<int>(RangeKind::Positive)},
      {"max_slope", ColumnKind::Float, 0},
      {"safe_duration_offset", ColumnKind::Float, 0},
      {"feed_end_date", ColumnKind::Date, 0},
      {"end_pickup_drop_off_window", ColumnKind::Time, 0},
      {"route_text_color", ColumnKind::Color, 0},
      {"stop_timezone", ColumnKind::Timezone, 0},
      {"feed_lang", ColumnKind::LanguageCode, 0},
      {"default_lang", ColumnKind::Text, 0},
      {"currency_type", ColumnKind::CurrencyCode, 0},
      {"route_branding_url", ColumnKind::Url, 0},
      {"feed_contact_email", ColumnKind::Email, 0},
      {"attribution_phone", ColumnKind::Phone, 0},
      {"stop_phone", ColumnKind::Phone, 0},
      {"stop_name", ColumnKind::Text, 0},
      {"Stop_Lat", ColumnKind::Text, 0},  // name tests compare exact bytes
      {"vehicle_type", ColumnKind::Text, 0},
      {"checkin_duration", ColumnKind::Text, 0},
      {"ic_price", ColumnKind::Text, 0},
  };
  // The qualifier's meaning depends on the kind: an `EnumKind` for enums, a `RangeKind` for
  // integers, decimals and ranged floats, and 0 where none is checked.
  for (const auto& c : cases) {
    const orvel::ColumnClass cls = orvel::classify_column(c.name);
    EXPECT_EQ(cls.kind, c.kind) << c.name;
    // Every case shown has a non-negative qualifier, so the qualifier is compared for all of them.
    if (c.qualifier >= 0) {
      EXPECT_EQ(cls.qualifier, c.qualifier) << c.name;
    }
  }
}

// Each enum kind is checked against listed accepted values and a few rejected ones just outside or
// far from that set.
TEST(ColumnNames, EnumAllowedValues) {
  const struct {
    EnumKind kind;
    std::vector<int> allowed;
    // Rejected values are `long long`, so values beyond 32 bits reach `enum_value_allowed`
    // unnarrowed; 1 << 40 and the smallest 64-bit value both have zero low 32 bits, and 0 is an
    // allowed direction, so rejecting them shows the full value is compared.
    std::vector<long long> rejected;
  } cases[] = {
      {EnumKind::RouteType, {0, 1, 2, 3, 4, 5, 6, 7, 11, 12}, {8, 10, 13, 100, 700, -1}},
      {EnumKind::ExceptionType, {1, 2}, {0, 3}},
      {EnumKind::PathwayMode, {1, 2, 3, 4, 5, 6, 7}, {0, 8}},
      {EnumKind::TransferType, {0, 1, 2, 3, 4, 5}, {6}},
      {EnumKind::DirectionId, {0, 1}, {2, 31, 32, 1LL << 40, -9223372036854775807LL - 1}},
      {EnumKind::FareMediaType, {0, 1, 2, 3, 4}, {5}},
  };
  for (const auto& c : cases) {
    for (int v : c.allowed) EXPECT_TRUE(orvel::enum_value_allowed(c.kind, v)) << v;
    // Each failing expectation prints the value that gave the wrong answer.
    for (long long v : c.rejected) EXPECT_FALSE(orvel::enum_value_allowed(c.kind, v)) << v;
  }
}

// Each integer column is stored as either an unsigned or a signed 32-bit value; the two lists pin
// which one, and both lists must also pass `is_integer_column`.
TEST(ColumnNames, IntegerStorageMatchesRecordFields) {
  const std::vector<std::string_view> u32 = {
      "stop_sequence",   "shape_pt_sequence", "headway_secs",   "route_sort_order",
      "min_transfer_time", "traversal_time",  "transfer_duration", "rule_priority"};
  const std::vector<std::string_view> i32 = {
      "stair_count",     "duration_limit", "transfer_count", "prior_notice_duration_min",
      "prior_notice_duration_max", "prior_notice_start_day", "prior_notice_last_day"};
  for (auto n : u32) {
    EXPECT_TRUE(orvel::is_integer_column(n));
    EXPECT_EQ(orvel::integer_storage_for_column(n), orvel::IntegerStorage::U32) << n;
  }
  for (auto n : i32) {
    EXPECT_TRUE(orvel::is_integer_column(n));
    EXPECT_EQ(orvel::integer_storage_for_column(n), orvel::IntegerStorage::I32) << n;
  }
  // A column that is not an integer column has no storage at all, rather than a default one.
  EXPECT_EQ(orvel::integer_storage_for_column("stop_lat"), std::nullopt);
}

// Unlike `classify_column`, `is_typed_column` normalises its input first: surrounding white space,
// including a no-break space, is trimmed and ASCII is lower-cased, so " Route_Color " and
// "STOP_LAT" count as typed.
TEST(ColumnNames, TypedColumnsNormaliseTheName) {
  const std::pair<const char*, bool> cases[] = {
      {" Route_Color ", true}, {"route_text_color", true}, {"direction_id", true},
      {"STOP_LAT", true},      {"\xC2\xA0start_date", true}, {"arrival_time", true},
      {"stair_count", true},   {"agency_timezone", false}, {"stop_url", false},
      {"currency", false},     {"agency_phone", false},    {"stop_name", false},
      {"\xEF\xBB\xBFroute_type", false},
  };
  // A leading byte-order mark is not removed by normalisation, so the last case is not typed even
  // though "route_type" alone is classified.
  for (const auto& [name, typed] : cases) EXPECT_EQ(orvel::is_typed_column(name), typed) << name;
}

// Normalisation trims white space and lower-cases ASCII letters only; multi-byte characters and a
// leading byte-order mark pass through unchanged.
TEST(ColumnNames, NormalisedNameLowerCasesAsciiOnly) {
  EXPECT_EQ(orvel::normalize_column_name(" Stop_Name\t"), "stop_name");
  // Only the ASCII "T" in the middle changes; the multi-byte characters around it keep their
  // bytes.
  EXPECT_EQ(orvel::normalize_column_name("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");
  EXPECT_EQ(orvel::normalize_column_name("\xEF\xBB\xBFStop_ID"), "\xEF\xBB\xBFstop_id");
}

}  // namespace
