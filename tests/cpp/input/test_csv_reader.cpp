/*
 * Tests the streaming CSV reader: a header read and then records from a CsvByteSource that hands
 * the text over in pieces, the position stamped on each record, the UTF-8 check that turns byte
 * records into text records, and the CsvRowBoundaries scan that finds record ends so a second
 * reader can resume where a first one stopped. Most cases are read through read_all at several
 * piece sizes, and the results must not depend on where the input is cut. Two failing sources
 * check that an I/O failure is reported once, with the source's own text, and that the input then
 * ends.
 */
#include "input/csv_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {
namespace {

using Fields = std::vector<std::string>;

// A position written as byte offset, line, record index.
CsvPosition pos(std::uint64_t byte, std::uint64_t line, std::uint64_t record) {
  return CsvPosition{.record = record, .line = line, .byte = byte};
}

// Holds everything read_all gathers. header_position stays empty when the header read failed, and
// also when the input held no record at all.
struct ReadAll {
  bool header_failed = false;
  Fields header;
  std::optional<CsvPosition> header_position;
  std::vector<Fields> records;
  std::vector<CsvPosition> positions;
};

// Hands the input over in pieces of `step` bytes (0: all at once).
class PieceSource final : public CsvByteSource {
 public:
  // Keeps only a view, so the text must outlive the source. Once all of it is handed over, every
  // later call returns an empty piece.
  PieceSource(std::string_view text, std::size_t step) : text_(text), step_(step) {}
  std::string_view next_piece() override {
    // A step of 0 hands over the whole rest at once. Otherwise the last piece may be shorter: 5
    // bytes with step 2 come as 2, 2 and 1.
    const std::size_t n = step_ == 0 ? text_.size() : std::min(step_, text_.size());
    const std::string_view piece = text_.substr(0, n);
    text_.remove_prefix(n);
    return piece;
  }

