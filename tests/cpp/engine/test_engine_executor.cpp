// The rule executor and the default registry: order, determinism over pool
// sizes, caps, thrown exceptions, settings, progress, timing lines.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include "engine/executor.hpp"
#include "notice/validation_context.hpp"
#include "rules/registry.hpp"
#include "engine_test_support.hpp"
#include "../rules/rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// The default registry's rule names in the exact order build_default_validators must yield them;
// adding, removing or moving a rule needs the same change here and in the count of 110 below.
const std::vector<std::string> kRegistryIds = {
    "calendar_presence", "calendar_basic", "missing_stops_file", "agency_consistency",
    "expired_calendar", "service_never_active", "date_trips", "required_tables_not_empty",
    "required_fields_non_empty", "referential_integrity", "trip_usage",
    "stop_time_arrival_departure_time", "timepoint_time", "missing_trip_edge",
    "stop_times_record", "pickup_drop_off_type", "pickup_drop_off_window",
    "stop_times_geography_id_presence", "locations_geojson_presence", "locations_geojson_notices",
    "location_id_foreign_key", "stop_lat_lon", "shape_lat_lon", "stop_time_increasing_distance",
    "stop_times_shape_dist_traveled_presence", "stop_time_travel_speed", "trip_shape_distance",
    "shape_to_stop_matching", "block_trips_with_overlapping_stop_times",
    "duplicate_stop_sequence", "stops_basic", "location_has_stop_times", "pickup_booking_rule_id",
    "unique_geography_id", "continuous_pickup_drop_off", "routes_basic", "bikes_allowance",
    "route_agency_id", "stop_access", "pathway_stop_access",
    "inconsistent_route_type_for_block_id", "inconsistent_route_type_for_in_seat_transfer",
    "service_has_no_active_day_of_the_week", "unsorted_stop_times",
    "trip_headsign_matches_intermediate_stop",
    "trip_with_shape_dist_traveled_but_no_shape_distances", "service_windows_v8",
    "matching_feed_and_agency_lang", "url_consistency", "route_color_contrast",
    "network_id_consistency", "trip_service_id_foreign_key", "parent_station", "location_type",
    "trip_usability", "frequencies_basic", "overlapping_frequency", "transfers_basic",
    "transfers_stop_type", "transfers_trip_reference", "transfer_stop_ids_conditional",
    "transfers_in_seat_transfer_type", "transfer_distance", "overlapping_pickup_drop_off_zone",
    "shape_increasing_distance", "shape_usage", "single_shape_point", "stop_zone_id",
    "fare_attributes_basic", "fare_attribute_agency_id", "booking_rules_entity",
    "fare_rules_basic", "fare_media_name", "duplicate_fare_media",
    "fare_transfer_rule_duration_limit_type", "fare_transfer_rule_transfer_count",
    "fare_product_default_rider_categories", "fare_leg_rule_network_id_foreign_key",
    "fare_leg_join_rule", "timeframe_start_and_end_time", "timeframe_service_id_foreign_key",
    "timeframe_overlap", "duplicate_route_name", "missing_feed_info", "feed_info_basic",
    "feed_service_date", "feed_expiration_date", "feed_contact", "attribution_without_role",
    "pathways_basic", "bidirectional_exit_gate", "missing_level_id",
    "translation_field_and_reference", "pathway_loop", "pathway_endpoint_type",
    "pathway_dangling_generic_node", "pathway_reachable_location", "duplicate_key", "url_syntax",
    "unused_stop", "unused_route", "unused_agency", "google_transfer_type",
    "google_fare_attributes", "agency_phone_format", "route_short_name_length",
    "stop_headsign_format", "google_service_gap", "duplicate_trip", "headway_reasonableness",
};

TEST(EngineRegistry, HoldsTheHundredAndTenRulesInOrder) {
  const ValidatorRegistry registry = build_default_validators();
  // ASSERT stops the test on a size mismatch before the list comparison; the set size catches
  // duplicate names that an ordered list could still hide.
  ASSERT_EQ(registry.validators.size(), 110u);
  std::vector<std::string> names;
  for (const auto& rule : registry.validators) names.emplace_back(rule->name());
  EXPECT_EQ(names, kRegistryIds);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 110u);
}

