// The core validation entry: notice order, load failures and load exceptions
// turned into one notice, the failure-to-notice table, and whole feeds.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/executor.hpp"
#include "engine/validate.hpp"
#include "notice/validation_context.hpp"
#include "rules/registry.hpp"
#include "engine_test_support.hpp"
#include "../load/test_load_support.hpp"
#include "../rules/rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;
using orvel::testing_support::Members;
using orvel::testing_support::TempDir;
namespace fs = std::filesystem;

// A small valid feed to vary.
Members base_feed() {
  // Member order matters to the tests below, which index by position: stops.txt is at index 1,
  // stop_times.txt at index 4 and calendar.txt is last. Reordering this list changes which file
  // those tests edit.
  return {
      {"agency.txt",
       "agency_id,agency_name,agency_url,agency_timezone\nA1,Agency,https://a.example,Europe/Berlin\n"},
      {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon\nS1,One,52.5,13.4\nS2,Two,52.6,13.5\n"},
      {"routes.txt", "route_id,agency_id,route_short_name,route_type\nR1,A1,1,3\n"},
      {"trips.txt", "route_id,service_id,trip_id\nR1,WK,T1\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
       "T1,08:00:00,08:00:00,S1,1\nT1,08:10:00,08:10:00,S2,2\n"},
      {"calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
       "WK,1,1,1,1,1,0,0,20240101,20251231\n"},
  };
}

// Takes the list by value and removes every member with this name, so the caller's list is
// untouched; a name that is not present leaves the copy as it was.
Members without(Members members, const std::string& name) {
  std::erase_if(members, [&](const auto& m) { return m.first == name; });
  return members;
}

void write_dir(const TempDir& dir, const Members& members) {
  for (const auto& [name, content] : members) dir.write(name, content);
}

InputLocation dir_location(const TempDir& dir) { return InputLocation{dir.path().string(), 1}; }

// A registry of one rule that pushes a marker notice, to see whether rules ran.
ValidatorRegistry marker_registry() {
  // The "marker" notice is pushed once each time the rule runs, so its presence shows that rules
  // ran, and its place in the list shows that rule notices come after scan and load notices.
  ValidatorRegistry registry;
  add_rule(registry, "marker", [](const GtfsFeed&, NoticeContainer& c) {
    push_notice(c, new_notice("marker", NoticeSeverity::Info, "rules ran"));
  });
  return registry;
}

// Checks the order of the three phases: scan notices, then load notices, then rule notices. It
// also checks that validate_feed leaves the process-wide validation context as it found it.
TEST(EngineValidate, ValidFeedGivesScanThenLoadThenRuleNotices) {
  TempDir dir;
  Members members = base_feed();
  // extra.txt is not a GTFS file, so the scan reports it as unknown_file, and that must be the
  // very first notice.
  members.emplace_back("extra.txt", "a\n1\n");
  write_dir(dir, members);
  // Taken before the call so the country code can be compared afterwards; a change left behind by
  // validate_feed would show up here.
  const ValidationContextSnapshot before = capture_validation_context();
  ValidationOutcome outcome = validate_feed(dir_location(dir), build_default_validators());
  EXPECT_EQ(capture_validation_context().country_code, before.country_code);
  ASSERT_TRUE(outcome.feed.has_value());
  EXPECT_EQ(outcome.feed->stops.records.size(), 2u);
  ASSERT_FALSE(outcome.notices.notices.empty());
  EXPECT_EQ(outcome.notices.notices.front().code(), "unknown_file");
  for (const auto& n : outcome.notices.notices) {
    EXPECT_NE(n.code(), "runtime_exception_in_validator_error") << n.message();
    EXPECT_NE(n.code(), "runtime_exception_in_loader_error") << n.message();
  }
  // The feed has no feed_info.txt: the rule at position 84 says so.
  EXPECT_NE(std::find(codes(outcome.notices).begin(), codes(outcome.notices).end(),
                      "missing_recommended_file"),
            codes(outcome.notices).end());
}

// Missing required files are load notices, not a stop. The feed is still returned with empty
// tables, and the two notices come in the order trips.txt then stop_times.txt, before the rule's
// marker.
TEST(EngineValidate, AbsentRequiredFilesAreReportedAndRulesStillRun) {
  TempDir dir;
  write_dir(dir, without(without(base_feed(), "trips.txt"), "stop_times.txt"));
  ValidationOutcome outcome = validate_feed(dir_location(dir), marker_registry());
  ASSERT_TRUE(outcome.feed.has_value());
  EXPECT_TRUE(outcome.feed->trips.records.empty());
  EXPECT_EQ(codes(outcome.notices),
            (std::vector<std::string>{"missing_required_file", "missing_required_file", "marker"}));
  EXPECT_EQ(outcome.notices.notices[0].file(), "trips.txt");
  EXPECT_EQ(outcome.notices.notices[1].file(), "stop_times.txt");
}

TEST(EngineValidate, FailedTableLoadEndsWithOneNoticeAfterEarlierRequiredFiles) {
  // calendar.txt is the only member over the per-file limit; agency.txt is
  // absent, and its notice comes before the failure notice. No rule runs.
  TempDir dir;
  Members members = without(base_feed(), "agency.txt");
  // agency.txt was the first member, so after its removal back() is still calendar.txt.
  std::string calendar = members.back().second;
  // The header and the one row come to 123 bytes. The twenty rows add 10 * 35 + 10 * 36 = 710
  // bytes, giving 833 bytes, well over the 400-byte limit, while every other member stays under
  // it.
  for (int i = 0; i < 20; ++i) {
    calendar.append("X").append(std::to_string(i)).append(",1,1,1,1,1,0,0,20240101,20251231\n");
  }
  members.back().second = calendar;
  write_dir(dir, members);
  // validate_feed reads this limit while loading, so it has to be set before that call.
  testing_support::EnvVar limit("GTFS_VALIDATOR_MAX_MEMBER_BYTES", "400");
  ValidationOutcome outcome = validate_feed(dir_location(dir), marker_registry());
  EXPECT_FALSE(outcome.feed.has_value());
  const auto got = codes(outcome.notices);
  // No "marker" follows the failure, which shows the rules are skipped once a table fails to load.
  ASSERT_EQ(got, (std::vector<std::string>{"missing_required_file", "i_o_error"}));
  EXPECT_EQ(outcome.notices.notices[0].file(), "agency.txt");
  const ValidationNotice& failure = outcome.notices.notices[1];
  // The failure's presented context holds exactly the exception label first and the message
  // second, and the message entry repeats the notice's message text.
  ASSERT_EQ(presented(failure).size(), 2u);
  EXPECT_EQ(presented(failure)[0], (std::pair<std::string, JsonValue>{"exception", kIoErrorLabel}));
  EXPECT_EQ(presented(failure)[1].first, "message");
  EXPECT_EQ(*presented(failure)[1].second.if_string(), failure.message());
  // The wrapped error's own text, without "io error while reading ... from ...".
  EXPECT_EQ(failure.message(), "'calendar.txt' is " + std::to_string(calendar.size()) +
                                 " bytes, exceeding the 400-byte per-file limit");
}

// Throws from on_table_start of one file, on whichever worker loads it.
struct ThrowingTableSink : QuietSink {
  std::function<void()> raise;
  // Only routes.txt triggers the throw, so each run raises exactly once, whichever worker happens
  // to load that file.
  void on_table_start(std::string_view file) override {
    if (file == "routes.txt") raise();
  }
};

// Whatever a loader throws, the earlier load notices are dropped. Only the scan's unknown_file and
// a single loader notice are left, and the rules do not run.
TEST(EngineValidate, LoadExceptionLeavesOnlyScanNoticesAndOneLoaderNotice) {
  // message is the text expected under "message". A thrown value that carries no text, such as the
  // int, is expected to give "panic", and the exception field is "panic" in every case.
  struct Case {
    const char* label;
    std::function<void()> raise;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"std::exception", [] { throw std::runtime_error("loader broke"); }, "loader broke"},
      {"std::string", [] { throw std::string("owned"); }, "owned"},
      {"C string", [] { throw "static"; }, "static"},
      {"int", [] { throw 7; }, "panic"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
  };
  TempDir dir;
  // Without agency.txt, a successful load would add missing_required_file; that notice must not
  // survive the loader exception.
  Members members = without(base_feed(), "agency.txt");  // a load notice that must vanish
  members.emplace_back("extra.txt", "a\n1\n");
  write_dir(dir, members);
  // The path exactly as passed, trailing slash included.
  const std::string path = dir.path().string() + "/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ThrowingTableSink sink;
    sink.raise = c.raise;
    ValidationOutcome outcome = validate_feed(InputLocation{path, 1}, marker_registry(), &sink);
    EXPECT_FALSE(outcome.feed.has_value());
    ASSERT_EQ(codes(outcome.notices),
              (std::vector<std::string>{"unknown_file", "runtime_exception_in_loader_error"}));
    expect_notice(outcome.notices.notices[1],
                  {"runtime_exception_in_loader_error", kError, "runtime exception while loading gtfs",
                   {{"exception", "panic"}, {"filename", path}, {"message", c.message}}});
    // Exactly one notice of Error severity: the loader notice is the only error left.
    EXPECT_EQ(outcome.notices.count(NoticeSeverity::Error), 1u);
  }
}

