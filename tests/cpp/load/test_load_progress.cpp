// Progress sink and the duration format of the timing lines.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "load/progress.hpp"

namespace orvel {
namespace {

// Checks format_duration and RecordingProgressSink. format_duration prints a duration in the
// largest unit, from ns up to s, that the value reaches, and keeps every fraction digit except
// trailing zeros. Its chrono overloads clamp negative durations to zero. RecordingProgressSink
// stores each ProgressSink call as a ProgressEvent, in call order. The sink is driven through its
// ProgressSink base, and then from four threads at once.
TEST(DurationFormat, UnitsAndFractions) {
  struct Case {
    std::uint64_t seconds;
    std::uint32_t nanos;
    std::string text;
  };
  // Traced rows: 12'340 ns is 12 whole units of 1'000 ns plus 340 ns, printed as 12.34 with the
  // trailing zero cut. 1'000'001 ns keeps all six fraction digits as 1.000001ms. The last row
  // shows that the whole seconds print from the full 64-bit value, with no rounding.
  const std::vector<Case> cases = {
      {0, 0, "0ns"},
      {0, 870, "870ns"},
      {0, 999, "999ns"},
      {0, 1'000, "1\xC2\xB5s"},
      {0, 12'000, "12\xC2\xB5s"},
      {0, 12'340, "12.34\xC2\xB5s"},
      {0, 1'001, "1.001\xC2\xB5s"},
      {0, 999'999, "999.999\xC2\xB5s"},
      {0, 1'000'000, "1ms"},
      {0, 1'500'000, "1.5ms"},
      {0, 1'000'001, "1.000001ms"},
      {0, 30'000'000, "30ms"},
      {0, 999'999'999, "999.999999ms"},
      {1, 0, "1s"},
      {2, 30'000'000, "2.03s"},
      {2, 1, "2.000000001s"},
      {3600, 500'000'000, "3600.5s"},
      {18'446'744'073'709'551'615ULL, 999'999'999, "18446744073709551615.999999999s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_duration(c.seconds, c.nanos), c.text) << c.seconds << "s " << c.nanos;
  }
}

TEST(DurationFormat, FromChronoSaturatesAtZero) {
  EXPECT_EQ(format_duration(std::chrono::nanoseconds{-5}), "0ns");
  EXPECT_EQ(format_duration(std::chrono::nanoseconds{2'030'000'000}), "2.03s");
  EXPECT_EQ(format_duration(std::chrono::microseconds{1500}), "1.5ms");
  // A start instant an hour in the future gives a zero count, not a negative one.
  EXPECT_EQ(elapsed_since(std::chrono::steady_clock::now() + std::chrono::hours(1)).count(), 0);
}

TEST(RecordingProgressSink, RecordsEveryOperationFromManyThreads) {
  RecordingProgressSink sink;
  ProgressSink& s = sink;
  s.on_tables_total(32);
  s.on_validators_total(110);
  s.on_table_start("stops.txt");
  s.on_progress("Loaded stops.txt", 0.25f);
  s.on_table_done("stops.txt");
  s.on_validator_start("rule");
  s.on_validator_done("rule");
  s.on_validator_tick();
  using K = ProgressEvent::Kind;
  // Each event is built as kind, text, count and fraction, and calls without a count or fraction
  // leave those at zero.
  const std::vector<ProgressEvent> expected = {
      {K::TablesTotal, "", 32},        {K::ValidatorsTotal, "", 110},
      {K::TableStart, "stops.txt"},    {K::Progress, "Loaded stops.txt", 0, 0.25f},
      {K::TableDone, "stops.txt"},     {K::ValidatorStart, "rule"},
      {K::ValidatorDone, "rule"},      {K::ValidatorTick, ""},
  };
  EXPECT_EQ(sink.events(), expected);

  RecordingProgressSink shared;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) shared.on_validator_tick();
    });
  }
  for (auto& t : threads) t.join();
  // Four threads of 1000 ticks each must leave exactly 4000 events, so no concurrent call is lost.
  EXPECT_EQ(shared.events().size(), 4000u);
}

}  // namespace
}  // namespace orvel