TEST(EngineRegistry, ReadsNoSettingAndRunsCleanOnAnEmptyFeed) {
  // Built under two different settings, the registries are the same.
  ValidatorRegistry a;
  ValidatorRegistry b;
  {
    // Settings are installed only while registry a is built and b is built with none, so equal
    // name lists show that construction reads no setting.
    const ValidationContextSnapshot scope_settings = Settings{.thorough = true, .google = true}.snapshot();
    ValidationContextScope scope(scope_settings);
    a = build_default_validators();
  }
  b = build_default_validators();
  ASSERT_EQ(a.validators.size(), b.validators.size());
  for (std::size_t i = 0; i < a.validators.size(); ++i) {
    EXPECT_EQ(a.validators[i]->name(), b.validators[i]->name());
  }
  // Every rule, real or placeholder, runs on an empty feed without throwing.
  GtfsFeed feed = new_test_feed();
  NoticeContainer out = new_notice_container();
  {
    const ValidationContextSnapshot scope_settings = Settings{.thorough = true, .google = true}.snapshot();
    ValidationContextScope scope(scope_settings);
    // Runs with thorough and google both true; a rule that throws on the empty feed would surface
    // as a runtime_exception_in_validator_error notice, which the loop below rejects.
    run_validators(a, feed, out);
  }
  for (const auto& n : out.notices) {
    EXPECT_NE(n.code(), "runtime_exception_in_validator_error") << n.message();
  }
}

// A registry of `n` rules; rule i pushes (i % 4) notices "code_i", some
// WARNING some INFO, and wastes a little varying time.
ValidatorRegistry synthetic_registry(int n) {
  ValidatorRegistry registry;
  for (int i = 0; i < n; ++i) {
    add_rule(registry, "rule_" + std::to_string(i), [i](const GtfsFeed&, NoticeContainer& c) {
      // Rules 0, 5, 10, ... sleep 50 µs times i mod 7, e.g. rule 10 sleeps 150 µs and rule 35
      // none, so rules finish in varying order across threads.
      if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 7)));
      // Rule i pushes i mod 4 notices, Warning for even k and Info for odd k; over 37 rules that
      // is nine cycles of 0+1+2+3 plus none from rule 36, 54 in all, 36 of them Warnings.
      for (int k = 0; k < i % 4; ++k) {
        ValidationNotice notice = new_notice("shared_code",
                                             k % 2 ? NoticeSeverity::Info : NoticeSeverity::Warning,
                                             "m");
        // Rule and k go into the context so the order check can tell which rule and which push
        // produced each notice.
        insert_context_u64(notice, "rule", static_cast<std::uint64_t>(i));
        insert_context_u64(notice, "k", static_cast<std::uint64_t>(k));
        push_notice(c, std::move(notice));
      }
    });
  }
  return registry;
}

// Compares kept notices, per-severity counts and per-code tallies; tallies are matched key by key,
// without relying on the map's iteration order.
void expect_same_container(const NoticeContainer& a, const NoticeContainer& b) {
  EXPECT_EQ(a.notices, b.notices);
  EXPECT_EQ(a.counts, b.counts);
  EXPECT_EQ(a.tallies.size(), b.tallies.size());
  for (const auto& [code, tallies] : a.tallies) {
    const auto it = b.tallies.find(code);
    ASSERT_NE(it, b.tallies.end());
    EXPECT_EQ(it->second, tallies);
  }
}