// An exception thrown by the sink outside any rule is not turned into a notice; it leaves
// validate_feed as a C++ exception.
TEST(EngineValidate, ThrowInTheExecutorOutsideARuleLeavesValidateFeed) {
  struct Sink : QuietSink {
    void on_validators_total(std::size_t) override { throw std::runtime_error("sink"); }
  };
  TempDir dir;
  write_dir(dir, base_feed());
  Sink sink;
  EXPECT_THROW(validate_feed(dir_location(dir), marker_registry(), &sink), std::runtime_error);
}

// A path that does not exist ends the notice list with i_o_error, and no rule runs on it.
TEST(EngineValidate, MissingPathIsAnIoErrorNotice) {
  ValidationOutcome outcome =
      validate_feed(InputLocation{"/nonexistent/orvel/feed", 1}, marker_registry());
  EXPECT_FALSE(outcome.feed.has_value());
  ASSERT_FALSE(outcome.notices.notices.empty());
  EXPECT_EQ(outcome.notices.notices.back().code(), "i_o_error");
  for (const auto& n : outcome.notices.notices) EXPECT_NE(n.code(), "marker");
}

TEST(EngineValidate, FailureToNoticeTable) {
  using E = GtfsInputError;
  CsvRowError row_error;
  row_error.row = 4;
  row_error.char_index = 77;
  row_error.column_index = 2;
  row_error.line_index = 4;
  row_error.file_name = "stops.txt";
  row_error.message = "found record with 3 fields, but the previous record has 4 fields";
  row_error.parsed_content = "3";
  // The same per-file-limit text is expected as the notice message for both the Io and IoRead
  // variants.
  IoError limit = IoError::other("'shapes.txt' is 5000 bytes, exceeding the 4096-byte per-file limit");
  ZipError archive;
  archive.kind = ZipErrorKind::InvalidArchive;
  archive.reason = "bad central directory";
  // Formatted once here, because both zip variants are expected to carry this exact text as their
  // message.
  const std::string archive_text = fmt_zip_error(archive);

  // MissingFile maps to missing_required_file. The file name goes both into the "filename" context
  // and into the notice's file.
  expect_notice(notice_from_load_failure(E::MissingFile{"stops.txt"}),
                {"missing_required_file", kError, "missing required GTFS file",
                 {{"filename", "stops.txt"}}, "stops.txt"});
  const ValidationNotice csv = notice_from_load_failure(E::Csv{row_error});
  // A Csv failure produces the same notice that notice_csv_parsing_failed builds from the row
  // error.
  EXPECT_EQ(csv, notice_csv_parsing_failed(row_error));
  // For malformed_json, the parser's text is used both as the notice message and as the "message"
  // context, next to the file name.
  expect_notice(notice_from_load_failure(E::Json{"locations.geojson", "expected value at line 1 column 1"}),
                {"malformed_json", kError, "expected value at line 1 column 1",
                 {{"filename", "locations.geojson"}, {"message", "expected value at line 1 column 1"}},
                 "locations.geojson"});
  struct PathCase {
    E error;
    const char* label;
    const char* text;
  };
  // Every path, I/O and archive failure becomes i_o_error with only "exception" and "message" in
  // its context; even IoRead, which names shapes.txt, adds no filename. The path variants use
  // their own names as labels, Io and IoRead share kIoErrorLabel, and ZipArchive and Zip share
  // kArchiveErrorLabel.
  for (const PathCase& c : std::vector<PathCase>{
           {E::MissingPath{"/x"}, "MissingPath", "input path does not exist: /x"},
           {E::InvalidPath{"/x"}, "InvalidPath", "input path is neither a file nor a directory: /x"},
           {E::InvalidZip{"/x.txt"}, "InvalidZip", "zip input is not a .zip file: /x.txt"},
           {E::NotAFile{"/x"}, "NotAFile", "expected file but found directory: /x"},
           {E::Io{"/feed.zip", limit}, kIoErrorLabel.data(), limit.message.c_str()},
           {E::IoRead{"/feed.zip", "shapes.txt", limit}, kIoErrorLabel.data(), limit.message.c_str()},
           {E::ZipArchive{"/feed.zip", archive}, kArchiveErrorLabel.data(), archive_text.c_str()},
           {E::Zip{"shapes.txt", archive}, kArchiveErrorLabel.data(), archive_text.c_str()},
       }) {
    SCOPED_TRACE(c.label);
    expect_notice(notice_from_load_failure(c.error),
                  {"i_o_error", kError, c.text, {{"exception", c.label}, {"message", c.text}}});
  }
  // The two labels differ from each other and from the variant names.
  std::set<std::string_view> labels = {kIoErrorLabel, kArchiveErrorLabel, "MissingPath",
                                       "InvalidPath", "InvalidZip", "NotAFile"};
  // Six entries in the set means no two of these labels collide.
  EXPECT_EQ(labels.size(), 6u);
}