 private:
  std::string_view text_;
  std::size_t step_;
};

// Copies each field into its own string, so the result outlives the scratch record that the next
// read reuses.
Fields fields_of(const CsvRecordStorage& r) {
  Fields f;
  for (std::size_t i = 0; i < r.size(); ++i) f.emplace_back(r.field(i));
  return f;
}

// Reads the header, then records until any status other than Record. A failed header does not stop
// the record loop. Every case also checks that a further read gives End and that bytes_consumed
// covers the whole text, so a reader that stops early fails here.
ReadAll read_all(std::string_view text, std::size_t step = 0, CsvReaderOptions options = {}) {
  PieceSource source(text, step);
  CsvReader reader(source, options);
  ReadAll out;
  CsvTextRecord header;
  if (reader.read_header(header) == CsvReadStatus::Failed) {
    out.header_failed = true;
  } else {
    out.header = fields_of(header);
    out.header_position = header.position();
  }
  CsvByteRecord rec;
  while (reader.read_record(rec) == CsvReadStatus::Record) {
    out.records.push_back(fields_of(rec));
    // Every record must carry a position. value_or keeps positions aligned with records even when
    // this expectation fails.
    EXPECT_TRUE(rec.position().has_value());
    out.positions.push_back(rec.position().value_or(CsvPosition{}));
  }
  EXPECT_EQ(reader.read_record(rec), CsvReadStatus::End);
  EXPECT_EQ(reader.bytes_consumed(), text.size());
  return out;
}

// One reading rule: its input text, and the header and data records it must give.
struct TokenCase {
  const char* name;
  std::string text;
  Fields header;
  std::vector<Fields> records;
};

// One case per reading rule; every case is also read in pieces of 1, 2, 3
// and 7 bytes and must come out the same.
std::vector<TokenCase> token_cases() {
  // The cases pin down several rules. A quote after a closing quote or inside an unquoted field
  // stays as data, an unterminated quoted field keeps everything up to the end, and empty lines
  // are skipped while lines of spaces are kept. Fields are never trimmed. The mark is skipped only
  // as the first three bytes of the text.
  return {
      {"plain", "a,b\n1,2\n", {"a", "b"}, {{"1", "2"}}},
      {"crlf", "a,b\r\n1,2\r\n3,4", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"cr_only", "a,b\r1,2\r3,4\r", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"no_final_newline", "h\nx", {"h"}, {{"x"}}},
      {"doubled_quote", "h\n\"a\"\"b\",c\n", {"h"}, {{"a\"b", "c"}}},
      {"quote_inside_unquoted", "h\nab\"c\"d,e\n", {"h"}, {{"ab\"c\"d", "e"}}},
      {"text_after_closing_quote", "h\n\"a\"b\"c,d\n", {"h"}, {{"ab\"c", "d"}}},
      {"line_ends_inside_quotes", "h\n\"a\r\nb\rc\nd\",e\n", {"h"}, {{"a\r\nb\rc\nd", "e"}}},
      {"comma_inside_quotes", "h\n\"a,b\",c\n", {"h"}, {{"a,b", "c"}}},
      {"open_quote_at_end", "h\n1,\"abc\nd", {"h"}, {{"1", "abc\nd"}}},
      {"open_quote_right_after_comma", "h\n1,\"", {"h"}, {{"1", ""}}},
      {"quote_then_end", "h\n\"x\"", {"h"}, {{"x"}}},
      {"blank_lines_skipped", "\n\r\n\rh\n\n1\r\n\r\n2\n\n", {"h"}, {{"1"}, {"2"}}},
      {"only_two_quotes", "h\n\"\"\n", {"h"}, {{""}}},
      {"only_blanks", "h\n   \n", {"h"}, {{"   "}}},
      {"empty_fields", "a,,b\n,\n,,\n", {"a", "", "b"}, {{"", ""}, {"", "", ""}}},
      {"trailing_comma_at_end", "h\n1,", {"h"}, {{"1", ""}}},
      {"flexible_counts", "a,b\n1\n1,2,3\n", {"a", "b"}, {{"1"}, {"1", "2", "3"}}},
      {"no_escape_no_comment", "h\n#x,\\\"y\n", {"h"}, {{"#x", "\\\"y"}}},
      {"fields_not_trimmed", "h\n a , b \n", {"h"}, {{" a ", " b "}}},
      {"empty_text", "", {}, {}},
      {"only_line_ends", "\r\n\n\r", {}, {}},
      {"mark_skipped", "\xEF\xBB\xBFh\n1\n", {"h"}, {{"1"}}},
      {"second_mark_kept", "\xEF\xBB\xBF\xEF\xBB\xBFh\n1\n", {"\xEF\xBB\xBFh"}, {{"1"}}},
      {"mark_then_line_end", "\xEF\xBB\xBF\n", {}, {}},
      {"mark_not_at_start", "h\n\xEF\xBB\xBF\n", {"h"}, {{"\xEF\xBB\xBF"}}},
      {"long_fields", "h\n" + std::string(100, 'x') + "," + std::string(37, 'y') + "\n", {"h"},
       {{std::string(100, 'x'), std::string(37, 'y')}}},
  };
}

// A step of 1 splits every CR LF pair and every doubled quote across two pieces, so any state the
// reader must carry between pieces gets exercised.
TEST(CsvReaderTokens, EveryRuleInOnePieceAndInSmallPieces) {
  for (const TokenCase& c : token_cases()) {
    for (std::size_t step : {0, 1, 2, 3, 7}) {
      SCOPED_TRACE(testing::Message() << c.name << " step " << step);
      const ReadAll got = read_all(c.text, step);
      ASSERT_FALSE(got.header_failed);
      EXPECT_EQ(got.header, c.header);
      EXPECT_EQ(got.records, c.records);
    }
  }
}

TEST(CsvReaderPositions, FirstByteLineAndIndexOfEveryRecord) {
  struct Case {
    const char* name;
    std::string text;
    CsvPosition header;
    std::vector<CsvPosition> records;  // {byte, line, record}
  };
  const std::vector<Case> cases = {
      {"lf", "h,x\n1,2\n3,4\n", pos(0, 1, 0), {pos(4, 2, 1), pos(8, 3, 2)}},
      {"crlf", "h,x\r\n1,2\r\n", pos(0, 1, 0), {pos(5, 2, 1)}},
      {"cr_only", "h\r1\r2", pos(0, 1, 0), {pos(2, 2, 1), pos(4, 3, 2)}},
      {"blank_lines", "\n\nh\n\r\n\n1\n", pos(2, 3, 0), {pos(7, 6, 1)}},
      {"quoted_multi_line", "h\n\"a\nb\r\nc\"\nz\n", pos(0, 1, 0), {pos(2, 2, 1), pos(11, 5, 2)}},
      {"cr_lf_inside_quotes_counts_once", "h\n\"\r\n\"\nz", pos(0, 1, 0), {pos(2, 2, 1), pos(7, 4, 2)}},
      {"mark_counts_three_bytes", "\xEF\xBB\xBFh\n1\n", pos(3, 1, 0), {pos(5, 2, 1)}},
  };
  for (const Case& c : cases) {
    // Step 4 cuts the texts at varied places, including between the CR and LF of a CR LF pair.
    for (std::size_t step : {0, 1, 4}) {
      SCOPED_TRACE(testing::Message() << c.name << " step " << step);
      const ReadAll got = read_all(c.text, step);
      ASSERT_TRUE(got.header_position.has_value());
      EXPECT_EQ(*got.header_position, c.header);
      EXPECT_EQ(got.positions, c.records);
    }
  }
}

// Line ends alone hold no record, so the header comes back without fields and without a position.
TEST(CsvReaderHeader, NoRecordGivesHeaderWithoutFields) {
  const ReadAll got = read_all("\n\r\n");
  EXPECT_TRUE(got.header.empty());
  EXPECT_FALSE(got.header_position.has_value());
}

// Strips only ASCII spaces, from both ends. It is passed as the reader's header trim hook.
std::string_view trim_spaces(std::string_view s) noexcept {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The hook runs on a field's content after its quotes are removed, so " a " in quotes becomes "a".
// Data records keep their spaces, and the header's position is not shifted by the trimming.
TEST(CsvReaderHeader, TrimOptionAppliesToHeaderOnly) {
  const ReadAll got = read_all("\" a \", b\n\" 1 \", 2 \n", 0, CsvReaderOptions{&trim_spaces});
  EXPECT_EQ(got.header, (Fields{"a", "b"}));
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(got.records[0], (Fields{" 1 ", " 2 "}));
  EXPECT_EQ(*got.header_position, pos(0, 1, 0));
}

// In the field "b\xFFx" the bad byte is at index 1 of field 1, counting from zero. The position
// names record 0 at byte 0, the start of the header line.
TEST(CsvReaderHeader, InvalidUtf8InHeaderFails) {
  PieceSource source("ok,b\xFFx\nz\n", 0);
  CsvReader reader(source);
  CsvTextRecord header;
  // A field is pushed first so the test can see that a failing read_header empties the header it
  // was given.
  header.push_field("stale");
  ASSERT_EQ(reader.read_header(header), CsvReadStatus::Failed);
  EXPECT_TRUE(header.empty());
  ASSERT_TRUE(reader.error().has_value());
  EXPECT_EQ(fmt_csv_tokenizer_error(*reader.error()),
            "CSV parse error: record 0 (line 1, field: 1, byte: 0): "
            "invalid utf-8: invalid UTF-8 in field 1 near byte index 1");
  // The data records still follow.
  CsvByteRecord rec;
  // The failed header line was still consumed, so the first data record follows it.
  ASSERT_EQ(reader.read_record(rec), CsvReadStatus::Record);
  EXPECT_EQ(rec.field(0), "z");
}

// A cut-short mark of two bytes or one byte is not skipped. It becomes the start of the first
// header field and fails UTF-8 at field 0, byte 0. The longer text still gives its one record; the
// one-byte text has none.
TEST(CsvReaderHeader, PartialMarkIsOrdinaryData) {
  for (std::string_view text : {std::string_view("\xEF\xBBh,x\n1\n"), std::string_view("\xEF")}) {
    for (std::size_t step : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << text.size() << " step " << step);
      const ReadAll got = read_all(text, step);
      ASSERT_TRUE(got.header_failed);
      EXPECT_EQ(got.records.size(), text.size() > 1 ? 1u : 0u);
      PieceSource source(text, step);
      CsvReader reader(source);
      CsvTextRecord header;
      ASSERT_EQ(reader.read_header(header), CsvReadStatus::Failed);
      EXPECT_EQ(*reader.error(), CsvTokenizerError::invalid_utf8(pos(0, 1, 0), 0, 0));
    }
  }
}

// Called without read_header, read_record passes over the header line itself, so the first record
// returned is index 1.
TEST(CsvReaderRecords, ReadRecordWithoutHeaderCallSkipsTheHeader) {
  PieceSource source("h\n1\n", 0);
  CsvReader reader(source);
  CsvByteRecord rec;
  ASSERT_EQ(reader.read_record(rec), CsvReadStatus::Record);
  EXPECT_EQ(rec.field(0), "1");
  EXPECT_EQ(rec.position()->record, 1u);
}

// In field 1 "a\xC3\xA9\xFF" the bytes sit at indexes 0 to 3, so the byte that breaks UTF-8 is
// index 3. The error's position is byte 2, where the record "ok,..." starts after "h\n". On
// failure the text record is left empty.
TEST(CsvUtf8, ByteRecordToTextRecord) {
  PieceSource source("h\nok,\"a\xC3\xA9\xFF\"\r\nfine,\xC3\xA9\n", 0);
  CsvReader reader(source);
  CsvByteRecord rec;
  CsvTextRecord text;
  ASSERT_EQ(reader.read_record(rec), CsvReadStatus::Record);
  auto err = to_text_record(rec.view(), text);
  ASSERT_TRUE(err.has_value());
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(err->kind, CsvTokenizerErrorKind::InvalidUtf8);
  EXPECT_EQ(err->field_index, 1u);
  EXPECT_EQ(err->invalid_byte, 3u);
  EXPECT_EQ(fmt_csv_tokenizer_error(*err),
            "CSV parse error: record 1 (line 2, field: 1, byte: 2): "
            "invalid utf-8: invalid UTF-8 in field 1 near byte index 3");
  // Without a position, the message drops the record, line and byte part and names only the field.
  err->position.reset();
  EXPECT_EQ(fmt_csv_tokenizer_error(*err),
            "CSV parse error: field 1: invalid utf-8: invalid UTF-8 in field 1 near byte index 3");

  ASSERT_EQ(reader.read_record(rec), CsvReadStatus::Record);
  ASSERT_FALSE(to_text_record(rec.view(), text).has_value());
  EXPECT_EQ(fields_of(text), (Fields{"fine", "\xC3\xA9"}));
  EXPECT_EQ(text.position(), pos(13, 3, 2));
}

// clear drops both the fields and the position, so a reused record never shows values left over
// from an earlier read.
TEST(CsvRecordStorage, ScratchRecordEmptiesAndRefills) {
  CsvTextRecord r;
  r.push_field("abc");
  r.push_field("");
  r.set_position(pos(1, 2, 3));
  r.clear();
  EXPECT_TRUE(r.empty());
  EXPECT_FALSE(r.position().has_value());
  r.push_field("x");
  r.push_field("yz");
  EXPECT_EQ(fields_of(r), (Fields{"x", "yz"}));
}

TEST(CsvReaderHostile, LongAndOddInputsDoNotBreak) {
  // Many fields, a huge quoted field and stray control bytes.
  // Appended piece by piece: GCC 12 warns falsely (array-bounds) on
  // "literal" + std::string at -O3.
  std::string text = "h\n";
  text.append(10000, ',');
  text += "\n\"";
  text.append(100000, '\n');
  // The length is given because the literal holds a NUL; without it the append would stop at that
  // byte.
  text.append("\"\n\0\x01\"\"\",x\n", 10);
  text.push_back('\0');
  const ReadAll got = read_all(text);
  ASSERT_EQ(got.records.size(), 4u);
  EXPECT_EQ(got.records[2], (Fields{std::string("\0\x01\"\"\"", 5), "x"}));
  EXPECT_EQ(got.records[0].size(), 10001u);
  EXPECT_EQ(got.records[1][0].size(), 100000u);
  EXPECT_EQ(got.positions[2].line, 100004u);
  EXPECT_EQ(got.records[3], (Fields{std::string(1, '\0')}));
}

// Every record end the scan finds when the text comes one byte at a time.
std::vector<std::size_t> record_ends_byte_by_byte(std::string_view text) {
  // Each call gives scan the whole prefix so far and the offset of its one new byte, and every end
  // that scan reports is collected.
  CsvRowBoundaries bounds;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::optional<std::size_t> cut = bounds.scan(text.substr(0, i + 1), i)) out.push_back(*cut);
  }
  return out;
}

