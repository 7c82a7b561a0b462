/*
 * Tests the report layer: turning an instant into local time under a zone loaded from TZ,
 * formatting it as an RFC 3339 timestamp or a date, and how build_report_summary fills a
 * ReportSummary from a ReportInput. ScopedTz sets TZ, captures a LocalZone right away and puts the
 * previous TZ back on destruction, so each case starts from the environment it found. A reading
 * uses only the zone it is handed, so a test can change TZ after capturing a zone and still expect
 * the old zone. The gtfs_input test moves the working directory into a temporary tree and moves it
 * back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "report/local_time.hpp"
#include "report/summary.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// Sets TZ for the scope and loads its zone (at `at`, now by default); puts
// the previous value back afterwards.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz, std::optional<std::time_t> at = std::nullopt) {
    // Keeps the earlier value only when TZ was set, so the destructor can tell whether to restore
    // it or unset it.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    // Loaded after setenv so the new TZ applies; with `at`, the offset is the one in force at that
    // instant, which matters for zones with summer time.
    zone = at ? load_local_zone(*at) : load_local_zone();
  }
  ~ScopedTz() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    (void)load_local_zone();
  }

  // Public so tests can pass the captured zone straight to local_instant_at.
  LocalZone zone;

 private:
  std::optional<std::string> old_;
};

// Etc/GMT-2 yields +02:00 because the POSIX sign is inverted. Pacific/Kiritimati at +14:00 moves
// the same instant to the next day, 2024-01-16.
TEST(ReportLocalTime, Rfc3339FollowsTheZone) {
  // 2024-01-15T12:34:56Z
  const std::time_t t = 1705322096;
  struct Case {
    const char* tz;
    const char* text;
  };
  const Case cases[] = {
      {"UTC", "2024-01-15T12:34:56Z"},
      {"Etc/GMT-2", "2024-01-15T14:34:56+02:00"},
      {"Asia/Kolkata", "2024-01-15T18:04:56+05:30"},
      {"America/St_Johns", "2024-01-15T09:04:56-03:30"},
      {"<M0330>+3:30", "2024-01-15T09:04:56-03:30"},  // POSIX form, no zone file
      {"Pacific/Kiritimati", "2024-01-16T02:34:56+14:00"},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.tz, t);
    EXPECT_EQ(fmt_rfc3339(local_instant_at(t, tz.zone)), c.text) << c.tz;
  }
  // Etc/GMT+12 is UTC-12: 12:34:56 minus 12 hours is 00:34:56, so the local date stays 2024-01-15
  // and fmt_local_date must agree with the timestamp.
  ScopedTz tz("Etc/GMT+12", t);
  const LocalInstant li = local_instant_at(t, tz.zone);
  EXPECT_EQ(fmt_local_date(li), "2024-01-15");
  EXPECT_EQ(fmt_rfc3339(li), "2024-01-15T00:34:56-12:00");
}

// The zone is the one loaded for the instant asked about: summer time where
// the zone has it.
TEST(ReportLocalTime, TheZoneIsLoadedForAnInstant) {
  const std::time_t winter = 1705322096;  // 2024-01-15T12:34:56Z
  const std::time_t summer = 1721046896;  // 2024-07-15T12:34:56Z
  ScopedTz tz("Europe/Berlin");
  // Europe/Berlin gives 3600 s (+01:00) in January and 7200 s (+02:00) in July, loaded for each
  // instant separately.
  EXPECT_EQ(load_local_zone(winter).offset_seconds, 3600);
  EXPECT_EQ(load_local_zone(summer).offset_seconds, 7200);
  EXPECT_EQ(fmt_rfc3339(local_instant_at(summer, load_local_zone(summer))),
            "2024-07-15T14:34:56+02:00");
}

// A reading converts with the zone it is given, whatever TZ says meanwhile,
// without asking the C library again.
TEST(ReportLocalTime, AReadingUsesTheZoneItIsGivenNotTzAsItIsNow) {
  // 2024-01-15T12:34:56Z
  const std::time_t t = 1705322096;
  ScopedTz tz("UTC", t);
  ::setenv("TZ", "Asia/Kolkata", 1);
  // The zone captured under UTC still formats with Z, although TZ now names Asia/Kolkata.
  EXPECT_EQ(fmt_rfc3339(local_instant_at(t, tz.zone)), "2024-01-15T12:34:56Z");
  // A zone loaded again after the change picks up Kolkata's +05:30.
  EXPECT_EQ(fmt_rfc3339(local_instant_at(t, load_local_zone(t))), "2024-01-15T18:04:56+05:30");
}

// The arithmetic agrees with the C library across day, month, year and leap
// day boundaries, before the epoch too, for offsets east and west.
TEST(ReportLocalTime, ArithmeticAgreesWithTheCLibraryAtFixedOffsets) {
  // The list includes the epoch and the second before it, plus 86399 and 86400, the last second of
  // the first day and the first second of the second.
  const std::time_t instants[] = {
      0, -1, 86399, 86400, -86401, 951782400, 951868799, 1709164800, 1709251199,
      4102444799, -2208988800, 1705322096, 253402300799,
  };
  for (const char* zone : {"UTC", "Etc/GMT-14", "Etc/GMT+12", "<M0330>+3:30", "<P0545>-5:45"}) {
    // These zones have fixed offsets, so one zone loaded at instant 0 holds for every instant in
    // the list.
    ScopedTz tz(zone, 0);
    for (const std::time_t t : instants) {
      struct tm tm {};
      // localtime_r, under the TZ set by ScopedTz, supplies the reference fields.
      ASSERT_NE(::localtime_r(&t, &tm), nullptr);
      const LocalInstant li = local_instant_at(t, tz.zone);
      // tm_year counts from 1900 and tm_mon from 0, hence the added constants.
      EXPECT_EQ(li.year, tm.tm_year + 1900LL) << zone << " " << t;
      EXPECT_EQ(li.month, tm.tm_mon + 1) << zone << " " << t;
      EXPECT_EQ(li.day, tm.tm_mday) << zone << " " << t;
      // Compares the time of day as seconds since midnight, so one check covers hour, minute and
      // second.
      EXPECT_EQ(li.hour * 3600 + li.minute * 60 + li.second,
                tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec)
          << zone << " " << t;
      // tm_gmtoff is seconds east of UTC, the same sign as offset_seconds: +03:30 is 12600 and
      // -05:45 is -20700.
      EXPECT_EQ(li.offset_seconds, tm.tm_gmtoff) << zone << " " << t;
    }
  }
}

// With no timestamps given, both fields come from one reading, so the date must equal the first
// ten characters of validated_at.
TEST(ReportLocalTime, SummaryTimestampAndDateComeFromOneReading) {
  for (const char* zone : {"UTC", "Etc/GMT-2", "Asia/Kolkata"}) {
    ScopedTz tz(zone);
    ReportInput input;
    input.local_zone = tz.zone;
    const ReportSummary s = build_report_summary(input);
    ASSERT_TRUE(s.validated_at && s.date_for_validation);
    EXPECT_EQ(s.validated_at->substr(0, 10), *s.date_for_validation) << zone;
    const std::string& at = *s.validated_at;
    if (std::string(zone) == "UTC") {
      EXPECT_EQ(at.back(), 'Z') << at;
    } else if (std::string(zone) == "Etc/GMT-2") {
      EXPECT_EQ(at.substr(at.size() - 6), "+02:00") << at;
    } else {
      EXPECT_EQ(at.substr(at.size() - 6), "+05:30") << at;
    }
    // 19 characters of date and time plus either 'Z' or a six-character offset such as "+05:30",
    // so no fractional seconds appear.
    EXPECT_EQ(at.size(), std::string("2024-01-15T12:34:56").size() + (at.back() == 'Z' ? 1 : 6));
  }
}

TEST(ReportSummaryInputs, DefaultsAndOverrides) {
  ReportInput in;
  in.threads = 3;
  ReportSummary s = build_report_summary(in);
  EXPECT_EQ(s.validator_version, "1.0.0");
  EXPECT_EQ(s.country_code, "ZZ");
  EXPECT_EQ(s.validation_report_name, "report.json");
  EXPECT_EQ(s.html_report_name, "report.html");
  EXPECT_EQ(s.system_errors_report_name, "system_errors.json");
  EXPECT_EQ(s.threads, 3u);
  // With only threads set, every optional field stays unset.
  EXPECT_FALSE(s.gtfs_input || s.output_directory || s.files || s.feed_info || s.agencies ||
               s.counts || s.gtfs_features || s.validation_time_seconds);
  EXPECT_TRUE(s.memory_usage_records.empty());

  in.validator_version = "9";
  in.country_code = "FR";
  in.validation_report_name = "a";
  in.html_report_name = "b";
  in.system_errors_report_name = "c";
  // Files come back sorted by byte and without repeats: 'B' (0x42) sorts before 'a' (0x61), and
  // the second "b.txt" is dropped.
  in.files = std::vector<std::string>{"b.txt", "a.txt", "b.txt", "B.txt"};
  in.memory_usage_records = std::vector<MemoryUsageRecord>{{"k", 1, 2, 3, std::nullopt}};
  // Given values pass through unchanged, with no check of their format.
  in.validated_at = "when";
  in.date_for_validation = "day";
  s = build_report_summary(in);
  EXPECT_EQ(s.validator_version, "9");
  EXPECT_EQ(s.country_code, "FR");
  EXPECT_EQ(s.validation_report_name, "a");
  EXPECT_EQ(s.html_report_name, "b");
  EXPECT_EQ(s.system_errors_report_name, "c");
  EXPECT_EQ(s.files, (std::vector<std::string>{"B.txt", "a.txt", "b.txt"}));
  EXPECT_EQ(s.memory_usage_records.size(), 1u);
  EXPECT_EQ(s.validated_at, "when");
  EXPECT_EQ(s.date_for_validation, "day");
}

// Invalid UTF-8 becomes U+FFFD (EF BF BD). A lone 0xFF gives one replacement, the first two bytes
// of a three-byte sequence also give one, and a valid é is kept.
TEST(ReportSummaryInputs, OutputDirectoryIsWrittenLossily) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"/tmp/out", "/tmp/out"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"\xe2\x82", "\xef\xbf\xbd"},  // one truncated sequence: one replacement
      {"\xc3\xa9", "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    ReportInput in;
    in.output_directory = c.in;
    EXPECT_EQ(build_report_summary(in).output_directory, c.out) << c.in;
  }
}

TEST(ReportSummaryInputs, FileUrlPercentEncodesAllButTheUnreservedBytes) {
  struct Case {
    std::string path;
    const char* url;
  };
  const Case cases[] = {
      {"/data/feed.zip", "file:///data/feed.zip"},
      {"feed.zip", "file://feed.zip"},
      {"/a b/c%d#e?f", "file:///a%20b/c%25d%23e%3Ff"},
      {"/x/~_-.Z9", "file:///x/~_-.Z9"},
      {"/\xc3\xa9t\xc3\xa9", "file:///%C3%A9t%C3%A9"},
      {std::string("/a\0b\xff", 5), "file:///a%00b%FF"},
      {"C:\\feed", "file://C%3A%5Cfeed"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_url_of_path(c.path), c.url) << c.url;
}

TEST(ReportSummaryInputs, GtfsInputResolvesTheRealPathOrKeepsThePathAsPassed) {
  // The process id keeps parallel runs from sharing a directory.
  const fs::path dir = fs::temp_directory_path() / ("orvel_report_input_" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  { std::ofstream(dir / "feed.zip") << "x"; }
  // canonical resolves any symlink in the temporary path, so the expected URL matches what
  // gtfs_input_of_path resolves.
  const fs::path real_dir = fs::canonical(dir);
  const fs::path old = fs::current_path();
  // From sub, "../feed.zip" names the file just written.
  fs::current_path(dir / "sub");

  EXPECT_EQ(gtfs_input_of_path("../feed.zip"), file_url_of_path((real_dir / "feed.zip").string()));
  EXPECT_EQ(gtfs_input_of_path("./../sub/../feed.zip"),
            file_url_of_path((real_dir / "feed.zip").string()));
  // The file has gone: the path stays as passed.
  EXPECT_EQ(gtfs_input_of_path("feed.zip"), "file://feed.zip");
  // A NUL inside: never resolved (the text before it names a real file).
  EXPECT_EQ(gtfs_input_of_path(std::string("../feed.zip\0x", 13)), "file://../feed.zip%00x");

  ReportInput in;
  in.input_path = "../feed.zip";
  // input_path is resolved the same way when gtfs_input is not given.
  EXPECT_EQ(build_report_summary(in).gtfs_input,
            file_url_of_path((real_dir / "feed.zip").string()));
  in.gtfs_input = "given";
  // An explicit gtfs_input is used as it stands, with no resolution.
  EXPECT_EQ(build_report_summary(in).gtfs_input, "given");

  // Moves back to the earlier directory before removing the tree.
  fs::current_path(old);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvel
