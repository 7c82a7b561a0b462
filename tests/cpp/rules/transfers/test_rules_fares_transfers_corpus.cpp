// The fare and transfer rules over every real feed of the shared corpus:
// no rule fails, with the switches off and on, and the notices are the same
// on a pool of one worker and of eight.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string_view>

#include <tbb/task_arena.h>

#include "engine/executor.hpp"
#include "input/input.hpp"
#include "load/load_plan.hpp"
#include "rules/registry.hpp"
#include "../../feed_corpus.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// The test compares this count against the filtered registry. A name that no longer matches a
// default validator therefore fails the test instead of quietly leaving that rule out.
constexpr std::array<std::string_view, 19> kFareAndTransferRules = {
    "inconsistent_route_type_for_in_seat_transfer",
    "network_id_consistency",
    "transfers_basic",
    "transfers_stop_type",
    "transfers_trip_reference",
    "transfer_stop_ids_conditional",
    "transfers_in_seat_transfer_type",
    "fare_attributes_basic",
    "fare_attribute_agency_id",
    "fare_rules_basic",
    "fare_media_name",
    "duplicate_fare_media",
    "fare_transfer_rule_duration_limit_type",
    "fare_transfer_rule_transfer_count",
    "fare_product_default_rider_categories",
    "fare_leg_rule_network_id_foreign_key",
    "fare_leg_join_rule",
    "google_transfer_type",
    "google_fare_attributes",
};

// Only the validators whose name() is in the list are moved out of `all`; the others are destroyed
// with `all` when it goes out of scope. The result keeps the default registry's order, not the
// list's order.
ValidatorRegistry fare_and_transfer_rules() {
  ValidatorRegistry all = build_default_validators();
  ValidatorRegistry some;
  for (auto& rule : all.validators) {
    if (std::find(kFareAndTransferRules.begin(), kFareAndTransferRules.end(), rule->name()) !=
        kFareAndTransferRules.end()) {
      some.validators.push_back(std::move(rule));
    }
  }
  return some;
}

// The run happens inside a TBB arena of `threads` workers. The settings snapshot and its scope are
// created inside the lambda, so they are in force for the whole run_validators call on the arena.
NoticeContainer run_on_pool(const ValidatorRegistry& registry, const GtfsFeed& feed,
                            const Settings& settings, int threads) {
  NoticeContainer notices;
  tbb::task_arena arena(threads);
  arena.execute([&] {
    const ValidationContextSnapshot snapshot = settings.snapshot();
    ValidationContextScope scope(snapshot);
    run_validators(registry, feed, notices);
  });
  return notices;
}

TEST(FareAndTransferRulesOnRealFeeds, NoFailureAndTheSameNoticesOnAnyPool) {
  const auto zips = feed_corpus_zips();
  // Without corpus feeds there is nothing to check, so the test is skipped rather than passed.
  if (zips.empty()) GTEST_SKIP() << "no shared feed corpus";
  const ValidatorRegistry registry = fare_and_transfer_rules();
  ASSERT_EQ(registry.validators.size(), kFareAndTransferRules.size());
  for (const auto& zip : zips) {
    SCOPED_TRACE(zip.filename().string());
    const GtfsInput input = new_gtfs_input(InputLocation{zip.string(), 0}, read_input_limits());
    NoticeContainer load_notices = new_notice_container();
    auto loaded = load_feed(input, load_notices, nullptr);
    ASSERT_TRUE(loaded.ok());
    // Each feed is validated twice: once with default settings and once with both the thorough and
    // google switches on.
    for (const Settings& settings : {Settings{}, Settings{.thorough = true, .google = true}}) {
      const NoticeContainer one = run_on_pool(registry, loaded.value(), settings, 1);
      for (const ValidationNotice& n : one.notices) {
        // That code would mean one of the rules threw while running, and no rule may throw on a
        // real feed.
        EXPECT_NE(n.code(), "runtime_exception_in_validator_error") << n.message();
      }
      // The whole notice vectors are compared. Eight workers must therefore give the same notices
      // as one worker, in the same order.
      EXPECT_EQ(run_on_pool(registry, loaded.value(), settings, 8).notices, one.notices);
    }
  }
}

}  // namespace
}  // namespace orvel