// A lone CR is reported only once the next byte shows it is not the start of CR LF. A CR as the
// last byte is never reported: "a\rb\r" gives only 2, and "\n\r\n\r" gives 1 and 3. Line ends
// inside quotes, including after a doubled quote, are not record ends.
TEST(CsvRowBoundaries, RecordEndsFollowTheQuoteStateAndLineEnds) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::size_t> ends;
  };
  const std::vector<Case> cases = {
      {"lf", "a,b\n1,2\n", {4, 8}},
      {"crlf_is_one_line_end", "a\r\nb\r\n", {3, 6}},
      {"lone_cr_needs_the_next_byte", "a\rb\r", {2}},
      {"lf_inside_quotes", "\"x\ny\"\nz", {6}},
      {"quote_inside_unquoted_is_a_byte", "ab\"c\nd\n", {5, 7}},
      {"doubled_quote_keeps_the_field_open", "\"a\"\"\nb\"\n", {8}},
      {"text_after_closing_quote", "\"a\"b\"\nc\n", {6, 8}},
      {"blank_lines", "\n\r\n\r", {1, 3}},
      {"quoted_field_after_comma", "x,\"\n\",y\n", {8}},
      {"cr_before_a_quoted_field", "x\r\"q\r\"\n", {2, 7}},
      {"open_quote_to_the_end", "h\n\"a\nb\nc", {2}},
      {"no_line_end", "abc", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(record_ends_byte_by_byte(c.text), c.ends);
  }
}

