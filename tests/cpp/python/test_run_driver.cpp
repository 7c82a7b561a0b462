// The run driver without an interpreter: a fake core and a recording host.
#include "python/run_driver.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../load/test_load_support.hpp"
#include "notice/validation_context.hpp"
#include "report/local_time.hpp"
#include "util/civil_date.hpp"
#include "util/json.hpp"
#include "util/parallel.hpp"

namespace orvel::py {
namespace {

namespace fs = std::filesystem;

// ---- country code, date, extension --------------------------------------------------

TEST(RunDriverCountryCode, TrimsAndTreatsZzAsAbsent) {
  // Each input is trimmed of surrounding whitespace, Unicode spaces such as U+3000, U+00A0 and
  // U+2003 included, and then compared with ZZ regardless of case. A match or an empty result
  // installs no code. Any other text, even a longer or shorter run of z, is installed as trimmed,
  // with its case kept.
  const struct {
    const char* given;
    std::optional<std::string> installed;
  } cases[] = {
      {"US", "US"},
      {"  de\t", "de"},
      {"ZZ", std::nullopt},
      {"zZ", std::nullopt},
      {" zz ", std::nullopt},
      {"\u3000Zz\u00a0", std::nullopt},
      {"", std::nullopt},
      {" \u2003 ", std::nullopt},
      {"zzz", "zzz"},
      {"z", "z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(country_code_to_install(c.given), c.installed) << c.given;
  }
}

// Both YYYY-MM-DD and YYYYMMDD are accepted after trimming, and the day must exist on the
// calendar: 2024-02-29 passes as a leap day. Blank text is ok but carries no date, which leaves
// the date to its default.
TEST(RunDriverDate, AcceptsTwoFormsOfRealDates) {
  const struct {
    const char* given;
    std::optional<GtfsDate> date;
  } ok[] = {
      {"2024-12-20", GtfsDate{2024, 12, 20}},
      {"20241220", GtfsDate{2024, 12, 20}},
      {"  2024-02-29\n", GtfsDate{2024, 2, 29}},
      {"", std::nullopt},
      {" \t", std::nullopt},
  };
  for (const auto& c : ok) {
    auto r = parse_run_date(c.given);
    ASSERT_TRUE(r.ok()) << c.given;
    EXPECT_EQ(r.value(), c.date) << c.given;
  }
  // Rejected: slashes and other separators, any sign, one-digit fields, trailing characters, a
  // nine-digit run, month 13, and days that do not exist such as 2023-02-29 or 20240230. The error
  // repeats the text as given inside a fixed message.
  const char* bad[] = {"12/20/2024", "2023-02-29", "2024-1-05", "+2024-01-05", "2024-01-05x",
                       "2024_01_05", "202401050", "2024-13-01", "20240230", "-2024-01-05"};
  for (const char* text : bad) {
    auto r = parse_run_date(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), fmt::format("invalid date \"{}\" for argument 'date': expected "
                                     "YYYY-MM-DD or YYYYMMDD",
                                     text));
  }
}

// Only the last component counts. A leading dot alone starts no extension (".zip", ".."), but
// "..zip" gives zip, a trailing dot gives an empty extension, and a dot in a directory name is
// ignored.
TEST(RunDriverPath, ExtensionOfTheLastComponent) {
  const struct {
    const char* path;
    std::optional<std::string_view> ext;
  } cases[] = {
      {"feed.zip", "zip"},     {"a/b.c/feed.GTFS", "GTFS"}, {".zip", std::nullopt},
      {"..", std::nullopt},    {"..zip", "zip"},            {"feed.", ""},
      {"feed", std::nullopt},  {"dir.zip/feed", std::nullopt}, {"a.tar.gz", "gz"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_extension(c.path), c.ext) << c.path;
}

// mkdtemp rewrites the XXXXXX in the pattern in place to create a unique directory; the destructor
// removes it with all its contents and ignores errors.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orvel_driver_XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Writes one byte so the path exists as a regular file, and returns its full path.
  std::string file(const std::string& name) const {
    const std::string p = path_ + "/" + name;
    std::ofstream(p) << "x";
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Turns check_input_path's outcome into one comparable string: a true value is a directory, "dir";
// a false value is a zip-like file, "zip"; an error becomes its formatted text.
std::string input_error_text(const std::string& path) {
  auto r = check_input_path(path);
  return r.ok() ? (r.value() ? "dir" : "zip") : fmt_gtfs_input_error(r.error());
}

// Directories pass whatever their name, also through a symlink. Files need a zip or gtfs extension
// in any letter case. Other extensions, or none, are rejected with the full path in the message.
TEST(RunDriverPath, ChecksKindAndExtension) {
  TempDir dir;
  const std::string d = dir.path();
  fs::create_directory(d + "/a");
  fs::create_directory(d + "/sub.txt");
  fs::create_symlink(d + "/a", d + "/link_to_dir");
  const std::string zip = dir.file("feed.ZiP");
  fs::create_symlink(zip, d + "/link.gtfs");
  // mkfifo returns 0 on success; the pipe is an existing path that is neither a regular file nor a
  // directory.
  ASSERT_EQ(::mkfifo((d + "/pipe.zip").c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {d + "/a", "dir"},
      {d + "/sub.txt", "dir"},
      {d + "/link_to_dir", "dir"},
      {zip, "zip"},
      {dir.file("feed.gtfs"), "zip"},
      {d + "/link.gtfs", "zip"},
      {dir.file("..zip"), "zip"},
      {dir.file(".zip"), "zip input is not a .zip file: " + d + "/.zip"},
      {dir.file("feed."), "zip input is not a .zip file: " + d + "/feed."},
      {dir.file("feed"), "zip input is not a .zip file: " + d + "/feed"},
      {dir.file("feed.txt"), "zip input is not a .zip file: " + d + "/feed.txt"},
      {d + "/pipe.zip", "input path is neither a file nor a directory: " + d + "/pipe.zip"},
      {d + "/missing.zip", "input path does not exist: " + d + "/missing.zip"},
      // The NUL must not let stat examine the existing directory "a".
      {d + std::string("/a\0b.zip", 8),
       "input path does not exist: " + d + std::string("/a\0b.zip", 8)},
  };
  for (const auto& c : cases) EXPECT_EQ(input_error_text(c.path), c.expected) << c.path;
}

// Nanoseconds become seconds: negatives clamp to 0, and 1,500,000,000 gives 1.5. The last case is
// compared exactly with whole seconds plus the fraction, 3.0 + 7e-9.
TEST(RunDriverTime, WholeSecondsPlusFraction) {
  EXPECT_EQ(elapsed_seconds(-5), 0.0);
  EXPECT_EQ(elapsed_seconds(0), 0.0);
  EXPECT_EQ(elapsed_seconds(1'500'000'000), 1.5);
  EXPECT_EQ(elapsed_seconds(3'000'000'007), 3.0 + 7 / 1e9);
}

// A panic message, when present, is quoted by the same escaping as quote_text, so the quotes and
// newline in boom "x" come back as backslash escapes. Without a message, or on cancellation, only
// the task number appears.
TEST(RunDriverText, JoinFailureTexts) {
  EXPECT_EQ(join_failure_text(JoinFailure::Panicked, 3, std::string("boom \"x\"\n")),
            "Task join error: task 3 panicked with message \"boom \\\"x\\\"\\n\"");
  EXPECT_EQ(join_failure_text(JoinFailure::Panicked, 12, std::nullopt),
            "Task join error: task 12 panicked");
  EXPECT_EQ(join_failure_text(JoinFailure::Cancelled, 7, std::nullopt),
            "Task join error: task 7 was cancelled");
}

TEST(RunDriverText, QuotesLikeRepr) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text", "\"plain text\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
      {std::string("nul\0end", 7), "\"nul\\0end\""},
      {"it's", "\"it's\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"e\u0301", "\"e\\u{301}\""},  // a combining mark, printable or not
      {"\u00e9\u4e2d", "\"\u00e9\u4e2d\""},
      {"\u00ad\u200b", "\"\\u{ad}\\u{200b}\""},  // format characters are not printable
      {"\u0085", "\"\\u{85}\""},
      {"\U0001F600", "\"\U0001F600\""},
      {"", "\"\""},
      // Each maximal ill-formed subpart stands for one U+FFFD, so the text
      // stays well-formed: a truncated three-byte sequence, a lone
      // continuation byte, an encoded surrogate (three subparts).
      {"a\xE2\x82z", "\"a\uFFFDz\""},
      {"\x80\xFF", "\"\uFFFD\uFFFD\""},
      {"\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
      {"\uFFFD", "\"\uFFFD\""},  // a real U+FFFD is printable
  };
  for (const auto& c : cases) EXPECT_EQ(quote_text(c.in), c.out) << c.in;
}

TEST(RunDriverText, ReportParseErrors) {
  // Whitespace after the document is accepted; a failure message carries a line and a column.
  EXPECT_TRUE(parse_report_json("{\"a\": [1, 2.0]}  \n").ok());
  auto r = parse_report_json("{\"a\": }");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
}

// ---- the run --------------------------------------------------------------------------

struct RecordingHost final : RunHost {
  std::vector<std::string> events;
  void report_progress(ProgressRecord r) noexcept override {
    events.push_back(fmt::format("{}|{}|{}/{}", r.stage, r.message, r.current, r.total));
  }
  void release_lock() override { events.push_back("release"); }
  void reacquire_lock() override { events.push_back("reacquire"); }
  void run_holding_lock(const std::function<void()>& step) override {
    events.push_back("hold");
    step();
    events.push_back("held");
  }
};

// Stands in for the core. It appends its calls to the host's list through events, which must be
// set first, as DriverRun does. It records the settings in force when run is called and returns a
// view of its own container.
struct FakeCore final : CoreEntry {
  std::vector<std::string>* events = nullptr;
  NoticeContainer notices;
  bool throw_in_run = false;
  bool throw_non_standard = false;
  std::optional<std::string> seen_country;
  std::optional<GtfsDate> seen_date;
  InputLocation seen_location;
  InputLimits seen_limits;
  TimingLines seen_timing_lines;
  std::optional<std::size_t> seen_cap;
  // Notices the run itself finds, in a container made as the core makes
  // its own (with the run's cap).
  std::vector<ValidationNotice> found;
  // Called while the core runs.
  std::function<void()> during_run;

  void build_registry() override { events->push_back("registry"); }
  void open_input(const InputLocation& location) override {
    events->push_back("open_input " + location.path);
  }
  // Reads the thread's current settings, not only the arguments, so a test sees what
  // run_validation installed for the core's duration. Everything is recorded before the throws, so
  // the seen values are there even when run fails.
  CoreView run(const InputLocation& location, const InputLimits& limits,
               const TimingLines& timing_lines) override {
    events->push_back("run");
    seen_limits = limits;
    seen_timing_lines = timing_lines;
    seen_country = current_country_code();
    seen_date = current_validation_date();
    seen_location = location;
    seen_cap = current_notice_cap();
    if (during_run) during_run();
    // Rebuilding through new_notice_container and push_notice applies the cap installed for the
    // run, as a real core would.
    if (!found.empty()) {
      notices = new_notice_container();
      for (ValidationNotice& n : found) push_notice(notices, std::move(n));
    }
    if (throw_in_run) throw std::runtime_error("core failure");
    // Throws a non-standard value, to exercise an escaping exception that has no message.
    if (throw_non_standard) throw 42;
    CoreView view;
    // The view points at the member container, so the driver can move the notices out of it, as
    // the success test checks.
    view.notices = &notices;
    return view;
  }
  // Recorded so tests can place the release after finalizing, and also after a throwing run.
  void release() noexcept override { events->push_back("released"); }
};

// Sets a known context and checks it is back when the scope ends.
class ContextCheck {
 public:
  // Installs PREV and 2001-02-03 as the thread's own settings, so a run that leaves its values
  // behind fails the destructor's checks; afterwards the saved values are put back for later tests
  // on this thread.
  ContextCheck() {
    saved_country_ = set_country_code(std::string("PREV"));
    saved_date_ = current_validation_date();
    set_validation_date(GtfsDate{2001, 2, 3});
  }
  ~ContextCheck() {
    EXPECT_EQ(current_country_code(), std::optional<std::string>("PREV"));
    EXPECT_EQ(current_validation_date(), std::optional<GtfsDate>(GtfsDate{2001, 2, 3}));
    restore_country_code(saved_country_);
    set_validation_date(saved_date_);
  }

 private:
  std::optional<std::string> saved_country_;
  std::optional<GtfsDate> saved_date_;
};

// Host and core share one event list; the pointer targets the host's member, so this struct is
// used in place and never copied.
struct DriverRun {
  RecordingHost host;
  FakeCore core;
  DriverRun() { core.events = &host.events; }
};

TEST(RunDriver, StagesCountsAndReportOnSuccess) {
  TempDir dir;
  DriverRun run;
  push_notice(run.core.notices, new_notice("a_error", NoticeSeverity::Error, "m"));
  push_notice(run.core.notices, new_notice("b_warning", NoticeSeverity::Warning, "m"));
  push_notice(run.core.notices, new_notice("b_warning", NoticeSeverity::Warning, "m"));
  push_notice(run.core.notices, new_notice("c_info", NoticeSeverity::Info, "m"));
  // Copied before the run, because the driver moves the container's notices out of it.
  const std::vector<ValidationNotice> found = run.core.notices.notices;
  {
    ContextCheck check;
    // A directory input: " us " is trimmed and installed as us with its case kept, 20240105
    // becomes 2024-01-05, and the limits and timing lines reach the core unchanged.
    auto result = run_validation(
        {dir.path(), std::string(" us "), std::string("20240105"), InputLimits{1234, 5678},
         kDefaultNoticesPerCode, TimingLines{.tables = true, .rules = false}},
        run.core, run.host);
    ASSERT_TRUE(result.ok());
    const RunResult& r = result.value();
    EXPECT_EQ(r.error_count, 1u);
    EXPECT_EQ(r.warning_count, 2u);
    EXPECT_EQ(r.info_count, 1u);
    EXPECT_FALSE(r.is_valid);
    EXPECT_EQ(r.notices, found);
    EXPECT_TRUE(run.core.notices.notices.empty()) << "the notices are moved, not copied";
    EXPECT_GE(r.validation_time_seconds, 0.0);
    EXPECT_EQ(run.core.seen_country, std::optional<std::string>("us"));
    EXPECT_EQ(run.core.seen_date, std::optional<GtfsDate>(GtfsDate{2024, 1, 5}));
    EXPECT_EQ(run.core.seen_location.path, dir.path());
    EXPECT_EQ(run.core.seen_location.is_directory, 1);
    EXPECT_EQ(run.core.seen_limits.member_bytes, 1234u);
    EXPECT_EQ(run.core.seen_limits.total_bytes, 5678u);
    EXPECT_EQ(run.core.seen_timing_lines, (TimingLines{.tables = true, .rules = false}));

    auto doc = parse_json(r.json);
    ASSERT_TRUE(doc.ok());
    const JsonObject& summary = *doc.value().if_object()->at("summary").if_object();
    EXPECT_EQ(*summary.at("countryCode").if_string(), "us");
    EXPECT_EQ(*summary.at("dateForValidation").if_string(), "2024-01-05");
    EXPECT_EQ(*summary.at("validatorVersion").if_string(), ORVEL_VERSION);
    EXPECT_EQ(*summary.at("threads").if_unsigned(), static_cast<std::uint64_t>(pool_concurrency()));
    // The report names the input's parent as the output directory.
    EXPECT_EQ(*summary.at("outputDirectory").if_string(),
              fs::path(dir.path()).parent_path().string());
  }
  // Progress goes loading 0/3, validating 1/3, finalizing 2/3, complete 3/3. The registry is built
  // and the input opened under the lock, the lock is released around run, and it is retaken only
  // after the core is released and the last report is sent.
  const std::vector<std::string> expected = {
      "loading|Loading GTFS feed...|0/3",
      "validating|Running validation rules...|1/3",
      "registry",
      "hold",
      "open_input " + dir.path(),
      "held",
      "release",
      "run",
      "finalizing|Building validation report...|2/3",
      "released",
      "complete|Validation complete: 1 errors, 2 warnings|3/3",
      "reacquire",
  };
  EXPECT_EQ(run.host.events, expected);
}

// Five errors, one warning and one info under two codes, with a bound of 2. The cap is installed
// only for the run and restored afterwards. The counts include every notice. The kept list holds 2
// + 1 + 1 = 4.
TEST(RunDriver, KeepsAtMostTheBoundPerCodeAndCountsEveryNotice) {
  TempDir dir;
  DriverRun run;
  for (int i = 0; i < 5; ++i) {
    run.core.found.push_back(new_notice("many_errors", NoticeSeverity::Error, "m"));
  }
  run.core.found.push_back(new_notice("many_errors", NoticeSeverity::Warning, "m"));
  run.core.found.push_back(new_notice("one_info", NoticeSeverity::Info, "m"));
  const std::optional<std::size_t> before = current_notice_cap();
  RunRequest request{dir.path(), std::nullopt, std::nullopt, InputLimits{}};
  request.notices_per_code = 2;
  auto result = run_validation(request, run.core, run.host);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(run.core.seen_cap, std::optional<std::size_t>(2));
  EXPECT_EQ(current_notice_cap(), before);
  const RunResult& r = result.value();
  // The counts and the report's totals count every notice; the list keeps
  // two of each code and severity.
  EXPECT_EQ(r.error_count, 5u);
  EXPECT_EQ(r.warning_count, 1u);
  EXPECT_EQ(r.info_count, 1u);
  EXPECT_FALSE(r.is_valid);
  ASSERT_EQ(r.notices.size(), 4u);
  auto doc = parse_json(r.json);
  ASSERT_TRUE(doc.ok());
  std::vector<std::pair<std::string, std::uint64_t>> totals;
  // Each report group gives code, severity and total; its samples are the total capped at 2, so
  // the five errors show two samples.
  for (const JsonValue& group : *doc.value().if_object()->at("notices").if_array()) {
    const JsonObject& g = *group.if_object();
    totals.emplace_back(*g.at("code").if_string() + "/" + *g.at("severity").if_string(),
                        *g.at("totalNotices").if_unsigned());
    EXPECT_EQ(g.at("sampleNotices").if_array()->size(),
              std::min<std::uint64_t>(*g.at("totalNotices").if_unsigned(), 2));
  }
  // Groups are keyed by code and severity, so many_errors splits into two groups, with WARNING
  // listed before ERROR.
  EXPECT_EQ(totals, (std::vector<std::pair<std::string, std::uint64_t>>{
                        {"many_errors/WARNING", 1}, {"many_errors/ERROR", 5}, {"one_info/INFO", 1}}));

  // Without a bound in the request, the default applies.
  DriverRun plain;
  ASSERT_TRUE(run_validation({dir.path(), std::nullopt, std::nullopt, InputLimits{}}, plain.core,
                             plain.host)
                  .ok());
  // With no bound in the request, the core sees kDefaultNoticesPerCode as its cap.
  EXPECT_EQ(plain.core.seen_cap, std::optional<std::size_t>(kDefaultNoticesPerCode));
}

TEST(RunDriver, NoticeBoundIsReadFromTheEnvironment) {
  // Only a positive decimal that fits is taken, after trimming and with an optional plus sign; an
  // unset, empty, zero, non-numeric, negative or overflowing value falls back to the default.
  const std::pair<std::optional<std::string>, std::uint64_t> cases[] = {
      {std::nullopt, kDefaultNoticesPerCode},
      {"", kDefaultNoticesPerCode},
      {"0", kDefaultNoticesPerCode},
      {"many", kDefaultNoticesPerCode},
      {"-5", kDefaultNoticesPerCode},
      {"99999999999999999999999", kDefaultNoticesPerCode},
      {" +250 ", 250},
      {"5000000", 5000000},
  };
  for (const auto& [value, expected] : cases) {
    testing_support::EnvVar var(kMaxNoticesPerCodeVar, value);
    EXPECT_EQ(read_notices_per_code(), expected) << value.value_or("<unset>");
  }
}

// Everything the run takes from the environment is read by
// read_run_environment, when the run starts; what the environment says
// later (here: while the core runs) changes nothing, the local time zone of
// the report's timestamp included.
TEST(RunDriver, EnvironmentIsReadWhenTheRunStarts) {
  using testing_support::EnvVar;
  TempDir dir;
  RunRequest request{dir.path(), std::nullopt, std::nullopt, InputLimits{}};
  {
    EnvVar perf("GTFS_PERF_DEBUG", std::string(""));
    EnvVar member("GTFS_VALIDATOR_MAX_MEMBER_BYTES", std::string("1234"));
    EnvVar total("GTFS_VALIDATOR_MAX_TOTAL_BYTES", std::string("5678"));
    EnvVar bound(kMaxNoticesPerCodeVar, std::string("7"));
    EnvVar tz("TZ", std::string("Asia/Kolkata"));
    // Fills the request from the variables: the two byte limits, the notice bound of 7, and timing
    // lines from GTFS_PERF_DEBUG, which, set even to empty text, turns on both tables and rules.
    read_run_environment(request);
  }
  EXPECT_EQ(request.limits.member_bytes, 1234u);
  EXPECT_EQ(request.limits.total_bytes, 5678u);
  EXPECT_EQ(request.notices_per_code, 7u);
  EXPECT_EQ(request.timing_lines, (TimingLines{.tables = true, .rules = true}));

  {
    EnvVar tz("TZ", std::string("UTC"));
    DriverRun run;
    // Changing TZ in the middle of the run must not move the timestamp: the report keeps +05:30,
    // from the zone read when the request was filled, and shows neither UTC nor the zone set here.
    run.core.during_run = [] { ::setenv("TZ", "America/St_Johns", 1); };
    auto result = run_validation(request, run.core, run.host);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(run.core.seen_limits.member_bytes, 1234u);
    EXPECT_EQ(run.core.seen_limits.total_bytes, 5678u);
    EXPECT_EQ(run.core.seen_timing_lines, request.timing_lines);
    EXPECT_EQ(run.core.seen_cap, std::optional<std::size_t>(7));
    auto doc = parse_json(result.value().json);
    ASSERT_TRUE(doc.ok());
    const std::string& at =
        *doc.value().if_object()->at("summary").if_object()->at("validatedAt").if_string();
    EXPECT_EQ(at.substr(at.size() - 6), "+05:30") << at;
  }
  (void)load_local_zone();
}

TEST(RunDriver, DefaultsWhenNoCodeOrDate) {
  TempDir dir;
  DriverRun run;
  ContextCheck check;
  // "zz" installs no code, so the core sees ContextCheck's PREV while the report writes ZZ. Blank
  // date text installs today's UTC date. With no notices, the feed is valid.
  auto result = run_validation({dir.path(), std::string("zz"), std::string("  "), InputLimits{}}, run.core,
                               run.host);
  ASSERT_TRUE(result.ok());
  // No code installed: the thread's earlier one is what the core sees.
  EXPECT_EQ(run.core.seen_country, std::optional<std::string>("PREV"));
  // The date is today's UTC date, installed for the run.
  const GtfsDate today = today_utc();
  EXPECT_EQ(run.core.seen_date, std::optional<GtfsDate>(today));
  auto doc = parse_json(result.value().json);
  const JsonObject& summary = *doc.value().if_object()->at("summary").if_object();
  EXPECT_EQ(*summary.at("countryCode").if_string(), "ZZ");
  EXPECT_EQ(*summary.at("dateForValidation").if_string(), fmt_hyphenated_date(today));
  EXPECT_TRUE(result.value().is_valid);
}

TEST(RunDriver, BadDateFailsBeforeAnyStage) {
  DriverRun run;
  ContextCheck check;
  // The date is parsed before any progress report, so the host records nothing and the missing
  // path is never examined.
  auto result =
      run_validation({"/no/such/path", std::string("DE"), std::string("12/20/2024"), InputLimits{}}, run.core,
                     run.host);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(),
            "invalid date \"12/20/2024\" for argument 'date': expected YYYY-MM-DD or YYYYMMDD");
  EXPECT_TRUE(run.host.events.empty());
}

TEST(RunDriver, PathFailureSendsOnlyLoading) {
  DriverRun run;
  ContextCheck check;
  // A path error stops the run after the loading report, and its text is prefixed with "Failed to
  // load GTFS:".
  auto result = run_validation({"missing.zip", std::string("DE"), std::string("2024-01-05"), InputLimits{}},
                               run.core, run.host);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Failed to load GTFS: input path does not exist: missing.zip");
  EXPECT_EQ(run.host.events, std::vector<std::string>{"loading|Loading GTFS feed...|0/3"});
}

TEST(RunDriver, ThrowingCoreRetakesTheLockAndRestoresTheContext) {
  TempDir dir;
  DriverRun run;
  // When run throws, the lock is retaken before the core is released, no finalizing or complete
  // stage is sent, and the exception reaches the caller; ContextCheck then confirms that the
  // thread's settings are back.
  run.core.throw_in_run = true;
  {
    ContextCheck check;
    EXPECT_THROW(run_validation({dir.path(), std::string("FR"), std::string("2024-01-05"), InputLimits{}},
                                run.core, run.host),
                 std::runtime_error);
    // The core saw FR, so the run's code was installed before the throw.
    EXPECT_EQ(run.core.seen_country, std::optional<std::string>("FR"));
  }
  const std::vector<std::string> expected = {
      "loading|Loading GTFS feed...|0/3",
      "validating|Running validation rules...|1/3",
      "registry",
      "hold",
      "open_input " + dir.path(),
      "held",
      "release",
      "run",
      "reacquire",
      "released",
  };
  EXPECT_EQ(run.host.events, expected);
}

// Two threads make twenty runs each with different codes and dates; because settings are per
// thread, each core sees only its own thread's values. Each thread writes only its own slot of
// seen and codes.
TEST(RunDriver, ConcurrentRunsSeeTheirOwnSettings) {
  TempDir dir;
  std::vector<std::optional<GtfsDate>> seen(2);
  std::vector<std::optional<std::string>> codes(2);
  auto body = [&](int i) {
    DriverRun run;
    for (int k = 0; k < 20; ++k) {
      auto r = run_validation({dir.path(), std::string(i == 0 ? "AA" : "BB"),
                               std::string(i == 0 ? "2020-01-01" : "2030-12-31"), InputLimits{}},
                              run.core, run.host);
      ASSERT_TRUE(r.ok());
      seen[i] = run.core.seen_date;
      codes[i] = run.core.seen_country;
    }
  };
  std::thread a(body, 0);
  std::thread b(body, 1);
  a.join();
  b.join();
  EXPECT_EQ(seen[0], std::optional<GtfsDate>(GtfsDate{2020, 1, 1}));
  EXPECT_EQ(seen[1], std::optional<GtfsDate>(GtfsDate{2030, 12, 31}));
  EXPECT_EQ(codes[0], std::optional<std::string>("AA"));
  EXPECT_EQ(codes[1], std::optional<std::string>("BB"));
}

// The blocking task of the asynchronous road: the driver's outcome, or the
// join-failure text of whatever escaped the run, with the context restored.
TEST(RunDriverTask, OutcomeOrJoinFailureText) {
  // run_validation_task turns a driver error into that error's text, and an exception escaping the
  // core into a join-failure text for task 7, with a message only when the exception carries one.
  // In every case ContextCheck confirms that the settings are restored.
  TempDir dir;
  enum class Core { Ok, Throws, ThrowsNonStandard };
  const struct {
    const char* name;
    std::string path;
    Core core;
    bool has_result;
    std::string error;
  } cases[] = {
      {"success", dir.path(), Core::Ok, true, ""},
      {"driver error", dir.path() + "/missing.zip", Core::Ok, false,
       "Failed to load GTFS: input path does not exist: " + dir.path() + "/missing.zip"},
      {"exception with a text", dir.path(), Core::Throws, false,
       "Task join error: task 7 panicked with message \"core failure\""},
      {"exception without a text", dir.path(), Core::ThrowsNonStandard, false,
       "Task join error: task 7 panicked"},
  };
  for (const auto& c : cases) {
    DriverRun run;
    run.core.throw_in_run = c.core == Core::Throws;
    run.core.throw_non_standard = c.core == Core::ThrowsNonStandard;
    ContextCheck check;
    const TaskOutcome outcome = run_validation_task(
        7, {c.path, std::string("FR"), std::string("2024-01-05"), InputLimits{}}, run.core,
        run.host);
    EXPECT_EQ(outcome.result.has_value(), c.has_result) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
  }
}

}  // namespace
}  // namespace orvel::py
