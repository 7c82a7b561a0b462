/*
 * Tests the GTFS table loader through two entry points: load_in_memory, which reads one file from
 * a temporary feed directory, and load_table_from_sources, which takes the header and the records
 * from two separate byte sources. Helpers write exact bytes into a fresh directory and load them
 * with a new notice container and string pool. The notice codes, row numbers and decoded values
 * are then compared with fixed expectations. Thorough mode and the notice cap are saved, changed
 * and restored around loads. Several tests repeat one load in TBB arenas of different worker
 * counts and require the same table and the same notice order each time.
 */
#include "load/table_loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "notice/validation_context.hpp"

namespace orvel {
namespace {

// The CSV row number of every record, stored or implied.
template <class R>
std::vector<std::uint64_t> row_numbers_of(const GtfsTable<R>& table) {
  std::vector<std::uint64_t> rows;
  // row_number(i) covers both the stored and the implied case, so this helper works whether or not
  // row_numbers is filled.
  for (std::size_t i = 0; i < table.records.size(); ++i) rows.push_back(table.row_number(i));
  return rows;
}

namespace fs = std::filesystem;

// Owns a scratch directory under the system temp path for the object's lifetime. The destructor
// removes it and all it holds, using the error_code overload so a failed removal does not throw.
class TempFeed {
 public:
  TempFeed() {
    std::random_device rd;
    // Two random_device draws make the name unlikely to collide with another test's directory.
    path_ = fs::temp_directory_path() / ("orvel_loader_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempFeed() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  void write(const std::string& name, std::string_view bytes) const {
    // Binary mode keeps CR, CRLF and byte order mark bytes exactly as given, which the row number
    // and header tests depend on.
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Each call builds a new GtfsInput over the directory with default limits.
  GtfsInput input() const { return new_gtfs_input(InputLocation{path_.string(), 1}, InputLimits{}); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Scoped setter: it records the current thorough mode, switches it, and restores the saved value
// in the destructor, so an ASSERT that leaves the test early still restores it.
class ThoroughMode {
 public:
  explicit ThoroughMode(bool on) : saved_(current_thorough_mode()) { set_thorough_mode(on); }
  ~ThoroughMode() { set_thorough_mode(saved_); }

 private:
  bool saved_;
};

// Keeps the outcome together with the container and pool it was loaded into, since record strings
// are handles that only the pool can resolve.
template <class R>
struct Loaded {
  TableLoadOutcome<R> outcome;
  NoticeContainer notices;
  std::shared_ptr<StringPool> pool;

  // std::get throws bad_variant_access if the load ended as TableAbsent or an input error, so call
  // this only after a successful load.
  const GtfsTable<R>& table() const { return std::get<GtfsTable<R>>(outcome); }
  std::vector<std::string> codes() const {
    std::vector<std::string> out;
    for (const ValidationNotice& n : notices.notices) out.emplace_back(n.code());
    return out;
  }
};

// The outcome starts as TableAbsent and is replaced by the load. The feed directory is removed on
// return, while the table and its pool live on in the result.
template <class R = CalendarDate>
Loaded<R> load(std::string_view bytes, std::string file_name = "calendar_dates.txt") {
  TempFeed feed;
  feed.write(file_name, bytes);
  Loaded<R> l{TableAbsent{}, new_notice_container(), new_string_pool()};
  l.outcome = load_in_memory<R>(feed.input(), file_name, l.notices, l.pool);
  return l;
}

// kHeader is the raw header line the tests write. kHeaders is what the loaded table must report
// after marks and padding are handled.
const std::string kHeader = "service_id,date,exception_type\n";
const std::vector<std::string> kHeaders = {"service_id", "date", "exception_type"};

TEST(LoadInMemory, AbsentAndFailedMembersPushNothing) {
  TempFeed feed;
  // A directory under the file's name makes reading fail with an error that is not MissingFile.
  // stops.txt is never written, so its load is TableAbsent. Neither case may push a notice.
  fs::create_directories(feed.path() / "calendar_dates.txt");  // not a file
  NoticeContainer notices = new_notice_container();
  auto pool = new_string_pool();
  auto absent = load_in_memory<Stop>(feed.input(), "stops.txt", notices, pool);
  EXPECT_TRUE(std::holds_alternative<TableAbsent>(absent));
  auto failed = load_in_memory<CalendarDate>(feed.input(), "calendar_dates.txt", notices, pool);
  ASSERT_TRUE(std::holds_alternative<GtfsInputError>(failed));
  EXPECT_NE(std::get<GtfsInputError>(failed).kind(), GtfsInputError::Kind::MissingFile);
  EXPECT_TRUE(notices.notices.empty());
}

TEST(LoadInMemory, EmptyAndDegenerateMembers) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> codes;
    std::vector<std::string> headers;
  };
  // A header with no names draws one missing_required_column for each of the three required
  // columns.
  const std::vector<std::string> missing3(3, "missing_required_column");
  const std::vector<Case> cases = {
      {"no byte", "", {"empty_file"}, {}},
      {"only a mark", "\xEF\xBB\xBF", {"empty_file"}, {}},
      {"one line end", "\n", missing3, {}},
      {"mark and line end", "\xEF\xBB\xBF\r\n", missing3, {}},
      {"one byte", "x", {"unknown_column", "missing_required_column", "missing_required_column",
                         "missing_required_column"}, {"x"}},
      {"blank header line", "   \n", {"empty_column_name", "missing_required_column",
                                      "missing_required_column", "missing_required_column"}, {""}},
  };
  // Every degenerate member must still yield a table, with no records and no stored row numbers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto l = load(c.bytes);
    EXPECT_EQ(l.codes(), c.codes);
    EXPECT_EQ(l.table().headers, c.headers);
    EXPECT_TRUE(l.table().records.empty());
    EXPECT_TRUE(l.table().row_numbers.empty());
    // Only the no-content cases report empty_file; the notice must be an Error naming the file.
    if (c.codes == std::vector<std::string>{"empty_file"}) {
      const ValidationNotice& n = l.notices.notices[0];
      EXPECT_EQ(n.severity, NoticeSeverity::Error);
      EXPECT_EQ(n.message(), "GTFS table has no rows");
      EXPECT_EQ(n.file(), "calendar_dates.txt");
    }
  }
}

TEST(LoadInMemory, ByteOrderMarks) {
  const std::string body = kHeader + "S1,20240101,1\nS2,20240102,2\n";
  const auto plain = load(body);
  for (const std::string& marks : {std::string("\xEF\xBB\xBF"), std::string("\xEF\xBB\xBF\xEF\xBB\xBF")}) {
    SCOPED_TRACE(marks.size());
    // One or two leading marks must be stripped without changing the notices, headers or row
    // numbers 2 and 3.
    const auto l = load(marks + body);
    EXPECT_EQ(l.codes(), plain.codes());
    EXPECT_EQ(l.table().headers, kHeaders);
    EXPECT_EQ(row_numbers_of(l.table()), (std::vector<std::uint64_t>{2, 3}));
  }
  // A third mark reaches the checks as U+FEFF: the name is not service_id.
  const auto three = load("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF" + body);
  // Only one column is missing because date and exception_type still match.
  EXPECT_EQ(three.codes(), (std::vector<std::string>{"unknown_column", "missing_required_column"}));
  EXPECT_EQ(three.table().headers[0], "\xEF\xBB\xBFservice_id");
  // No record decodes because no column is named service_id.
  EXPECT_TRUE(three.table().records.empty());
}

TEST(LoadInMemory, TwoHeaderViews) {
  struct Case {
    const char* name;
    std::string header;
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      // The checks trim with trim_bounds; the record pass trims both ways.
      {"quoted padded name", "\" service_id \",date,exception_type\n", {"leading_or_trailing_whitespaces"}},
      // The plan gets the name untrimmed: with a control character it is no
      // known column, so its padded value draws no field notice.
      {"quoted control character", "\"\x01service_id\",date,exception_type\n", {}},
      {"mark then a blank", "\xEF\xBB\xBF service_id,date,exception_type\n",
       {"leading_or_trailing_whitespaces"}},
      // A no-break space is no blank for the checks: unknown and missing,
      // which sets the skip flag, yet the rows decode under the trimmed name.
      {"leading no-break space", "\"\xC2\xA0service_id\",date,exception_type\n",
       {"unknown_column", "missing_required_column"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The padded value would draw a field notice unless the checks are skipped.
    const auto l = load(c.header + "\"S1 \",20240101,1\n");
    EXPECT_EQ(l.codes(), c.codes);
    // In every case the table's headers come out as the plain names, however the checks saw them.
    EXPECT_EQ(l.table().headers, kHeaders);
    ASSERT_EQ(l.table().records.size(), 1u);
    // The record pass trims the quoted "S1 " to S1 in each case.
    EXPECT_EQ(l.pool->resolve(l.table().records[0].service_id), "S1");
  }
}

// A row number is the CSV record's position with the header as 1. Blank lines are not counted, a
// quoted line break stays inside one record, and a rejected record still uses its number.
TEST(LoadInMemory, RowNumbersCountRecordsNotLines) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::uint64_t> rows;
  };
  const std::vector<Case> cases = {
      {"lf", kHeader + "S1,20240101,1\nS2,20240101,1\n", {2, 3}},
      {"crlf and a blank line", "service_id,date,exception_type\r\nS1,20240101,1\r\n\r\nS2,20240101,1\r\n", {2, 3}},
      {"cr only", "service_id,date,exception_type\rS1,20240101,1\r\rS2,20240101,1", {2, 3}},
      {"blank lines before the header", "\n\r\n" + kHeader + "S1,20240101,1\n", {2}},
      {"quoted line break", kHeader + "\"S\n1\",20240101,1\nS2,20240101,1\n", {2, 3}},
      {"rejected row keeps its number", kHeader + "S1,20240101,1\nS2\nS3,20240101,1", {2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto l = load(c.bytes);
    EXPECT_EQ(row_numbers_of(l.table()), c.rows);
    EXPECT_EQ(l.table().records.size(), c.rows.size());
  }
}

TEST(LoadInMemory, NoticeOrderHeaderRowsThenRowErrors) {
  // Row 3 is short: a field notice and a row error; rows 2 and 4 are padded.
  const std::string bytes = "service_id,date,exception_type,extra\n"
                            "\"S1 \",20240101,1,x\nS2,20240101\n\"S3 \",20240101,1,x\n";
  // The row error notice appears only in thorough mode, and then after every header and row
  // notice.
  for (bool thorough : {false, true}) {
    SCOPED_TRACE(thorough);
    ThoroughMode mode(thorough);
    const auto l = load(bytes);
    std::vector<std::string> expected = {"unknown_column", "leading_or_trailing_whitespaces",
                                         "invalid_row_length", "leading_or_trailing_whitespaces"};
    if (thorough) expected.push_back("csv_parsing_failed");
    EXPECT_EQ(l.codes(), expected);
    // The short row 3 is dropped and the others keep their numbers.
    EXPECT_EQ(row_numbers_of(l.table()), (std::vector<std::uint64_t>{2, 4}));
    if (thorough) {
      // The record count starts at the first data row while the line count includes the header.
      // The byte offset is 56 because the header line is 37 bytes and row 2 is 19.
      EXPECT_EQ(l.notices.notices.back().message(),
                "CSV deserialize error: record 2 (line: 3, byte: 56): expected field, but got end of row");
    }
  }
}

TEST(LoadInMemory, HeaderErrorSkipsFieldChecksOnly) {
  ThoroughMode mode(true);
  // The duplicated x column is a header error. It suppresses the whitespace check on "S1 " and the
  // length check on the short S2, but thorough mode still reports S2's decoding error.
  const auto l = load("service_id,date,exception_type,x,x\n\"S1 \",20240101,1,a,b\nS2\n");
  const std::vector<std::string> codes = l.codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "duplicated_column"), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "leading_or_trailing_whitespaces"), 0);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "invalid_row_length"), 0);
  EXPECT_EQ(codes.back(), "csv_parsing_failed");
  EXPECT_EQ(row_numbers_of(l.table()), (std::vector<std::uint64_t>{2}));
}

