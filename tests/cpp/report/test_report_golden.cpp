// Whole reports of a fixture feed: the exact bytes, and the same bytes
// whatever the pool size and however often the feed is loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "engine/validate.hpp"
#include "report/report_json.hpp"
#include "rules/registry.hpp"
#include "report_feed_support.hpp"
#include "../feed_corpus.hpp"

namespace orvel {
namespace {

// The report of the fixture feed, with the two run-dependent values fixed.
std::string full_feed_report() {
  const auto loaded = report_test::load_feed_directory(std::string(ORVEL_FIXTURES_DIR) +
                                                       "/report/full_feed");
  ReportInput in;
  in.feed = &loaded.feed;
  in.gtfs_input = "file:///feeds/full_feed";
  in.output_directory = "/reports";
  in.validated_at = "2024-06-01T08:30:00-03:30";
  in.date_for_validation = "2024-06-01";
  in.validation_time_seconds = 0.125;
  in.threads = 1;
  ValidationReport report;
  report.summary = build_report_summary(in);
  report.notices = build_notices_section(loaded.notices);
  return report_json_text(report);
}

TEST(ReportGolden, FullFeedReportMatchesTheGoldenFile) {
  EXPECT_EQ(full_feed_report(), report_test::read_fixture("full_feed_report.json"));
}

TEST(ReportGolden, SameBytesForEveryPoolSizeAndEveryLoad) {
  const std::string first = full_feed_report();
  for (int threads : {1, 2, 4}) {
    tbb::task_arena arena(threads);
    std::string again;
    arena.execute([&] { again = full_feed_report(); });
    EXPECT_EQ(again, first) << threads << " threads";
  }
}

// The report of a whole validation, with the two run-dependent values fixed.
std::string validated_report(const InputLocation& location) {
  const ValidatorRegistry registry = build_default_validators();
  const ValidationOutcome outcome = validate_feed(location, registry);
  ReportInput in;
  in.feed = outcome.feed ? &*outcome.feed : nullptr;
  in.input_path = location.path;
  in.validated_at = "fixed";
  in.date_for_validation = "2024-06-01";
  in.validation_time_seconds = 1.0;
  in.threads = 1;
  ValidationReport report;
  report.summary = build_report_summary(in);
  report.notices = build_notices_section(outcome.notices);
  return report_json_text(report);
}

TEST(ReportGolden, ValidatedTwiceAndOnEveryPoolSizeGivesTheSameBytes) {
  namespace fs = std::filesystem;
  std::vector<InputLocation> locations = {
      {std::string(ORVEL_FIXTURES_DIR) + "/report/full_feed", 1}};
  // Real feeds when the shared corpus sits beside the repository.
  if (const auto corpus = testing::feed_corpus_dir()) {
    for (const char* name : {"gtfskit-sample.zip", "detroit-people-mover.zip", "caltrain-2017.zip"}) {
      const fs::path p = *corpus / name;
      if (fs::exists(p)) locations.push_back({p.string(), 0});
    }
  }
  for (const InputLocation& location : locations) {
    const std::string first = validated_report(location);
    EXPECT_NE(first.find("\"notices\": ["), std::string::npos);
    EXPECT_EQ(validated_report(location), first) << location.path;
    for (int threads : {1, 3}) {
      tbb::task_arena arena(threads);
      std::string again;
      arena.execute([&] { again = validated_report(location); });
      EXPECT_EQ(again, first) << location.path << " on " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace orvel
