/*
 * Checks the text that report_json_text writes for a validation report. It compares exact bytes
 * against golden fixtures and inline expected strings, and checks which summary members are
 * written or left out and in what order, the severity wording and the number format. It also
 * checks that the overload taking a summary and a notice container gives the same bytes as
 * rendering a built ValidationReport. Inputs are built in memory, through ReportInput and
 * build_report_summary or by filling NoticeGroup values by hand, so no feed is loaded.
 * summary_tail and fixed_summary cut the summary down to the members a member-order case tests.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "notice/notice.hpp"
#include "report/notices_section.hpp"
#include "report/report_json.hpp"
#include "report_feed_support.hpp"

namespace orvel {
namespace {

// A summary with every value fixed, as a caller without a feed gets it.
ReportInput fixed_input() {
  // No feed is set, so the summary carries no feed parts. Every run-dependent value is pinned so
  // that the bytes match the golden file on every run.
  ReportInput in;
  in.validated_at = "2024-05-01T10:00:00+02:00";
  in.date_for_validation = "2024-05-01";
  in.gtfs_input = "file:///data/feed.zip";
  in.output_directory = "out";
  in.threads = 4;
  in.validation_time_seconds = 0.25;
  return in;
}

// The notices cover the cases the writer formats differently: a missing-file notice, a located
// warning whose context needs escaping, and an error with a float, a negative integer, a bool, a
// null and a point geometry. A second error has the same code and no context.
TEST(ReportJson, NoFeedReportMatchesTheGoldenFile) {
  NoticeContainer c;
  push_notice(c, missing_required_file_notice("agency.txt"));
  ValidationNotice w = new_notice("leading_or_trailing_whitespaces", NoticeSeverity::Warning, "m");
  set_notice_location(w, "stops.txt", "stop_name", 3);
  // The value holds a tab, double quotes, the control byte 0x01, a slash and non-ASCII bytes. Each
  // must come out escaped or passed through exactly as the golden file records it.
  insert_context_str(w, "fieldValue", "tab\there \"q\" \x01 /\xc3\xa9");
  push_notice(c, std::move(w));
  ValidationNotice p = new_notice("point_near_origin", NoticeSeverity::Error, "m");
  // A value this small pins the float form; ValidationTimeFloats shows 1e-7 written as "1e-7".
  insert_context_f64(p, "distanceKm", 1e-7);
  insert_context_i32(p, "delta", -3);
  insert_context_bool(p, "flag", true);
  // A default-constructed JsonValue gives a context member whose value is null.
  insert_context_value(p, "missing", JsonValue());
  p.geometry = NoticeGeometry(GeometryPoint{{0.5, 100.0}});
  push_notice(c, std::move(p));
  // The same code again, with no context or geometry, so that code has a bare notice beside the
  // full one.
  push_notice(c, new_notice("point_near_origin", NoticeSeverity::Error, "m"));

  ValidationReport report;
  report.summary = build_report_summary(fixed_input());
  report.notices = build_notices_section(c);
  EXPECT_EQ(report_json_text(report), report_test::read_fixture("no_feed_report.json"));
}

// The run's road (samples rendered while written, the text sized by a first
// pass) writes the bytes of the rendered groups, also for a long text with
// values to escape, a group past its sample cap, or no summary.
TEST(ReportJson, WritingFromTheNoticesGivesTheBytesOfTheRenderedGroups) {
  // Two notices here share a code but differ in severity, Error and then Warning, so the streamed
  // writer must group them as the built section does.
  NoticeContainer small;
  push_notice(small, missing_required_file_notice("agency.txt"));
  ValidationNotice p = new_notice("point_near_origin", NoticeSeverity::Error, "m");
  insert_context_f64(p, "distanceKm", 1e-7);
  p.geometry = NoticeGeometry(GeometryPoint{{0.5, 100.0}});
  push_notice(small, std::move(p));
  push_notice(small, new_notice("point_near_origin", NoticeSeverity::Warning, "m"));

  NoticeContainer large;
  // There are 1200 notices under one code, enough to pass the group's sample cap. Only a sample is
  // rendered while totalNotices still counts every notice.
  for (int i = 0; i < 1200; ++i) {
    ValidationNotice n =
        new_notice("leading_or_trailing_whitespaces", NoticeSeverity::Warning, "m");
    // Row numbers run from 2 (i = 0) to 1201 (i = 1199).
    set_notice_location(n, "stops.txt", "stop_name", static_cast<std::uint64_t>(i + 2));
    // Values of a few KiB, one of three MiB, with characters to escape.
    const std::size_t size = i == 7 ? (std::size_t{3} << 20) : 3000;
    // The letter cycles through the alphabet, so i = 27 gives 'b'. Every value ends in a quote and
    // a tab, so each needs escaping.
    insert_context_str(n, "fieldValue", std::string(size, static_cast<char>('a' + i % 26)) + "\"\t");
    push_notice(large, std::move(n));
  }
  // A second code comes after the large group, so the text goes on past the long group.
  push_notice(large, missing_required_file_notice("stops.txt"));

  // A null notices pointer stands for the empty container `none`, and a nullopt summary tests a
  // report with no summary object.
  struct Case {
    const char* name;
    const NoticeContainer* notices;
    std::optional<ReportSummary> summary;
  };
  const Case cases[] = {
      {"no notice", nullptr, build_report_summary(fixed_input())},
      {"a few notices", &small, build_report_summary(fixed_input())},
      {"a long text", &large, build_report_summary(fixed_input())},
      {"no summary", &small, std::nullopt},
  };
  const NoticeContainer none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NoticeContainer& notices = c.notices != nullptr ? *c.notices : none;
    ValidationReport report;
    report.summary = c.summary;
    report.notices = build_notices_section(notices);
    // The two-argument overload writes straight from the container. It must give the same bytes as
    // rendering a ValidationReport whose section comes from build_notices_section.
    EXPECT_EQ(report_json_text(c.summary, notices), report_json_text(report));
  }
}

// Only validated_at, the date and threads are set. So gtfsInput, outputDirectory and
// validationTimeSeconds do not appear, while the fixed keys, countryCode "ZZ" and an empty
// memoryUsageRecords are still written.
TEST(ReportJson, SummaryWithoutFeedHasOnlyItsKeys) {
  ReportInput in;
  in.validated_at = "2024-01-01T00:00:00Z";
  in.date_for_validation = "2024-01-01";
  in.threads = 1;
  ValidationReport report;
  report.summary = build_report_summary(in);
  const std::string expected =
      "{\n"
      "  \"summary\": {\n"
      "    \"validatorVersion\": \"1.0.0\",\n"
      "    \"specRevision\": \"google/transit@ac663b574aae7223e45044b7733a1f101f0ab907\",\n"
      "    \"canonicalBaseline\": \"none@v0.0.0\",\n"
      "    \"validatedAt\": \"2024-01-01T00:00:00Z\",\n"
      "    \"threads\": 1,\n"
      "    \"systemErrorsReportName\": \"system_errors.json\",\n"
      "    \"validationReportName\": \"report.json\",\n"
      "    \"htmlReportName\": \"report.html\",\n"
      "    \"countryCode\": \"ZZ\",\n"
      "    \"dateForValidation\": \"2024-01-01\",\n"
      "    \"memoryUsageRecords\": []\n"
      "  },\n"
      "  \"notices\": []\n"
      "}";
  EXPECT_EQ(report_json_text(report), expected);
}

// Severity 1 is written as WARNING. totalNotices is written as set (7), whatever the sample size,
// and a default sample notice becomes {}.
TEST(ReportJson, ReportWithoutSummaryAndEmptySample) {
  ValidationReport report;
  NoticeGroup g;
  g.code = "x";
  g.severity = 1;
  g.total_notices = 7;
  g.sample_notices.push_back({});
  report.notices.push_back(g);
  const std::string expected =
      "{\n"
      "  \"notices\": [\n"
      "    {\n"
      "      \"code\": \"x\",\n"
      "      \"severity\": \"WARNING\",\n"
      "      \"totalNotices\": 7,\n"
      "      \"sampleNotices\": [\n"
      "        {}\n"
      "      ]\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(report_json_text(report), expected);
  // With no groups, the notices array collapses to [] on the same line.
  report.notices.clear();
  EXPECT_EQ(report_json_text(report), "{\n  \"notices\": []\n}");
}

// Levels 0, 1 and 2 map to INFO, WARNING and ERROR. Level 7 shows that a level past 2 is also
// written as ERROR.
TEST(ReportJson, SeverityTextOfEveryLevel) {
  for (const auto& [level, text] : {std::pair<std::uint8_t, const char*>{0, "INFO"},
                                    {1, "WARNING"}, {2, "ERROR"}, {7, "ERROR"}}) {
    ValidationReport report;
    NoticeGroup g;
    g.code = "c";
    g.severity = level;
    report.notices.push_back(g);
    EXPECT_NE(report_json_text(report).find(std::string("\"severity\": \"") + text + "\""),
              std::string::npos)
        << int(level);
  }
}

// The summary object alone, for the member-order cases below.
std::string summary_tail(const ReportSummary& s) {
  // Only the summary is set, so the notices array is empty and its key directly follows the
  // closing brace of the summary.
  ValidationReport report;
  report.summary = s;
  const std::string text = report_json_text(report);
  // The slice starts at dateForValidation with its four-space indent, so it skips the fixed keys
  // written before it.
  const std::size_t from = text.find("    \"dateForValidation\"");
  // The slice ends before the newline that closes the summary. Both markers must be present, or
  // find returns npos and the substr bounds are wrong.
  const std::size_t to = text.find("\n  },\n  \"notices\"");
  return text.substr(from, to - from);
}

// Only validatedAt and dateForValidation are filled, with "t" and "d". The feed-dependent
// optionals stay unset until a test assigns them.
ReportSummary fixed_summary() {
  ReportInput in;
  in.validated_at = "t";
  in.date_for_validation = "d";
  return build_report_summary(in);
}

TEST(ReportJson, FeedInfoMembersWrittenOrLeftOut) {
  ReportSummary s = fixed_summary();
  // An empty FeedInfoSummary still writes publisherName, publisherUrl, feedLanguage and feedEmail
  // as "". The dates, window and version are left out while unset.
  s.feed_info = FeedInfoSummary{};
  EXPECT_EQ(summary_tail(s),
            "    \"dateForValidation\": \"d\",\n"
            "    \"feedInfo\": {\n"
            "      \"publisherName\": \"\",\n"
            "      \"publisherUrl\": \"\",\n"
            "      \"feedLanguage\": \"\",\n"
            "      \"feedEmail\": \"\"\n"
            "    },\n"
            "    \"memoryUsageRecords\": []");

  FeedInfoSummary full;
  full.publisher_name = "P";
  full.publisher_url = "http://p";
  full.feed_language = "English";
  full.feed_start_date = "2024-01-01";
  // Set but empty, so feedEndDate is written as "". Compare feedStartDate above, which is left out
  // when unset.
  full.feed_end_date = "";
  full.feed_email = "e@p";
  full.feed_service_window_start = "2024-01-02";
  full.feed_service_window_end = "2024-02-03";
  full.feed_version = "v1";
  s.feed_info = full;
  // The fields are name, url, phone, email and timezone, in the order they are written.
  s.agencies = std::vector<AgencySummary>{{"A", "http://a", "", "", "Europe/Paris"}};
  s.files = std::vector<std::string>{"agency.txt"};
  s.validation_time_seconds = 2.0;
  // A nullopt diffMemory is written as null, and -7 keeps its sign.
  s.memory_usage_records = {MemoryUsageRecord{"k", 1, 2, 3, std::nullopt},
                            MemoryUsageRecord{"j", 4, 5, 6, -7}};
  // The fields map in order to Shapes, Stops, Routes, Trips, Agencies and Blocks, so the values 1
  // to 6 show that order.
  s.counts = FeedCounts{1, 2, 3, 4, 5, 6};
  // Set but empty, so gtfsFeatures is written as [] rather than left out.
  s.gtfs_features = std::vector<std::string>{};
  EXPECT_EQ(summary_tail(s),
            "    \"dateForValidation\": \"d\",\n"
            "    \"feedInfo\": {\n"
            "      \"publisherName\": \"P\",\n"
            "      \"publisherUrl\": \"http://p\",\n"
            "      \"feedLanguage\": \"English\",\n"
            "      \"feedStartDate\": \"2024-01-01\",\n"
            "      \"feedEndDate\": \"\",\n"
            "      \"feedEmail\": \"e@p\",\n"
            "      \"feedServiceWindowStart\": \"2024-01-02\",\n"
            "      \"feedServiceWindowEnd\": \"2024-02-03\",\n"
            "      \"feedVersion\": \"v1\"\n"
            "    },\n"
            "    \"agencies\": [\n"
            "      {\n"
            "        \"name\": \"A\",\n"
            "        \"url\": \"http://a\",\n"
            "        \"phone\": \"\",\n"
            "        \"email\": \"\",\n"
            "        \"timezone\": \"Europe/Paris\"\n"
            "      }\n"
            "    ],\n"
            "    \"files\": [\n"
            "      \"agency.txt\"\n"
            "    ],\n"
            "    \"validationTimeSeconds\": 2.0,\n"
            "    \"memoryUsageRecords\": [\n"
            "      {\n"
            "        \"key\": \"k\",\n"
            "        \"totalMemory\": 1,\n"
            "        \"freeMemory\": 2,\n"
            "        \"maxMemory\": 3,\n"
            "        \"diffMemory\": null\n"
            "      },\n"
            "      {\n"
            "        \"key\": \"j\",\n"
            "        \"totalMemory\": 4,\n"
            "        \"freeMemory\": 5,\n"
            "        \"maxMemory\": 6,\n"
            "        \"diffMemory\": -7\n"
            "      }\n"
            "    ],\n"
            "    \"counts\": {\n"
            "      \"Shapes\": 1,\n"
            "      \"Stops\": 2,\n"
            "      \"Routes\": 3,\n"
            "      \"Trips\": 4,\n"
            "      \"Agencies\": 5,\n"
            "      \"Blocks\": 6\n"
            "    },\n"
            "    \"gtfsFeatures\": []");
}

TEST(ReportJson, ValidationTimeFloats) {
  // 2.0 keeps its ".0", 0.25 is written as is, and 1e-7 uses an exponent. Matching the trailing
  // ",\n" makes sure no further digits follow.
  for (const auto& [seconds, text] :
       {std::pair<double, const char*>{0.25, "0.25"}, {2.0, "2.0"}, {1e-7, "1e-7"}}) {
    ReportSummary s = fixed_summary();
    s.validation_time_seconds = seconds;
    ValidationReport report;
    report.summary = s;
    EXPECT_NE(report_json_text(report).find(std::string("\"validationTimeSeconds\": ") + text +
                                            ",\n"),
              std::string::npos)
        << text;
  }
}

}  // namespace
}  // namespace orvel