// The skip flag follows the header's ERROR counter, so a cap that keeps no
// notice cannot hide the header error and let field checks run.
TEST(LoadInMemory, SkipFlagComesFromTheErrorCountUnderACapThatKeepsNothing) {
  // The cap is saved and put back so later tests keep their usual notice limit.
  const std::optional<std::size_t> saved = current_notice_cap();
  set_notice_cap(0);
  // The bad date 2024x would draw a field notice if field checks ran; the Error count shows they
  // did not.
  const auto l = load("service_id,date,exception_type,x,x\nS1,2024x,1,a,b\n");
  set_notice_cap(saved);
  EXPECT_TRUE(l.notices.notices.empty());
  EXPECT_EQ(l.notices.count(NoticeSeverity::Error), 1u);  // duplicated_column only
  // The table keeps each name once.
  EXPECT_EQ(l.table().headers,
            (std::vector<std::string>{"service_id", "date", "exception_type", "x"}));
}

TEST(LoadInMemory, RowErrorMessageHasPositionOnlyForUntouchedRows) {
  ThoroughMode mode(true);
  // No stop_id column: every row fails with "missing field".
  const auto l = load<Stop>("stop_name,x\na,b\n\"a \",b\n\xC2\xA0" "a,b\n", "stops.txt");
  std::vector<std::string> messages;
  for (const ValidationNotice& n : l.notices.notices) {
    if (n.code() == "csv_parsing_failed") messages.emplace_back(n.message());
  }
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "CSV deserialize error: record 1 (line: 2, byte: 12): missing field `stop_id`",
                          "CSV deserialize error: missing field `stop_id`",
                          "CSV deserialize error: missing field `stop_id`"}));
}