// The records of `text` after its header, read in one pass, and read in two:
// up to a record end the scan found, then by a reader resumed there.
TEST(CsvRowBoundaries, AReaderResumedAtAnyRecordEndReadsOnAsOnePass) {
  // The token cases are joined by two texts that mix lone CRs, CR LF pairs and line ends inside
  // quoted fields across records.
  std::vector<std::string> texts;
  for (const TokenCase& c : token_cases()) texts.push_back(c.text);
  for (const char* extra : {"h\nx\r\"q\r\"\ny\rz\r\n\"a\"\"\nb\"\n", "h\r\n1,2\r\n\r\n3\r4,\"\r\n\"\r5"}) {
    texts.emplace_back(extra);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const ReadAll whole = read_all(text);
    const std::vector<std::size_t> ends = record_ends_byte_by_byte(text);

    // Fed in one range or in ranges of 2 to 5 bytes, the scan reports only
    // record ends, and the last one it reports is the last there is.
    for (std::size_t step : {std::size_t{0}, std::size_t{2}, std::size_t{3}, std::size_t{5}}) {
      // Each step gets a fresh scanner. The scanner sees the prefix up to `to`, but only bytes
      // from `from` are new to it.
      CsvRowBoundaries bounds;
      std::optional<std::size_t> last;
      for (std::size_t from = 0; from < text.size();) {
        const std::size_t to = step == 0 ? text.size() : std::min(text.size(), from + step);
        if (std::optional<std::size_t> cut = bounds.scan(std::string_view(text).substr(0, to), from)) {
          // Every end the ranged scan reports must be one of the ends the byte-by-byte scan found.
          EXPECT_NE(std::find(ends.begin(), ends.end(), *cut), ends.end()) << *cut;
          last = cut;
        }
        from = to;
      }
      // The last end reported must be the last one there is; nothing is expected when the text has
      // no record end at all.
      EXPECT_EQ(last, ends.empty() ? std::nullopt : std::optional<std::size_t>(ends.back()));
    }

    // The header is read on its own to learn the byte where it ends. That byte decides which cuts
    // still fall among the data records.
    PieceSource header_source(text, 0);
    CsvReader header_reader(header_source);
    CsvByteRecord header;
    header_reader.read_header_bytes(header);
    const std::uint64_t header_end = header_reader.resume_point().byte;
    for (std::size_t cut : ends) {
      if (cut < header_end) continue;  // the header is read in one pass only
      SCOPED_TRACE(cut);
      // The first reader sees only the text up to the cut, so its resume point must land exactly
      // on the cut.
      PieceSource first_source(std::string_view(text).substr(0, cut), 0);
      CsvReader first(first_source);
      CsvByteRecord rec;
      std::vector<Fields> records;
      std::vector<CsvPosition> positions;
      while (first.read_record(rec) == CsvReadStatus::Record) {
        records.push_back(fields_of(rec));
        positions.push_back(*rec.position());
      }
      const CsvResumePoint at = first.resume_point();
      EXPECT_EQ(at.byte, cut);
      PieceSource rest_source(std::string_view(text).substr(cut), 1);
      // The second reader starts from the first one's line and record counts at the cut and gets
      // the rest one byte at a time. Both readers' records and positions together must match the
      // one-pass read.
      CsvReader rest(rest_source, CsvResumePoint{cut, at.line, at.record, false});
      while (rest.read_record(rec) == CsvReadStatus::Record) {
        records.push_back(fields_of(rec));
        positions.push_back(*rec.position());
      }
      // bytes_consumed counts from the resume byte rather than from zero, so after the rest it
      // equals the whole text's size.
      EXPECT_EQ(rest.bytes_consumed(), text.size());
      EXPECT_EQ(records, whole.records);
      EXPECT_EQ(positions, whole.positions);
    }
  }
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// The failure text FailingSource reports. The tests expect it back unchanged as the error message.
constexpr std::string_view kIoText = "Input/output error (os error 5)";

// Hands over its text, then reports a failure once.
class FailingSource final : public CsvByteSource {
 public:
  // Keeps only a view, so the text must outlive the source.
  explicit FailingSource(std::string_view text) : text_(text) {}
  // Hands over all the text on the first call, then empty pieces.
  std::string_view next_piece() override {
    const std::string_view piece = text_;
    text_ = {};
    return piece;
  }
  // Reports the failure once; every later call gives nothing.
  std::optional<std::string> take_failure() override {
    if (reported_) return std::nullopt;
    reported_ = true;
    return std::string(kIoText);
  }

 private:
  std::string_view text_;
  bool reported_ = false;
};

// The source gives "h\n1\n2,\"open" and then fails. The record started by "2," is unfinished when
// the failure is seen, so the read gives Failed with an empty record rather than a partial one.
// The reader then gives End on every further call.
TEST(CsvReaderFailingSource, FailureIsReportedOnceThenTheInputEnds) {
  FailingSource source("h\n1\n2,\"open");
  CsvReader reader(source);
  CsvTextRecord header;
  ASSERT_EQ(reader.read_header(header), CsvReadStatus::Record);
  CsvByteRecord rec;
  ASSERT_EQ(reader.read_record(rec), CsvReadStatus::Record);
  EXPECT_EQ(rec.field(0), "1");
  // The record begun before the failure is dropped.
  ASSERT_EQ(reader.read_record(rec), CsvReadStatus::Failed);
  EXPECT_TRUE(rec.empty());
  // It is the I/O error with the source's own text and no position.
  ASSERT_TRUE(reader.error().has_value());
  EXPECT_EQ(*reader.error(), CsvTokenizerError::io(std::string(kIoText)));
  EXPECT_EQ(fmt_csv_tokenizer_error(*reader.error()), kIoText);
  EXPECT_EQ(reader.read_record(rec), CsvReadStatus::End);
  EXPECT_EQ(reader.read_record(rec), CsvReadStatus::End);
}

// With no text at all, the failure arrives during the header read. take_error hands the I/O error
// out, and the records that follow read as End.
TEST(CsvReaderFailingSource, HeaderFailsWhenSourceFailsFirst) {
  FailingSource source("");
  CsvReader reader(source);
  CsvTextRecord header;
  EXPECT_EQ(reader.read_header(header), CsvReadStatus::Failed);
  const std::optional<CsvTokenizerError> error = reader.take_error();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, CsvTokenizerErrorKind::Io);
  EXPECT_EQ(fmt_csv_tokenizer_error(*error), kIoText);
  CsvByteRecord rec;
  EXPECT_EQ(reader.read_record(rec), CsvReadStatus::End);
}

}  // namespace
}  // namespace orvel
