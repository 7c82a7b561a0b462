// Report building and writing: the notices section over a synthetic
// container of a million notices in a few codes (only 1000 samples per group
// are rendered), the JSON document of it, and the summary of real feeds.
// Reports figures; never passes or fails.
//
// Build with -DORVEL_BUILD_BENCH=ON; the binary is build/<dir>/bench_report.
// Feeds: the zip files given as arguments, for example
//   build/bench/bench_report ../shared/feeds/vilnius-2015.zip ../shared/feeds/metro-north.zip

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "input/input.hpp"
#include "load/load_plan.hpp"
#include "notice/notice.hpp"
#include "report/notices_section.hpp"
#include "report/report_json.hpp"
#include "report/summary.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* const kCodes[] = {"foreign_key_violation", "leading_or_trailing_whitespaces",
                              "fast_travel_between_consecutive_stops", "stop_too_far_from_shape",
                              "unusable_trip"};

orvel::NoticeContainer synthetic_container(std::size_t count) {
  using namespace orvel;
  NoticeContainer c;
  c.notices.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    ValidationNotice n = new_notice(kCodes[i % std::size(kCodes)],
                                    i % 7 == 0 ? NoticeSeverity::Error : NoticeSeverity::Warning,
                                    "message");
    set_notice_location(n, "stop_times.txt", "stop_id", i + 2);
    insert_context_str(n, "tripId", "trip_123456");
    insert_context_u64(n, "stopSequence", i % 50);
    insert_context_f64(n, "speedKph", 123.25 + static_cast<double>(i % 100));
    if (i % 3 == 0) n.geometry = NoticeGeometry(GeometryPoint{{45.5, -73.25}});
    push_notice(c, std::move(n));
  }
  return c;
}

void bench_notices() {
  using namespace orvel;
  constexpr std::size_t kNotices = 1'000'000;
  const NoticeContainer c = synthetic_container(kNotices);
  auto start = Clock::now();
  const std::vector<NoticeGroupRefs> groups = group_notices(c);
  const double group_ms = ms_since(start);
  std::size_t samples = 0;
  for (const NoticeGroupRefs& g : groups) samples += g.samples.size();
  // The writer groups again and renders the samples while it writes, as a
  // run's report is written.
  start = Clock::now();
  const std::string out = report_json_text(std::nullopt, c);
  const double write_ms = ms_since(start);
  std::printf("notices section: %zu notices -> %zu groups, %zu samples in %.1f ms; JSON %zu bytes in %.1f ms\n",
              kNotices, groups.size(), samples, group_ms, out.size(), write_ms);
}

void bench_feed(const char* path) {
  using namespace orvel;
  const GtfsInput input = new_gtfs_input(InputLocation{path, 0}, read_input_limits());
  NoticeContainer notices;
  auto feed = load_feed(input, notices, nullptr);
  if (!feed.ok()) {
    std::printf("%s: failed to load\n", path);
    return;
  }
  auto start = Clock::now();
  ReportInput in;
  in.feed = &feed.value();
  in.input_path = path;
  in.threads = 1;
  const ReportSummary summary = build_report_summary(in);
  const double build_ms = ms_since(start);
  start = Clock::now();
  const std::string out = report_json_text(summary, notices);
  std::printf("%s: summary in %.1f ms; summary and %zu groups as JSON, %zu bytes in %.2f ms\n",
              path, build_ms, group_notices(notices).size(), out.size(), ms_since(start));
}

}  // namespace

int main(int argc, char** argv) {
  bench_notices();
  for (int i = 1; i < argc; ++i) bench_feed(argv[i]);
  return 0;
}