TEST(LoadInMemory, ChunksAndWorkerCountsGiveTheSameTable) {
  // Sizes sit on, just past, and well beyond the chunk boundary, so rows split across one or more
  // chunks.
  for (std::size_t n : {kRowChunkSize, kRowChunkSize + 1, 3 * kRowChunkSize + 5}) {
    std::string bytes = kHeader;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string id = std::to_string(i % 50);
      // Every 997th row gets a padded quoted id for a field notice. Rows with i % 1201 == 5 are
      // short and give row errors. Ids repeat modulo 50, so pool entries are shared.
      if (i % 997 == 0) {
        bytes.append("\"S").append(id).append(" \"");
      } else {
        bytes.append("S").append(id);
      }
      bytes.append(i % 1201 == 5 ? ",2024\n" : ",20240101,1\n");
    }
    std::vector<std::string> first;
    std::vector<ValidationNotice> first_notices;
    for (int workers : {1, 2, 8}) {
      SCOPED_TRACE(testing::Message() << n << " rows, " << workers << " workers");
      Loaded<CalendarDate> l{TableAbsent{}, new_notice_container(), new_string_pool()};
      // The arena caps parallelism at the given worker count; the feed and the load both run
      // inside it.
      tbb::task_arena arena(workers);
      arena.execute([&] {
        TempFeed feed;
        feed.write("calendar_dates.txt", bytes);
        l.outcome = load_in_memory<CalendarDate>(feed.input(), "calendar_dates.txt", l.notices, l.pool);
      });
      std::vector<std::string> summary;
      const auto& t = l.table();
      ASSERT_FALSE(t.records.empty());
      for (std::size_t i = 0; i < t.records.size(); ++i) {
        std::string line = std::to_string(t.row_number(i));
        line.append(" ").append(l.pool->resolve(t.records[i].service_id));
        summary.push_back(std::move(line));
        if (i > 0) {
          // Row numbers must increase strictly, showing that chunk results are joined in file
          // order.
          EXPECT_LT(t.row_number(i - 1), t.row_number(i));
        }
      }
      // The header is row 1, so the last of n data lines is row n + 1.
      EXPECT_EQ(t.row_number(t.records.size() - 1), n + 1);
      EXPECT_FALSE(l.notices.notices.empty());
      // The first worker count sets the reference; the other counts must match it in records, row
      // numbers and every notice.
      if (first.empty()) {
        first = summary;
        first_notices = l.notices.notices;
      } else {
        EXPECT_EQ(summary, first);
        EXPECT_TRUE(l.notices.notices == first_notices);
      }
    }
  }
}