TEST(EngineExecutor, NoticeOrderIsRegistryOrderOnEveryPoolSize) {
  const ValidatorRegistry registry = synthetic_registry(37);
  const GtfsFeed feed = new_test_feed();
  // Runs once without a cap and once with a cap of 5, since which notices the cap keeps must not
  // depend on scheduling either.
  for (const std::optional<std::size_t> cap : {std::optional<std::size_t>{}, std::optional<std::size_t>{5}}) {
    SCOPED_TRACE(cap ? "cap 5" : "no cap");
    NoticeContainer reference;
    // A single-worker pool gives the reference result that every other pool size must reproduce
    // exactly.
    with_pool(1, [&] {
      const ValidationContextSnapshot scope_settings = Settings{.cap = cap}.snapshot();
      ValidationContextScope scope(scope_settings);
      // The cap is set both in the scope's settings and on the container's notice_cap, just as
      // each run below does.
      reference.notice_cap = cap;
      run_validators(registry, feed, reference);
    });
    // Without a cap: rule 1, 2, 3, 5, ... in order, each with its k in order.
    if (!cap) {
      std::vector<std::pair<std::uint64_t, std::uint64_t>> order;
      for (const auto& n : reference.notices) {
        order.emplace_back(*n.context().at("rule").if_unsigned(), *n.context().at("k").if_unsigned());
      }
      // Sorted (rule, k) pairs mean notices appear in registry order and, within a rule, in push
      // order.
      EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
      EXPECT_EQ(order.size(), 54u);
    } else {
      // The first five of each severity in registry order are kept; all counted.
      ASSERT_EQ(reference.notices.size(), 10u);
      // With cap 5 the first five Warnings and first five Info notices are kept; rule 0 pushes
      // nothing, so the first kept notice comes from rule 1, while the counts still include all
      // 54.
      EXPECT_EQ(*reference.notices[0].context().at("rule").if_unsigned(), 1u);
      EXPECT_EQ(reference.count(NoticeSeverity::Warning) + reference.count(NoticeSeverity::Info), 54u);
      // kept counts only stored notices: 36 Warnings of shared_code were pushed and 5 kept.
      EXPECT_EQ(reference.tally("shared_code", NoticeSeverity::Warning).kept, 5u);
    }
    // Four times the core count plus 3, e.g. 35 on an 8-core machine, oversubscribes the pool;
    // with_pool lifts the global worker limit to allow it.
    const int big = static_cast<int>(std::thread::hardware_concurrency()) * 4 + 3;
    for (const int threads : {1, 2, 8, big}) {
      // Fifteen repeats per pool size give the scheduler several chances to order rules
      // differently.
      for (int repeat = 0; repeat < 15; ++repeat) {
        NoticeContainer got;
        with_pool(threads, [&] {
          const ValidationContextSnapshot scope_settings = Settings{.cap = cap}.snapshot();
          ValidationContextScope scope(scope_settings);
          got.notice_cap = cap;
          run_validators(registry, feed, got);
        });
        SCOPED_TRACE("threads " + std::to_string(threads));
        expect_same_container(got, reference);
      }
    }
  }
}

// label names the case in traces, raise throws the value, and message is the text expected in the
// notice's message context.
struct ThrowCase {
  const char* label;
  std::function<void()> raise;
  std::string message;
};

