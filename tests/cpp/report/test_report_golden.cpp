// Whole reports of a fixture feed: the exact bytes, and the same bytes
// whatever the pool size and however often the feed is loaded.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <tbb/task_arena.h>

#include "report/report_json.hpp"
#include "report_feed_support.hpp"

namespace orvel {
namespace {

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(ORVEL_FIXTURES_DIR) + "/report/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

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
  EXPECT_EQ(full_feed_report(), read_fixture("full_feed_report.json"));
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

}  // namespace
}  // namespace orvel