// The message the failing source reports; notices and error text are compared against it verbatim.
constexpr std::string_view kIoText = "Input/output error (os error 5)";

// A source that hands over its text and then fails once, with an I/O error.
class FailingSource final : public CsvByteSource {
 public:
  explicit FailingSource(std::string_view text) : text_(text) {}
  // The first call returns all of the text; every later call returns an empty view.
  std::string_view next_piece() override {
    const std::string_view piece = text_;
    text_ = {};
    return piece;
  }
  // Reports the failure on the first call only and returns nullopt after that.
  std::optional<std::string> take_failure() override {
    if (failed_) return std::nullopt;
    failed_ = true;
    return std::string(kIoText);
  }

 private:
  std::string_view text_;
  bool failed_ = false;
};

TEST(LoadFromSources, UnreadableHeaderGivesUncheckedLoad) {
  ThoroughMode mode(true);
  const std::string text = kHeader + "\"S1 \",20240101,1\nS2\n";
  // The header source gives no bytes before failing, so no header is read. The names come from the
  // record pass, and no check runs, even in thorough mode.
  FailingSource header_source("");
  CsvMemorySource record_source(text);
  NoticeContainer notices = new_notice_container();
  auto pool = new_string_pool();
  auto out = load_table_from_sources<CalendarDate>("calendar_dates.txt", header_source, record_source,
                                                   notices, pool, TableBinding<CalendarDate>::read);
  const auto& t = std::get<GtfsTable<CalendarDate>>(out);
  EXPECT_TRUE(notices.notices.empty());  // no header, field or row-error notice
  EXPECT_EQ(t.headers, kHeaders);
  // The short S2 is dropped silently, leaving only row 2.
  EXPECT_EQ(row_numbers_of(t), (std::vector<std::uint64_t>{2}));
}

