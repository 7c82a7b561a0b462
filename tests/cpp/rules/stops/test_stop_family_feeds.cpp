// The stop, station, pathway and flexible-service rules over the shared real
// feeds: no rule fails, and the notices are the same on one worker and on
// eight, with the switches off and on.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/executor.hpp"
#include "load/load_plan.hpp"
#include "../../feed_corpus.hpp"
#include "../../load/test_load_support.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Runs the 29 stop, station, pathway and flexible-service rules named here against every zipped
// feed of the shared corpus. Each feed is validated first with thorough and Google settings both
// off, then with both on. For every feed the test requires that no rule throws, and that a
// single-worker run and an eight-worker run produce equal notice lists. family_rules moves the
// matching validators out of the default registry, so they keep registry order. Each feed is
// loaded once per setting, and the same loaded feed is validated at both pool sizes.
constexpr std::array<std::string_view, 29> kRuleIds = {
    "pickup_drop_off_type",        "pickup_drop_off_window",
    "stop_times_geography_id_presence", "locations_geojson_presence",
    "locations_geojson_notices",   "location_id_foreign_key",
    "stop_lat_lon",                "stops_basic",
    "location_has_stop_times",     "pickup_booking_rule_id",
    "unique_geography_id",         "continuous_pickup_drop_off",
    "stop_access",                 "pathway_stop_access",
    "parent_station",              "location_type",
    "transfer_distance",           "overlapping_pickup_drop_off_zone",
    "stop_zone_id",                "booking_rules_entity",
    "pathways_basic",              "bidirectional_exit_gate",
    "missing_level_id",            "pathway_loop",
    "pathway_endpoint_type",       "pathway_dangling_generic_node",
    "pathway_reachable_location",  "unused_stop",
    "stop_headsign_format",
};

// The rules of this family, in registry order.
ValidatorRegistry family_rules() {
  ValidatorRegistry all = build_default_validators();
  ValidatorRegistry family;
  for (auto& rule : all.validators) {
    // Each registry validator is looked up in the 29 ids; a name the registry held twice would be
    // kept twice and make the size check below fail.
    if (std::find(kRuleIds.begin(), kRuleIds.end(), rule->name()) != kRuleIds.end()) {
      family.validators.push_back(std::move(rule));
    }
  }
  return family;
}

TEST(StopFamilyOnRealFeeds, NoFailureAndTheSameNoticesOnAnyPool) {
  const std::vector<std::filesystem::path> zips = feed_corpus_zips();
  if (zips.empty()) GTEST_SKIP() << "no feed corpus beside the repository";
  const ValidatorRegistry rules = family_rules();
  // A renamed or dropped rule leaves fewer than 29 and fails here, instead of the test quietly
  // covering fewer rules.
  ASSERT_EQ(rules.validators.size(), 29u);
  for (const bool switches : {false, true}) {
    const Settings settings{.thorough = switches, .google = switches};
    const ValidationContextSnapshot snapshot = settings.snapshot();
    // The scope is alive for the whole inner loop, so both pool sizes of every feed run under the
    // same settings.
    ValidationContextScope scope(snapshot);
    for (const auto& zip : zips) {
      SCOPED_TRACE(zip.filename().string() + (switches ? " (switches on)" : ""));
      NoticeContainer load_notices = new_notice_container();
      const GtfsInput input = testing_support::zip_input(zip);
      InputResult<GtfsFeed> loaded = load_feed(input, load_notices, nullptr);
      ASSERT_TRUE(loaded.ok());
      const auto run_on = [&](int threads) {
        NoticeContainer notices = new_notice_container();
        // The arena bounds the workers available to everything run_validators spawns inside it, so
        // run_on(1) runs on one worker and run_on(8) on up to eight.
        tbb::task_arena(threads).execute(
            [&] { run_validators(rules, loaded.value(), notices); });
        return notices;
      };
      const NoticeContainer one = run_on(1);
      for (const ValidationNotice& n : one.notices) {
        // Checked only on the single-worker run; the eight-worker run is compared with it below,
        // so it cannot hold this code without failing the comparison.
        ASSERT_NE(n.code(), "runtime_exception_in_validator_error") << n.message();
      }
      // Whole vectors are compared, so the notices must come out in the same order, not merely as
      // the same set, whatever the scheduling.
      EXPECT_EQ(run_on(8).notices, one.notices);
    }
  }
}

}  // namespace
}  // namespace orvel