TEST(EngineValidate, ZipFeedUnderACapOfZeroKeepsNothingButGatesStillSeeErrors) {
  // stop_times.txt names a stop that does not exist.
  Members members = base_feed();
  // S9 is not in stops.txt, so this row gives exactly one foreign_key_violation.
  members[4].second += "T1,08:20:00,08:20:00,S9,3\n";
  TempDir dir;
  const auto run = [&](const Members& feed_members) {
    testing_support::write_zip(dir.path() / "feed.zip", feed_members);
    // A cap of 0 keeps no notice at all. The scope installs these settings only for the lifetime
    // of this lambda.
    const Settings settings{.thorough = true, .cap = 0};
    const ValidationContextSnapshot scope_settings = settings.snapshot();
    ValidationContextScope scope(scope_settings);
    ValidationOutcome outcome =
        validate_feed(InputLocation{(dir.path() / "feed.zip").string(), 0}, build_default_validators());
    // Still inside the scope, so the cap read back from the current context is the one that was
    // installed.
    EXPECT_EQ(current_notice_cap(), std::optional<std::size_t>(0));
    return outcome;
  };
  {
    ValidationOutcome outcome = run(members);
    ASSERT_TRUE(outcome.feed.has_value());
    EXPECT_TRUE(outcome.notices.notices.empty());
    // With the cap at 0, the violation is still counted in the tally even though none is kept:
    // total 1, kept 0.
    EXPECT_EQ(outcome.notices.tally("foreign_key_violation", NoticeSeverity::Error).total, 1u);
    EXPECT_EQ(outcome.notices.tally("foreign_key_violation", NoticeSeverity::Error).kept, 0u);
  }
  {
    // A duplicated column is an ERROR of stops.txt: no stop reference is
    // checked any more, although no notice is kept.
    members[1].second = "stop_id,stop_name,stop_name,stop_lat,stop_lon\nS1,One,One,52.5,13.4\n";
    ValidationOutcome outcome = run(members);
    ASSERT_TRUE(outcome.feed.has_value());
    EXPECT_TRUE(outcome.notices.notices.empty());
    EXPECT_GE(outcome.notices.count(NoticeSeverity::Error), 1u);
    // The stop-reference check is gated on stops.txt having no errors. The gate sees the error
    // through the counts even though the cap kept no notice, so the S9 violation is never counted.
    EXPECT_EQ(outcome.notices.tally("foreign_key_violation", NoticeSeverity::Error).total, 0u);
  }
}