TEST(LoadFromSources, RecordPassWithoutHeaderFailsWithCsvError) {
  const std::string text = kHeader + "S1,20240101,1\n";
  CsvMemorySource header_source(text);
  // The record source fails before giving any bytes, so the whole load fails instead of giving a
  // table.
  FailingSource record_source("");
  NoticeContainer notices = new_notice_container();
  auto pool = new_string_pool();
  auto out = load_table_from_sources<CalendarDate>("calendar_dates.txt", header_source, record_source,
                                                   notices, pool, TableBinding<CalendarDate>::read);
  ASSERT_TRUE(std::holds_alternative<GtfsInputError>(out));
  const GtfsInputError& error = std::get<GtfsInputError>(out);
  ASSERT_EQ(error.kind(), GtfsInputError::Kind::Csv);
  // The input error holds the row error of the source's I/O failure: its
  // text only, no position, as the streaming road reports the same failure.
  const GtfsInputError::Csv& csv = *error.get<GtfsInputError::Csv>();
  EXPECT_FALSE(csv.text);
  EXPECT_EQ(csv.error.file_name, "calendar_dates.txt");
  EXPECT_EQ(csv.error.message, kIoText);
  EXPECT_FALSE(csv.error.row || csv.error.char_index || csv.error.column_index ||
               csv.error.parsed_content || csv.error.field_name);
  // fmt_gtfs_input_error wraps the text with the error kind and the file name.
  EXPECT_EQ(fmt_gtfs_input_error(error),
            "csv parse error: csv error in calendar_dates.txt: Input/output error (os error 5)");
}

TEST(LoadFromSources, ReadingErrorsComeBeforeDecodingErrors) {
  ThoroughMode mode(true);
  const std::string text = kHeader + "S1,20240101,1\nS2\nS3,20240101,1\n";
  CsvMemorySource header_source(text);
  // The record source gives the whole text and then fails, so the read error arrives after every
  // row has been seen.
  FailingSource record_source(text);
  NoticeContainer notices = new_notice_container();
  auto pool = new_string_pool();
  auto out = load_table_from_sources<CalendarDate>("calendar_dates.txt", header_source, record_source,
                                                   notices, pool, TableBinding<CalendarDate>::read);
  const auto& t = std::get<GtfsTable<CalendarDate>>(out);
  // Row numbers are checked on the stored vector here, as this load fills it.
  EXPECT_EQ(t.row_numbers, (std::vector<std::uint64_t>{2, 4}));
  std::vector<std::string> got;
  for (const ValidationNotice& n : notices.notices) got.push_back(std::string(n.code()) + ": " + std::string(n.message()));
  ASSERT_EQ(got.size(), 3u);
  // Notice order is the row length notice for S2, then the read failure, then S2's decoding error.
  EXPECT_EQ(got[0].substr(0, 18), "invalid_row_length");
  EXPECT_EQ(got[1], "csv_parsing_failed: Input/output error (os error 5)");
  EXPECT_EQ(got[2].substr(0, 20), "csv_parsing_failed: ");
  EXPECT_NE(got[2].find("expected field, but got end of row"), std::string::npos);
}