TEST(EngineExecutor, ThrowingRuleBecomesOneNoticeAfterItsOwnAndTheNextRuleRuns) {
  // The first three kinds carry their own text into message; an int carries none and gives
  // "panic", the value the exception field holds in every case.
  const std::vector<ThrowCase> cases = {
      {"std::exception", [] { throw std::runtime_error("boom"); }, "boom"},
      {"std::string", [] { throw std::string("owned text"); }, "owned text"},
      {"C string", [] { throw "static text"; }, "static text"},
      {"int", [] { throw 42; }, "panic"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
  };
  const GtfsFeed feed = new_test_feed();
  for (const ThrowCase& tc : cases) {
    SCOPED_TRACE(tc.label);
    ValidatorRegistry registry;
    add_rule(registry, "thrower", [&](const GtfsFeed&, NoticeContainer& c) {
      push_notice(c, new_notice("first", NoticeSeverity::Warning, "one"));
      push_notice(c, new_notice("second", NoticeSeverity::Info, "two"));
      // The throw comes after two pushes, so the test shows those notices survive and the error
      // notice lands right after them.
      tc.raise();
    });
    add_rule(registry, "after", [](const GtfsFeed&, NoticeContainer& c) {
      push_notice(c, new_notice("after_ran", NoticeSeverity::Info, "three"));
    });
    NoticeContainer out;
    run_validators(registry, feed, out);
    // Notices pushed before the throw stay, the error notice follows them, and the next rule still
    // runs.
    ASSERT_EQ(codes(out), (std::vector<std::string>{"first", "second",
                                                    "runtime_exception_in_validator_error",
                                                    "after_ran"}));
    expect_notice(out.notices[2],
                  {"runtime_exception_in_validator_error", kError,
                   "runtime exception while validating gtfs",
                   {{"exception", "panic"}, {"message", tc.message}, {"validator", "thrower"}}});
    // Exactly one Error: the throw became a single notice, the rule's own notices being Warning
    // and Info.
    EXPECT_EQ(out.count(NoticeSeverity::Error), 1u);
  }
}

TEST(EngineExecutor, ThrowOutsideValidateLeavesTheRun) {
  struct ThrowingSink : QuietSink {
    void on_validator_start(std::string_view id) override {
      // This throws from the sink when rule b starts, outside any rule's validate, so it is not
      // turned into a notice but leaves run_validators.
      if (id == "b") throw std::runtime_error("sink failed");
    }
  };
  ValidatorRegistry registry;
  for (const char* id : {"a", "b", "c", "d", "e"}) {
    add_rule(registry, id, [](const GtfsFeed&, NoticeContainer&) {});
  }
  const GtfsFeed feed = new_test_feed();
  ThrowingSink sink;
  NoticeContainer out;
  EXPECT_THROW(run_validators(registry, feed, out, &sink), std::runtime_error);
  // Rule a pushes nothing, and the sink's failure adds no notice either.
  EXPECT_TRUE(out.notices.empty());
}

TEST(EngineExecutor, EmptyRegistryReportsZeroRulesAndNothingElse) {
  const GtfsFeed feed = new_test_feed();
  RecordingProgressSink sink;
  ValidatorTimingCollector timing;
  NoticeContainer out;
  run_validators(ValidatorRegistry{}, feed, out, &sink, &timing);
  EXPECT_TRUE(out.notices.empty());
  // An empty registry still announces a total of 0 rules and emits no other event.
  EXPECT_EQ(sink.events(), (std::vector<ProgressEvent>{
                               {ProgressEvent::Kind::ValidatorsTotal, {}, 0}}));
  EXPECT_TRUE(timing.entries.empty());
}

TEST(EngineExecutor, ProgressAndTimingPerRule) {
  const ValidatorRegistry registry = synthetic_registry(23);
  const GtfsFeed feed = new_test_feed();
  RecordingProgressSink sink;
  ValidatorTimingCollector timing;
  NoticeContainer out;
  // Eight workers let the rules' events interleave in the shared log.
  with_pool(8, [&] { run_validators(registry, feed, out, &sink, &timing); });
  const auto events = sink.events();
  ASSERT_FALSE(events.empty());
  // The total is reported before any rule starts.
  EXPECT_EQ(events[0], (ProgressEvent{ProgressEvent::Kind::ValidatorsTotal, {}, 23}));
  // Each rule: start, done, tick; a rule's calls come from one thread, so
  // its done is directly followed by a tick from that thread, which the
  // shared log shows as: per rule one start and one done, and as many ticks
  // as rules.
  std::map<std::string, std::vector<ProgressEvent::Kind>> per_rule;
  std::size_t ticks = 0;
  std::size_t totals = 0;
  for (const auto& e : events) {
    if (e.kind == ProgressEvent::Kind::ValidatorTick) ++ticks;
    if (e.kind == ProgressEvent::Kind::ValidatorsTotal) ++totals;
    if (e.kind == ProgressEvent::Kind::ValidatorStart || e.kind == ProgressEvent::Kind::ValidatorDone) {
      per_rule[e.text].push_back(e.kind);
    }
  }
  EXPECT_EQ(totals, 1u);
  EXPECT_EQ(ticks, 23u);
  ASSERT_EQ(per_rule.size(), 23u);
  for (const auto& [id, kinds] : per_rule) {
    // Each rule id appears exactly once as start and once as done, in that order.
    EXPECT_EQ(kinds, (std::vector<ProgressEvent::Kind>{ProgressEvent::Kind::ValidatorStart,
                                                       ProgressEvent::Kind::ValidatorDone}))
        << id;
  }
  ASSERT_EQ(timing.entries.size(), 23u);
  std::set<std::string> timed;
  for (const auto& t : timing.entries) {
    EXPECT_EQ(t.kind, 3);
    timed.insert(t.validator);
  }
  // As many distinct names as entries means each of the 23 rules was timed exactly once.
  EXPECT_EQ(timed.size(), 23u);
}

TEST(EngineExecutor, StartDoneTickOfOneRuleComeInOrderFromOneThread) {
  // Records the thread that started each rule and each thread's last done; a tick must follow a
  // done on the same thread, and clearing after the tick catches a second tick with no new done.
  struct ThreadSink : QuietSink {
    std::mutex m;
    std::map<std::string, std::thread::id> start_thread;
    std::map<std::thread::id, std::string> last_done;
    std::vector<std::string> problems;
    void on_validator_start(std::string_view id) override {
      std::lock_guard<std::mutex> g(m);
      start_thread[std::string(id)] = std::this_thread::get_id();
    }
    void on_validator_done(std::string_view id) override {
      std::lock_guard<std::mutex> g(m);
      // A done on a different thread from its start would mean one rule's calls moved between
      // threads.
      if (start_thread[std::string(id)] != std::this_thread::get_id()) problems.push_back(std::string(id));
      last_done[std::this_thread::get_id()] = std::string(id);
    }
    void on_validator_tick() override {
      std::lock_guard<std::mutex> g(m);
      if (last_done[std::this_thread::get_id()].empty()) problems.push_back("tick without done");
      last_done[std::this_thread::get_id()].clear();
    }
  };
  const ValidatorRegistry registry = synthetic_registry(30);
  const GtfsFeed feed = new_test_feed();
  ThreadSink sink;
  NoticeContainer out;
  with_pool(8, [&] { run_validators(registry, feed, out, &sink); });
  EXPECT_TRUE(sink.problems.empty());
  // Thirty distinct ids seen at start shows every rule began.
  EXPECT_EQ(sink.start_thread.size(), 30u);
}

// What a rule saw of the settings.
struct Observed {
  // Guards seen, which rules on different workers append to at the same time.
  std::mutex lock;
  std::vector<ValidationContextSnapshot> seen;
  void record() {
    // Each setting is read as the rule sees it at that moment; reading twice per rule, before and
    // after a nested wait, shows whether settings were lost or replaced mid-rule.
    ValidationContextSnapshot s;
    s.country_code = current_country_code();
    s.validation_date = current_validation_date();
    s.google_rules = current_google_rules();
    s.thorough_mode = current_thorough_mode();
    s.notice_cap = current_notice_cap();
    std::lock_guard<std::mutex> guard(lock);
    seen.push_back(std::move(s));
  }
};

// Rules that record their settings; every third one blocks inside a nested
// parallel_for, so waiting workers pick up other rule pieces meanwhile.
ValidatorRegistry observing_registry(Observed& observed, int n) {
  ValidatorRegistry registry;
  for (int i = 0; i < n; ++i) {
    add_rule(registry, "observer_" + std::to_string(i), [&observed, i](const GtfsFeed&, NoticeContainer&) {
      observed.record();
      // Every third rule waits in a nested parallel_for of 16 one-millisecond sleeps, and while it
      // waits its thread may pick up other work, which is where one run's settings could reach
      // another.
      if (i % 3 == 0) {
        tbb::parallel_for(0, 16, [](int) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
      }
      observed.record();
    });
  }
  return registry;
}

TEST(EngineExecutor, RulesSeeTheRunsSettingsAndThreadsGetTheirOwnBack) {
  const GtfsFeed feed = new_test_feed();
  // Two runs with every setting different, including a leap day, and no country or cap in run_b.
  const Settings run_a{.thorough = true, .google = false, .date = GtfsDate{2020, 2, 29},
                       .country = "NL", .cap = 7};
  const Settings run_b{.thorough = false, .google = true, .date = GtfsDate{1999, 12, 31},
                       .country = std::nullopt, .cap = std::nullopt};
  Observed seen_a;
  Observed seen_b;
  const ValidatorRegistry reg_a = observing_registry(seen_a, 40);
  const ValidatorRegistry reg_b = observing_registry(seen_b, 40);
  auto run = [&](const Settings& s, const ValidatorRegistry& reg) {
    // Each thread installs its own outer settings first; once the run's scope ends it must see
    // these again, not the run's.
    const ValidationContextSnapshot mine{"XX", GtfsDate{2001, 1, 1}, false, false, std::nullopt,
                                           nullptr};
    ValidationContextScope outer(mine);
    {
      const ValidationContextSnapshot scope_settings = s.snapshot();
      ValidationContextScope scope(scope_settings);
      NoticeContainer out;
      run_validators(reg, feed, out);
      // Still inside the scope, the caller's thread keeps the run's settings after run_validators
      // returns.
      EXPECT_EQ(capture_validation_context(), s.snapshot());
    }
    EXPECT_EQ(capture_validation_context(), mine);
  };
  for (int repeat = 0; repeat < 3; ++repeat) {
    std::thread ta([&] { run(run_a, reg_a); });
    std::thread tb([&] { run(run_b, reg_b); });
    ta.join();
    tb.join();
  }
  // 40 rules, each recording twice, over 3 repeats give 240 snapshots per run, each equal to that
  // run's settings.
  ASSERT_EQ(seen_a.seen.size(), 240u);
  ASSERT_EQ(seen_b.seen.size(), 240u);
  for (const auto& s : seen_a.seen) EXPECT_EQ(s, run_a.snapshot());
  for (const auto& s : seen_b.seen) EXPECT_EQ(s, run_b.snapshot());
  // Workers of the pool carry no run's settings afterwards.
  std::atomic<int> dirty{0};
  // A fresh parallel_for on the default pool afterwards must find no worker still holding a
  // country, date, cap or true flag.
  tbb::parallel_for(0, 256, [&](int) {
    if (current_country_code() || current_validation_date() || current_notice_cap() ||
        current_google_rules() || current_thorough_mode()) {
      ++dirty;
    }
  });
  EXPECT_EQ(dirty.load(), 0);
}

TEST(EngineExecutor, UnsetDateBecomesTodayInUtc) {
  Observed seen;
  const ValidatorRegistry registry = observing_registry(seen, 5);
  const GtfsFeed feed = new_test_feed();
  // Bounding by the date before and after the run lets the test pass when it straddles midnight
  // UTC.
  const GtfsDate before = today_utc();
  {
    const ValidationContextSnapshot scope_settings = Settings{.date = std::nullopt}.snapshot();
    ValidationContextScope scope(scope_settings);
    NoticeContainer out;
    run_validators(registry, feed, out);
    // The scope's date stays unset afterwards; today's date is given only to the rules during the
    // run.
    EXPECT_FALSE(current_validation_date().has_value());
  }
  const GtfsDate after = today_utc();
  for (const auto& s : seen.seen) {
    ASSERT_TRUE(s.validation_date.has_value());
    EXPECT_GE(*s.validation_date, before);
    EXPECT_LE(*s.validation_date, after);
  }
}

TEST(EngineTiming, SlowThresholdIsWholeMillisecondsAboveFiveHundred) {
  struct Case {
    std::uint64_t secs;
    std::uint32_t nanos;
    bool slow;
  };
  // The threshold is in whole milliseconds: 500.999999 ms truncates to 500 and is not slow, 501 ms
  // is, and the largest seconds value must still report slow.
  for (const Case& c : std::vector<Case>{{0, 500'000'000, false},
                                         {0, 500'900'000, false},
                                         {0, 500'999'999, false},
                                         {0, 501'000'000, true},
                                         {0, 999'999'999, true},
                                         {1, 0, true},
                                         {0, 0, false},
                                         {UINT64_MAX, 999'999'999, true}}) {
    EXPECT_EQ(rule_duration_is_slow(c.secs, c.nanos), c.slow) << c.secs << "s " << c.nanos;
  }
}

TEST(EngineTiming, LineFormat) {
  struct Case {
    std::uint64_t secs;
    std::uint32_t nanos;
    const char* text;
  };
  // One second or more prints seconds, less prints milliseconds; trailing zeros are dropped, e.g.
  // 1 s plus 250000000 ns gives 1.25s and 501000000 ns gives 501ms, while up to six fractional
  // digits remain, as in 1.000001s.
  for (const Case& c : std::vector<Case>{{1, 250'000'000, "1.25s"},
                                         {2, 0, "2s"},
                                         {3, 500'000'000, "3.5s"},
                                         {1, 1'000, "1.000001s"},
                                         {0, 734'219'000, "734.219ms"},
                                         {0, 999'000'001, "999.000001ms"},
                                         {0, 501'000'000, "501ms"}}) {
    EXPECT_EQ(format_rule_timing_line("stops_basic", c.secs, c.nanos),
              std::string("[PERF] Validator stops_basic took: ") + c.text + "\n");
  }
}

// quick runs the optional callback and sleepy sleeps 620 ms, above the 501 ms threshold, so only
// sleepy should produce a timing line.
ValidatorRegistry slow_registry(std::function<void()> first = {}) {
  ValidatorRegistry registry;
  add_rule(registry, "quick", [first](const GtfsFeed&, NoticeContainer&) {
    if (first) first();
  });
  add_rule(registry, "sleepy", [](const GtfsFeed&, NoticeContainer&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(620));
  });
  return registry;
}

// "[PERF] Validator sleepy took: {digits}[.{digits}]{ms|s}\n"
bool is_slow_rule_line(std::string_view text) {
  // Only a line for sleepy matches, and the whole text must be that one line, so any output for
  // quick or the thrower fails the check.
  constexpr std::string_view prefix = "[PERF] Validator sleepy took: ";
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  // digits consumes a run of ASCII digits and fails on none, so "took: .5s" and "took: 1.s" are
  // rejected.
  auto digits = [&text] {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    text.remove_prefix(n);
    return n > 0;
  };
  if (!digits()) return false;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    if (!digits()) return false;
  }
  return text == "ms\n" || text == "s\n";
}

// The line follows the caller's request, whatever the environment says: the
// executor never reads the environment (rules run on worker threads, where
// getenv is not safe against a concurrent setenv).
TEST(EngineTiming, SlowRuleWritesOneLineOnlyWhenAsked) {
  const GtfsFeed feed = new_test_feed();
  struct Case {
    TimingLines requested;
    std::optional<std::string> environment;
    bool line;
  };
  // The first case asks for rule lines with the variable unset; the second sets GTFS_PERF_DEBUG to
  // 1 but asks only for table lines, so a line there would mean the environment was read.
  const Case cases[] = {
      {TimingLines{.tables = false, .rules = true}, std::nullopt, true},
      {TimingLines{.tables = true, .rules = false}, std::string("1"), false},
  };
  for (const Case& c : cases) {
    EnvScope env("GTFS_PERF_DEBUG", c.environment);
    ValidatorRegistry registry = slow_registry();
    // The throwing rule shows that an exception turned into a notice writes nothing to standard
    // error.
    add_rule(registry, "thrower", [](const GtfsFeed&, NoticeContainer&) { throw 1; });
    StderrCapture capture;
    NoticeContainer out;
    with_pool(1, [&] { run_validators(registry, feed, out, nullptr, nullptr, c.requested); });
    // text() restores descriptor 2 before returning, so messages from the checks below reach the
    // real standard error.
    const std::string text = capture.text();
    if (c.line) {
      EXPECT_TRUE(is_slow_rule_line(text)) << text;
    } else {
      EXPECT_EQ(text, "");
    }
  }
}

}  // namespace
}  // namespace orvel