// An entry the feed never reads whose central directory record holds a zip64
// escape value without a zip64 extra field: the archive opens without it,
// the entry is reported as unknown, and the feed's own notices follow.
TEST(EngineValidate, AZip64EscapeInAnEntryTheFeedNeverReadsDoesNotFailTheArchive) {
  Members members = base_feed();
  // notes.txt is the entry that gets corrupted; the feed never reads it, so it is only reported as
  // unknown.
  members.emplace_back("notes.txt", "a note\n");
  TempDir dir;
  const fs::path path = dir.path() / "feed.zip";
  testing_support::write_zip(path, members);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // rfind finds the last copy of the name, which is the one in the central directory after the
  // local header. A central directory file header has a 46-byte fixed part before the name, so the
  // record starts 46 bytes before it. Offset 20 of that record holds the 4-byte compressed size,
  // and setting all four bytes to 0xFF is the zip64 escape value.
  const std::size_t record = bytes.rfind("notes.txt") - 46;
  for (int i = 0; i < 4; ++i) bytes[record + 20 + i] = '\xFF';  // compressed size
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ValidationOutcome outcome =
      validate_feed(InputLocation{path.string(), 0}, build_default_validators());
  ASSERT_TRUE(outcome.feed.has_value());
  // Both stop_times rows load, so the corrupted entry did not stop the entries the feed does read.
  EXPECT_EQ(outcome.feed->stop_times.records.size(), 2u);
  ASSERT_FALSE(outcome.notices.notices.empty());
  const ValidationNotice& first = outcome.notices.notices.front();
  EXPECT_EQ(first.code(), "unknown_file");
  EXPECT_EQ(*first.context().at("filename").if_string(), "notes.txt");
  for (const ValidationNotice& n : outcome.notices.notices) EXPECT_NE(n.code(), "i_o_error");
}