// A table of several batches (one worker reads 16,384 rows a batch) loads
// as it does in one batch (eight workers): the same records and row
// numbers, and the notices in the same order, the row notices of every
// batch first, then the read error met at the end, then the record errors.
TEST(LoadFromSources, BatchesGiveTheTableAndNoticeOrderOfOneBatch) {
  ThoroughMode mode(true);
  std::string text = kHeader;
  // Short rows sit near the start, on and just past the 16,384-row batch edge, and near the end.
  const std::vector<int> short_rows = {3, 16384, 20000, 39998};
  for (int i = 0; i < 40000; ++i) {
    const bool is_short = std::find(short_rows.begin(), short_rows.end(), i) != short_rows.end();
    text += is_short ? "S" + std::to_string(i) + "\n" : "S" + std::to_string(i) + ",20240101,1\n";
  }
  // One pool serves both runs, so both intern the same ids.
  auto pool = new_string_pool();
  std::vector<std::vector<std::string>> seen_notices;
  std::vector<std::vector<std::uint64_t>> seen_rows;
  for (int workers : {1, 8}) {
    SCOPED_TRACE(workers);
    tbb::task_arena arena(workers);
    arena.execute([&] {
      CsvMemorySource header_source(text);
      FailingSource record_source(text);
      NoticeContainer notices = new_notice_container();
      auto out = load_table_from_sources<CalendarDate>("calendar_dates.txt", header_source,
                                                       record_source, notices, pool,
                                                       TableBinding<CalendarDate>::read);
      const auto& t = std::get<GtfsTable<CalendarDate>>(out);
      ASSERT_EQ(t.records.size(), 40000u - short_rows.size());
      std::vector<std::uint64_t> rows;
      for (std::size_t i = 0; i < t.records.size(); ++i) rows.push_back(t.row_number(i));
      std::vector<std::string> got;
      for (const ValidationNotice& n : notices.notices) {
        got.push_back(std::string(n.code()) + ": " + std::string(n.message()));
      }
      // Each short row gives a length notice and a decoding error, plus one notice for the read
      // failure.
      ASSERT_EQ(got.size(), 2 * short_rows.size() + 1);
      for (std::size_t i = 0; i < short_rows.size(); ++i) {
        EXPECT_EQ(got[i].substr(0, 18), "invalid_row_length");
      }
      EXPECT_EQ(got[short_rows.size()], "csv_parsing_failed: Input/output error (os error 5)");
      for (std::size_t i = short_rows.size() + 1; i < got.size(); ++i) {
        EXPECT_NE(got[i].find("expected field, but got end of row"), std::string::npos) << got[i];
      }
      seen_notices.push_back(std::move(got));
      seen_rows.push_back(std::move(rows));
    });
  }
  ASSERT_EQ(seen_notices.size(), 2u);
  // The single-worker and eight-worker runs must agree exactly.
  EXPECT_EQ(seen_notices[0], seen_notices[1]);
  EXPECT_EQ(seen_rows[0], seen_rows[1]);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

TEST(LoadFromSources, ReaderExceptionReachesTheCallerAndLeavesTheThreadAsItWas) {
  std::string text = kHeader;
  // Only row 12345 triggers the throwing reader, which lands inside a later batch when rows are
  // split.
  for (int i = 0; i < 20000; ++i) text += i == 12345 ? "BOOM,20240101,1\n" : "S,20240101,1\n";
  auto pool = new_string_pool();
  // Wraps the real calendar_dates reader so only the marked row throws.
  const auto reader = [](const RowView& row, HeaderView header) {
    if (row.fields[0] == "BOOM") throw std::runtime_error("reader fault");
    return read_record_calendar_dates(row, header);
  };
  for (int workers : {1, 8}) {
    SCOPED_TRACE(workers);
    tbb::task_arena arena(workers);
    arena.execute([&] {
      // Installs a pool-backed intern hook before the load, so the test can check that the loader
      // puts back the hook it found.
      InternHook outer = make_pool_intern_hook(pool);
      InternHookFn* const outer_ptr = outer.get();
      install_intern_hook(std::move(outer));
      // Counted after the hook is installed; an equal count later means the load kept no pool
      // handle after the throw.
      const long handles = pool.use_count();
      CsvMemorySource header_source(text);
      CsvMemorySource record_source(text);
      NoticeContainer notices = new_notice_container();
      // The reader's exception must reach the caller, not be turned into a notice or an input
      // error.
      EXPECT_THROW(load_table_from_sources<CalendarDate>("calendar_dates.txt", header_source,
                                                         record_source, notices, pool, reader),
                   std::runtime_error);
      EXPECT_TRUE(notices.notices.empty());  // only the (empty) header notices
      EXPECT_EQ(pool.use_count(), handles);
      // Taking the hook back must return the same object, showing the thread's hook was restored
      // after the throw.
      InternHook back = take_intern_hook();
      EXPECT_EQ(back.get(), outer_ptr);
    });
  }
}

}  // namespace
}  // namespace orvel
