// The rule context: settings, texts and tables read through it, and the
// per-item parallel scheme parallel_groups_ordered.
#include <gtest/gtest.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/executor.hpp"
#include "engine/rule_context.hpp"
#include "engine/validator.hpp"
#include "model/string_pool.hpp"
#include "notice/notice_kind.hpp"

namespace orvel {
namespace {

// The field names are the context keys. csvRowNumber is read back to check the order of notices.
struct ItemNotice {
  static constexpr NoticeKindInfo kind{"unused_trip", NoticeSeverity::Warning, "trip is not used"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"tripId", std::string_view> trip_id;
};

// Fixed values, so items can compare what they read through the current_* accessors against them;
// google rules are left unset.
ValidationContextSnapshot settings_with(std::optional<std::size_t> cap) {
  ValidationContextSnapshot s;
  s.validation_date = GtfsDate{2025, 3, 4};
  s.thorough_mode = true;
  s.country_code = "NZ";
  s.notice_cap = cap;
  return s;
}

// Item i emits i % 3 notices, numbered so that the order can be checked.
NoticeContainer run_items(std::size_t count, const ValidationContextSnapshot& settings,
                          int threads) {
  GtfsFeed feed;
  NoticeContainer notices;
  // The container applies the cap itself, so it is copied from the settings just as a run would.
  notices.notice_cap = settings.notice_cap;
  // The arena limits the pool to the given number of threads, so the same work can be compared
  // across pool sizes.
  tbb::task_arena arena(threads);
  arena.execute([&] {
    RuleContext ctx(feed, settings, notices);
    // Numbers rise strictly in item order: item 4 emits 40, and item 5 emits 50 and 51.
    ctx.parallel_groups_ordered(count, [](std::size_t i, RuleContext& item) {
      for (std::size_t k = 0; k < i % 3; ++k) {
        item.emit(ItemNotice{.csv_row_number = i * 10 + k, .trip_id = "T"});
      }
    });
  });
  return notices;
}

TEST(ParallelGroupsOrdered, SameNoticesInItemOrderOnEveryPoolSizeAndUnderACap) {
  for (const std::optional<std::size_t> cap : {std::optional<std::size_t>(), std::optional<std::size_t>(7)}) {
    const ValidationContextSnapshot settings = settings_with(cap);
    const NoticeContainer one = run_items(5000, settings, 1);
    if (!cap) {
      // 1666 full triples up to item 4997 give 4998 notices, item 4998 adds none and item 4999
      // adds one, making 4999.
      ASSERT_EQ(one.notices.size(), 4999u);  // (0 + 1 + 2) per three items
      std::uint64_t previous = 0;
      for (const ValidationNotice& n : one.notices) {
        const std::uint64_t row = *n.context().at("csvRowNumber").if_unsigned();
        EXPECT_GT(row, previous);
        previous = row;
      }
    } else {
      // The cap keeps 7 notices, while the tally still counts all 4999 emitted.
      EXPECT_EQ(one.notices.size(), 7u);
      EXPECT_EQ(one.tally("unused_trip", NoticeSeverity::Warning).total, 4999u);
    }
    for (const int threads : {2, 8, 64}) {
      const NoticeContainer many = run_items(5000, settings, threads);
      // Kept notices, counts and tallies must all be identical to the single-thread run.
      EXPECT_EQ(many.notices, one.notices) << threads;
      EXPECT_EQ(many.counts, one.counts);
      EXPECT_EQ(many.tally("unused_trip", NoticeSeverity::Warning),
                one.tally("unused_trip", NoticeSeverity::Warning));
    }
  }
}

// A kind whose message counts how often a notice of it is built.
std::atomic<std::size_t> built_notices{0};
struct BuiltNotice {
  static constexpr NoticeKindInfo kind{"unused_stop", NoticeSeverity::Warning};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  // Called each time a notice of this kind is built, so the counter measures how many notices were
  // actually built, not how many were emitted.
  std::string message() const {
    ++built_notices;
    return "built";
  }
};

TEST(ParallelGroupsOrdered, UnderACapItemsAfterTheFullPrefixOnlyCount) {
  // Every item emits 50 notices; with a cap of 100 the first two items fill
  // it. Without the merged prefix in view every item would build its 50.
  for (const int threads : {1, 4, 8}) {
    GtfsFeed feed;
    const ValidationContextSnapshot settings = settings_with(100);
    NoticeContainer notices;
    notices.notice_cap = settings.notice_cap;
    built_notices = 0;
    tbb::task_arena arena(threads);
    arena.execute([&] {
      RuleContext ctx(feed, settings, notices);
      ctx.parallel_groups_ordered(4000, [](std::size_t i, RuleContext& item) {
        for (std::uint64_t k = 0; k < 50; ++k) item.emit(BuiltNotice{.csv_row_number = i * 50 + k});
      });
    });
    ASSERT_EQ(notices.notices.size(), 100u) << threads;
    for (std::uint64_t k = 0; k < 100; ++k) {
      // The kept notices are rows 0 to 99, which means items 0 and 1 in item order, whatever
      // thread finished first.
      EXPECT_EQ(*notices.notices[k].context().at("csvRowNumber").if_unsigned(), k);
    }
    // 4000 items times 50 gives a total of 200000, of which 100 are kept.
    EXPECT_EQ(notices.tally("unused_stop", NoticeSeverity::Warning), (NoticeTally{200000, 100}));
    // What is built stays within the first windows, far below 4000 * 50.
    EXPECT_LT(built_notices.load(), 100u * 50u) << threads;
  }
}

TEST(ParallelGroupsOrdered, ItemsSeeTheRunsSettingsAndWorkersGetTheirOwnBack) {
  const ValidationContextSnapshot settings = settings_with(std::nullopt);
  GtfsFeed feed;
  NoticeContainer notices;
  std::atomic<int> wrong{0};
  tbb::task_arena arena(4);
  arena.execute([&] {
    RuleContext ctx(feed, settings, notices);
    EXPECT_THROW(ctx.parallel_groups_ordered(2000,
                                             [&](std::size_t i, RuleContext& item) {
                                               // Items run on pool workers, and each item must see
                                               // this run's settings both through the current_*
                                               // accessors and through its own context.
                                               if (!current_thorough_mode() ||
                                                   current_country_code() != "NZ" ||
                                                   current_validation_date() !=
                                                       settings.validation_date ||
                                                   !item.thorough_mode()) {
                                                 ++wrong;
                                               }
                                               // A throw from one item leaves
                                               // parallel_groups_ordered as the same exception
                                               // type.
                                               if (i == 1000) throw std::runtime_error("fails");
                                             }),
                 std::runtime_error);
  });
  EXPECT_EQ(wrong.load(), 0);
  // Afterwards no worker still reads the run's settings.
  std::atomic<int> leaked{0};
  arena.execute([&] {
    // Runs on the same arena's workers after the failed run; settings_with turned thorough mode
    // on, so any worker still reporting it would count as leaked.
    tbb::parallel_for(0, 2000, [&](int) {
      if (current_thorough_mode()) ++leaked;
    });
  });
  EXPECT_EQ(leaked.load(), 0);
}

TEST(ParallelGroupsOrdered, EveryItemRunsAndTheLowestFailureComesAfterTheItemsBeforeIt) {
  const ValidationContextSnapshot settings = settings_with(std::nullopt);
  for (const int threads : {1, 3, 8}) {
    GtfsFeed feed;
    NoticeContainer notices;
    std::atomic<std::size_t> ran{0};
    tbb::task_arena arena(threads);
    std::string failure;
    arena.execute([&] {
      RuleContext ctx(feed, settings, notices);
      try {
        ctx.parallel_groups_ordered(3000, [&](std::size_t i, RuleContext& item) {
          // Counts every item, including those after a failing one, to show that no item is
          // skipped.
          ++ran;
          item.emit(ItemNotice{.csv_row_number = i, .trip_id = "T"});
          if (i == 2100) throw std::runtime_error("item 2100");
          // Item 1700 is the lowest failing index. Its bad_alloc is the exception rethrown, even
          // though items 2100 and 2900 also throw.
          if (i == 1700) throw std::bad_alloc();
          if (i == 2900) throw std::runtime_error("item 2900");
        });
      } catch (const std::bad_alloc&) {
        failure = "bad_alloc";
      } catch (const std::exception& e) {
        failure = e.what();
      }
    });
    EXPECT_EQ(ran.load(), 3000u) << threads;
    EXPECT_EQ(failure, "bad_alloc") << threads;
    ASSERT_EQ(notices.notices.size(), 1700u) << threads;  // items 0..1699
    EXPECT_EQ(*notices.notices.back().context().at("csvRowNumber").if_unsigned(), 1699u);
  }
}

TEST(ParallelGroupsOrdered, ASilentItemOwnsNoMemory) {
  // Each item's sink starts as a default container, which holds no heap
  // block until something is pushed.
  NoticeContainer silent;
  // A default container has reserved no capacity and no hash buckets.
  EXPECT_EQ(silent.notices.capacity(), 0u);
  EXPECT_EQ(silent.tallies.bucket_count(), 0u);
  // Zero items is valid input and produces no notices.
  const NoticeContainer none = run_items(0, settings_with(std::nullopt), 2);
  EXPECT_TRUE(none.notices.empty());
}

// A rule that spreads far more items than workers over the pool.
class ManyItemsRule final : public Validator {
 public:
  std::string_view name() const override { return "many_items"; }
  void validate(RuleContext& ctx) const override {
    // 20000 items, one notice for every 1000th, gives 20 notices per rule.
    ctx.parallel_groups_ordered(20000, [](std::size_t i, RuleContext& item) {
      if (i % 1000 == 0) item.emit(ItemNotice{.csv_row_number = i, .trip_id = "T"});
    });
  }
};

TEST(ParallelGroupsOrdered, NestedInsideTheEngineOnSmallPoolsWithoutDeadlock) {
  ValidatorRegistry registry;
  // Six rules, each spreading its items over the pool from inside the engine's own run.
  for (int i = 0; i < 6; ++i) registry.validators.push_back(std::make_unique<ManyItemsRule>());
  GtfsFeed feed;
  for (const int threads : {1, 2}) {
    tbb::task_arena arena(threads);
    NoticeContainer notices;
    // On one or two threads, the item work nested inside the rules must still complete without
    // deadlock.
    arena.execute([&] { run_validators(registry, feed, notices); });
    // 6 rules times 20 notices each.
    EXPECT_EQ(notices.notices.size(), 6u * 20u);
  }
}

TEST(RuleContext, TextsTablesAndSettings) {
  GtfsFeed feed;
  feed.string_pool = new_string_pool();
  // Interned with surrounding spaces; text() reads it back as "R1".
  const StringId id = string_pool_intern(*feed.string_pool, "  R1 ");
  feed.routes.records.resize(1);
  feed.routes.records[0].route_id = id;
  feed.string_pool->freeze();
  const ValidationContextSnapshot settings = settings_with(3);
  NoticeContainer notices;
  RuleContext ctx(feed, settings, notices);
  EXPECT_EQ(ctx.text(id), "R1");
  // Id 0 and an empty optional both read back as an empty string.
  EXPECT_EQ(ctx.text(StringId{0}), "");
  EXPECT_EQ(ctx.text(std::optional<StringId>()), "");
  EXPECT_EQ(ctx.text(std::optional<StringId>(id)), "R1");
  EXPECT_EQ(ctx.table<Route>().size(), 1u);
  // The feed never filled the Level table, so it reports as not present.
  EXPECT_FALSE(ctx.table<Level>().present());
  EXPECT_TRUE(ctx.thorough_mode());
  // settings_with does not set google rules, so they stay off.
  EXPECT_FALSE(ctx.google_rules());
  EXPECT_EQ(ctx.validation_date(), (GtfsDate{2025, 3, 4}));
  EXPECT_EQ(ctx.country_code(), "NZ");
  EXPECT_TRUE(ctx.file_has_errors(FeedFile::Stops) == false);  // no statuses: nothing has errors
}

}  // namespace
}  // namespace orvel