// Every corpus feed, switches off and on: no runtime exception notice, and
// the same list on pools of 1 and 8 threads.
TEST(EngineValidate, CorpusFeedsValidateTheSameOnEveryPoolSize) {
  // The shared corpus sits beside the repository (a worktree is one level
  // further down); ORVEL_CORPUS_DIR overrides.
  fs::path corpus = fs::path(ORVEL_SOURCE_DIR) / ".." / "shared" / "feeds";
  // The override replaces the default path, but if the overriding directory does not exist, the
  // next line still tries the path one level further up.
  if (const char* dir = std::getenv("ORVEL_CORPUS_DIR")) corpus = dir;
  if (!fs::exists(corpus)) corpus = fs::path(ORVEL_SOURCE_DIR) / ".." / ".." / "shared" / "feeds";
  if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus beside " << ORVEL_SOURCE_DIR;
  const ValidatorRegistry registry = build_default_validators();
  std::size_t feeds = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    // Only .zip files in the corpus are validated; everything else is skipped and not counted.
    if (entry.path().extension() != ".zip") continue;
    ++feeds;
    for (const bool on : {false, true}) {
      SCOPED_TRACE(entry.path().filename().string() + (on ? " switches on" : " switches off"));
      // A fixed validation date keeps the results independent of the day the test runs.
      const Settings settings{.thorough = on, .google = on, .date = GtfsDate{2024, 6, 1}};
      std::vector<ValidationNotice> lists[2];
      int slot = 0;
      // Slot 0 receives the 1-thread run and slot 1 the 8-thread run.
      for (const int threads : {1, 8}) {
        with_pool(threads, [&] {
          const ValidationContextSnapshot scope_settings = settings.snapshot();
          ValidationContextScope scope(scope_settings);
          ValidationOutcome outcome =
              validate_feed(InputLocation{entry.path().string(), 0}, registry);
          lists[slot++] = std::move(outcome.notices.notices);
        });
      }
      for (const auto& n : lists[0]) {
        ASSERT_NE(n.code(), "runtime_exception_in_validator_error") << n.message();
        ASSERT_NE(n.code(), "runtime_exception_in_loader_error") << n.message();
      }
      // The whole notice lists must match, order included, so the result may not depend on how
      // work was spread over threads.
      EXPECT_TRUE(lists[0] == lists[1]);
    }
  }
  // Guards against a corpus directory that exists but holds no .zip feed, which would otherwise
  // pass without checking anything.
  EXPECT_GT(feeds, 0u);
}

}  // namespace
}  // namespace orvel
