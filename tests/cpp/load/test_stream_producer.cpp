// The streaming producer over small archives built in the test, with a seam
// that reshapes the entry's bytes: short reads, a failure after N bytes, and
// more bytes than the entry declares; and small block sizes, so that blocks
// and their parts close inside quoted fields, line ends and odd rows.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <variant>
#include <vector>

#include "input/csv_reader.hpp"
#include "load/stream_loader.hpp"
#include "load/stream_producer.hpp"
#include "../input/test_input_support.hpp"
#include "test_load_support.hpp"

namespace orvel {
namespace {

using testing_support::TempDir;
using testing_support::write_zip;
using testing_support::zip_input;

// Hands the inner bytes over in reads of at most `step` bytes.
class ShortReads final : public ByteReader {
 public:
  ShortReads(std::unique_ptr<ByteReader> inner, std::size_t step)
      : inner_(std::move(inner)), step_(step) {}
  IoResult<std::size_t> read(char* buf, std::size_t len) override {
    return inner_->read(buf, std::min(len, step_));
  }

 private:
  std::unique_ptr<ByteReader> inner_;
  std::size_t step_;
};

// Fails with "boom" once `good` bytes have been delivered, and counts calls
// made after the failure.
class FailAfter final : public ByteReader {
 public:
  FailAfter(std::unique_ptr<ByteReader> inner, std::size_t good, int* calls_after_failure)
      : inner_(std::move(inner)), left_(good), calls_after_(calls_after_failure) {}
  IoResult<std::size_t> read(char* buf, std::size_t len) override {
    if (failed_) {
      ++*calls_after_;
      return err(IoError::other("boom"));
    }
    if (left_ == 0) {
      failed_ = true;
      return err(IoError::other("boom"));
    }
    IoResult<std::size_t> r = inner_->read(buf, std::min(len, left_));
    if (r) left_ -= *r;
    return r;
  }

 private:
  std::unique_ptr<ByteReader> inner_;
  std::size_t left_;
  bool failed_ = false;
  int* calls_after_;
};

// The inner bytes, then `extra` more rows that the entry never declared.
class ExtraBytes final : public ByteReader {
 public:
  ExtraBytes(std::unique_ptr<ByteReader> inner, std::string extra)
      : inner_(std::move(inner)), extra_(std::move(extra)) {}
  IoResult<std::size_t> read(char* buf, std::size_t len) override {
    if (!inner_done_) {
      IoResult<std::size_t> r = inner_->read(buf, len);
      if (!r || *r > 0) return r;
      inner_done_ = true;
    }
    const std::size_t n = std::min(len, extra_.size() - at_);
    std::copy_n(extra_.data() + at_, n, buf);
    at_ += n;
    return n;
  }

 private:
  std::unique_ptr<ByteReader> inner_;
  std::string extra_;
  std::size_t at_ = 0;
  bool inner_done_ = false;
};

struct ProducerRun {
  ProducerOutcome outcome;
  std::vector<StreamMessage> messages;
};

ProducerRun run_producer(const GtfsInput& input, const std::string& name,
                         EntrySourceWrapper wrap = {}, StreamBlockSizes sizes = {}) {
  auto [tx, rx] = make_stream_channel();
  ThreadScope scope;
  ProducerJoinHandle producer =
      spawn_streaming_producer(scope, std::move(tx), input, name, wrap, sizes);
  std::vector<StreamMessage> messages;
  while (std::optional<StreamMessage> m = rx.receive()) messages.push_back(std::move(*m));
  rx.release();
  return ProducerRun{producer.join(), std::move(messages)};
}

// Blocks of 256 KiB in parts of 4 KiB: a member of a few hundred thousand
// short rows takes several.
constexpr StreamBlockSizes kQuarterMiBBlocks{4096, std::size_t{1} << 18};

std::string rows_text(std::size_t n, std::uint64_t first = 0) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += fmt::format("S{}\n", first + i);
  return s;
}

std::string error_text(const ProducerOutcome& o) {
  const auto* e = std::get_if<GtfsInputError>(&o);
  return e ? fmt_gtfs_input_error(*e) : std::string("<no error>");
}

// The data rows of the messages as the load reads them: every block's parts
// tokenized and numbered on from the header.
struct SentRows {
  std::vector<std::vector<std::string>> fields;
  std::vector<std::uint64_t> row_numbers;
  std::vector<CsvPosition> positions;
  std::string shape;  // kinds and sizes, e.g. "H1 B3/2": a header of 1 field, 3 rows in 2 parts
};

SentRows sent_rows(const std::vector<StreamMessage>& messages) {
  SentRows out;
  CsvResumePoint next;
  for (const StreamMessage& m : messages) {
    if (!out.shape.empty()) out.shape += ' ';
    if (const auto* h = std::get_if<StreamHeader>(&m)) {
      out.shape += fmt::format("H{}", h->record.size());
      next = h->rows_start;
    }
    if (std::holds_alternative<StreamRowError>(m)) out.shape += "E";
    const auto* b = std::get_if<StreamBlock>(&m);
    if (b == nullptr) continue;
    EXPECT_EQ(b->part_ends.empty() ? 0 : b->part_ends.back(), b->text.size());
    std::size_t rows = 0;
    for (const RawRowList& part : read_stream_block(*b, next)) {
      for (std::size_t i = 0; i < part.size(); ++i) {
        const RawRow row = part[i];
        std::vector<std::string> f;
        for (std::size_t j = 0; j < row.record.size(); ++j) f.emplace_back(row.record.field(j));
        out.fields.push_back(std::move(f));
        out.row_numbers.push_back(row.csv_row);
        out.positions.push_back(row.record.position.value_or(CsvPosition{}));
      }
      rows += part.size();
    }
    out.shape += fmt::format("B{}/{}", rows, b->part_ends.size());
  }
  return out;
}

std::string shape(const std::vector<StreamMessage>& messages) { return sent_rows(messages).shape; }

std::vector<std::uint64_t> row_numbers(const std::vector<StreamMessage>& messages) {
  return sent_rows(messages).row_numbers;
}

// The member's data rows read in one pass by the tokenizer.
SentRows rows_in_one_pass(std::string_view text) {
  CsvMemorySource source(text);
  CsvReader reader(source);
  CsvByteRecord record;
  SentRows out;
  while (reader.read_record(record) == CsvReadStatus::Record) {
    std::vector<std::string> f;
    for (std::size_t j = 0; j < record.size(); ++j) f.emplace_back(record.field(j));
    out.fields.push_back(std::move(f));
    out.row_numbers.push_back(record.position()->record + 1);
    out.positions.push_back(*record.position());
  }
  return out;
}

TEST(StreamProducer, AbsentMemberSendsNothing) {
  TempDir dir;
  write_zip(dir.path() / "f.zip", {{"feed/stops.txt", "stop_id\nA\n"}, {"agency.txt", "x\n"}});
  ProducerRun run = run_producer(zip_input(dir.path() / "f.zip"), "stops.txt");
  EXPECT_TRUE(std::holds_alternative<ProducerAbsent>(run.outcome));
  EXPECT_TRUE(run.messages.empty());
}

TEST(StreamProducer, CaseVariantTopLevelNameIsFoundBesideAnUnreadableEntry) {
  TempDir dir;
  testing::write_file(dir.path() / "f.zip",
                      testing::build_zip({{.name = "x.bin", .data = "zzz", .method = 14},
                                          {.name = "Stops.TXT", .data = "stop_id\nA\n"}}));
  ProducerRun run = run_producer(zip_input(dir.path() / "f.zip"), "stops.txt");
  EXPECT_TRUE(std::holds_alternative<ProducerFound>(run.outcome));
  EXPECT_EQ(shape(run.messages), "H1 B1/1");
}

TEST(StreamProducer, OpenFailuresReturnTheirErrorAndSendNothing) {
  TempDir dir;
  testing::write_file(dir.path() / "garbage.zip", "this is not an archive at all");
  testing::write_file(dir.path() / "odd.zip",
                      testing::build_zip({{.name = "stops.txt", .data = "stop_id\nA\n", .method = 14}}));
  testing::write_file(dir.path() / "locked.zip",
                      testing::build_zip({{.name = "stops.txt", .data = "stop_id\nA\n", .encrypted = true}}));
  struct Case {
    std::string archive;
    GtfsInputError::Kind kind;
    std::string prefix;
  };
  const std::string missing = (dir.path() / "missing.zip").string();
  const std::string garbage = (dir.path() / "garbage.zip").string();
  const std::vector<Case> cases = {
      {missing, GtfsInputError::Kind::Io, "io error for " + missing + ": "},
      {garbage, GtfsInputError::Kind::ZipArchive, "zip archive error for " + garbage + ": "},
      {(dir.path() / "odd.zip").string(), GtfsInputError::Kind::Zip, "zip error for stops.txt: "},
      {(dir.path() / "locked.zip").string(), GtfsInputError::Kind::Zip,
       "zip error for stops.txt: unsupported Zip archive: encrypted file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    ProducerRun run = run_producer(zip_input(c.archive), "stops.txt");
    const auto* e = std::get_if<GtfsInputError>(&run.outcome);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind(), c.kind);
    EXPECT_EQ(error_text(run.outcome).rfind(c.prefix, 0), 0u) << error_text(run.outcome);
    EXPECT_TRUE(run.messages.empty());
  }
}

TEST(StreamProducer, DeclaredSizeChecksPassAtTheLimitAndFailOneByteBelow) {
  TempDir dir;
  const std::string content = "stop_id\nA\nB\n";  // 12 bytes
  const std::uint64_t size = content.size();
  write_zip(dir.path() / "f.zip", {{"stops.txt", content}});
  const std::string path = (dir.path() / "f.zip").string();
  // The declared size is checked against the total limit; the budget left
  // (here always what the limit allows) is only met by the reads.
  struct Case {
    std::uint64_t member_limit;
    std::uint64_t total_limit;
    std::string error;  // empty: found
  };
  const std::vector<Case> cases = {
      {size, 1000, ""},
      {size - 1, 1000,
       fmt::format("io error while reading stops.txt from {}: 'stops.txt' is 12 bytes, exceeding "
                   "the 11-byte per-file limit",
                   path)},
      {1000, size, ""},
      {1000, size - 1,
       fmt::format("io error while reading stops.txt from {}: archive exceeds the 11-byte total "
                   "decompression limit while reading 'stops.txt'",
                   path)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("member {} total {}", c.member_limit, c.total_limit));
    GtfsInput input = zip_input(path, InputLimits{c.member_limit, c.total_limit});
    ProducerRun run = run_producer(input, "stops.txt");
    if (c.error.empty()) {
      EXPECT_TRUE(std::holds_alternative<ProducerFound>(run.outcome)) << error_text(run.outcome);
      EXPECT_EQ(shape(run.messages), "H1 B2/1");
      EXPECT_EQ(input.budget->load(), c.total_limit - size);
    } else {
      EXPECT_EQ(error_text(run.outcome), c.error);
      EXPECT_TRUE(run.messages.empty());
      // Nothing was read: the check reserves nothing and no draw was made.
      EXPECT_EQ(input.budget->load(), c.total_limit);
      EXPECT_EQ(input.ledger->failed_draws.load(), 0u);
    }
  }
}

TEST(StreamProducer, ByteOrderMarksAreRemovedWhateverTheReadSize) {
  TempDir dir;
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string content;
    std::size_t step;
  };
  const std::vector<Case> cases = {
      {mark + "stop_id,stop_name\nA,x\n", 1},
      {mark + "stop_id,stop_name\nA,x\n", 2},
      {mark + "stop_id,stop_name\nA,x\n", 1 << 20},
      {mark + mark + "stop_id,stop_name\nA,x\n", 1},
      {mark + mark + "stop_id,stop_name\nA,x\n", 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} marks, step {}", c.content.starts_with(mark + mark) ? 2 : 1, c.step));
    write_zip(dir.path() / "f.zip", {{"stops.txt", c.content}});
    const std::size_t step = c.step;
    ProducerRun run = run_producer(zip_input(dir.path() / "f.zip"), "stops.txt",
                                   [step](std::unique_ptr<ByteReader> inner) {
                                     return std::make_unique<ShortReads>(std::move(inner), step);
                                   });
    ASSERT_TRUE(std::holds_alternative<ProducerFound>(run.outcome)) << error_text(run.outcome);
    const SentRows rows = sent_rows(run.messages);
    ASSERT_EQ(rows.shape, "H2 B1/1");
    const auto& header = std::get<StreamHeader>(run.messages[0]).record;
    EXPECT_EQ(header.field(0), "stop_id");
    EXPECT_EQ(rows.fields[0][0], "A");
  }
}

// A member of no byte, or of a byte-order mark alone, is empty whatever the
// size of the reads; a mark followed by anything is not. The read that tells
// fails as the header read would.
TEST(StreamProducer, AMemberOfNoByteOrAMarkAloneIsEmpty) {
  TempDir dir;
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string content;
    std::size_t step;
    std::size_t good_bytes;  // then "boom"; SIZE_MAX: no failure
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"", 1 << 20, SIZE_MAX, "empty"},
      {mark, 1, SIZE_MAX, "empty"},
      {mark, 1 << 20, SIZE_MAX, "empty"},
      {mark + "\n", 1, SIZE_MAX, "H0"},
      {mark + "stop_id\nA\n", 3, SIZE_MAX, "H1 B1/1"},
      {" ", 1 << 20, SIZE_MAX, "H1"},
      {mark + "stop_id\nA\n", 1 << 20, 3, "csv parse error: csv error in stops.txt: boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} bytes, step {}, good {}", c.content.size(), c.step, c.good_bytes));
    write_zip(dir.path() / "f.zip", {{"stops.txt", c.content}});
    int calls_after_failure = 0;
    const Case* k = &c;
    const auto wrap = [k, &calls_after_failure](std::unique_ptr<ByteReader> inner) {
      std::unique_ptr<ByteReader> shortened =
          std::make_unique<ShortReads>(std::move(inner), k->step);
      if (k->good_bytes == SIZE_MAX) return shortened;
      return std::unique_ptr<ByteReader>(
          std::make_unique<FailAfter>(std::move(shortened), k->good_bytes, &calls_after_failure));
    };
    ProducerRun run = run_producer(zip_input(dir.path() / "f.zip"), "stops.txt", wrap);
    if (std::holds_alternative<ProducerEmpty>(run.outcome)) {
      EXPECT_EQ(c.outcome, "empty");
      EXPECT_TRUE(run.messages.empty());
    } else if (std::holds_alternative<ProducerFound>(run.outcome)) {
      EXPECT_EQ(shape(run.messages), c.outcome);
    } else {
      EXPECT_EQ(error_text(run.outcome), c.outcome);
      EXPECT_TRUE(run.messages.empty());
    }
  }
}

TEST(StreamProducer, RowNumbersFollowTheRecordIndexAndSkipBlankLines) {
  TempDir dir;
  write_zip(dir.path() / "f.zip",
            {{"stops.txt", "stop_id,stop_desc\r\n\r\nA,1\n\"B\",\"two\nlines\"\r\n\nC\rD,4,extra\n"}});
  ProducerRun run = run_producer(zip_input(dir.path() / "f.zip"), "stops.txt");
  ASSERT_TRUE(std::holds_alternative<ProducerFound>(run.outcome));
  const SentRows rows = sent_rows(run.messages);
  ASSERT_EQ(rows.shape, "H2 B4/1");
  EXPECT_EQ(rows.row_numbers, (std::vector<std::uint64_t>{2, 3, 4, 5}));
  EXPECT_EQ(rows.fields[1][1], "two\nlines");
  EXPECT_EQ(rows.fields[2].size(), 1u);  // short and long rows go out as they are
  EXPECT_EQ(rows.fields[3].size(), 3u);
  EXPECT_EQ(rows.positions[0].line, 3u);
  EXPECT_EQ(rows.positions[0].byte, 21u);
  EXPECT_EQ(rows.positions[2].line, 7u);
}

TEST(StreamProducer, BlocksCloseAtRecordEndsOnceTheirPartsReachTheBlockSize) {
  TempDir dir;
  struct Case {
    std::string content;
    StreamBlockSizes sizes;
    std::string shape;
  };
  // rows_text(n, 10): rows of 4 bytes ("S10\n" on).
  const std::vector<Case> cases = {
      {"stop_id\n", {}, "H1"},
      {"stop_id", {}, "H1"},
      {"stop_id\n" + rows_text(20, 10), {}, "H1 B20/1"},
      // Parts close at the last row end before every 16 bytes: 4 rows each;
      // a block goes once its closed parts hold 32 bytes.
      {"stop_id\n" + rows_text(20, 10), {16, 32}, "H1 B8/2 B8/2 B4/1"},
      {"stop_id\n" + rows_text(16, 10), {16, 32}, "H1 B8/2 B8/2"},
      // Parts of 6 bytes take one row each (the next row end lies past them).
      {"stop_id\n" + rows_text(5, 10), {6, 12}, "H1 B3/3 B2/2"},
      // A row longer than the part and the block goes whole into one part.
      {"stop_id\n" + std::string(50, 'x') + "\n" + rows_text(4, 10), {16, 32}, "H1 B4/1 B1/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    write_zip(dir.path() / "f.zip", {{"stops.txt", c.content}});
    ProducerRun run = run_producer(zip_input(dir.path() / "f.zip"), "stops.txt", {}, c.sizes);
    ASSERT_TRUE(std::holds_alternative<ProducerFound>(run.outcome)) << error_text(run.outcome);
    EXPECT_EQ(shape(run.messages), c.shape);
    const std::vector<std::uint64_t> rows = row_numbers(run.messages);
    for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], i + 2);
  }
}

// Blocks and parts as small as a few bytes close inside quoted fields, CR LF
// pairs, blank lines and rows longer than a part; the rows read from them are
// the rows of one pass over the member, fields and positions alike.
TEST(StreamProducer, SmallBlocksGiveTheRowsOfOnePass) {
  TempDir dir;
  const std::string content =
      "\xEF\xBB\xBFstop_id,stop_desc\r\n"
      "A,\"quoted, with \"\"doubled\"\" quotes\"\r\n"
      "\n\r\n"
      "B,\"line\r\nends\nand\rmore\"\n"
      "C,ab\"c\n"        // a quote inside an unquoted field is a byte like any
      "D,\"x\"y\"\n"      // text after a closing quote goes on unquoted
      "E\rF,lone CR\r"
      "\"G\",\"\"\r\n"
      "H," + std::string(40, 'h') + "\n"
      "I,\"open at the end\nstill open";
  write_zip(dir.path() / "f.zip", {{"stops.txt", content}});
  // Offsets count from the first byte after the mark, which the producer takes off.
  const SentRows expected = rows_in_one_pass(std::string_view(content).substr(3));
  ASSERT_EQ(expected.fields.size(), 9u);
  for (std::size_t part = 1; part <= 24; ++part) {
    for (std::size_t block : {part, 3 * part, std::size_t{1} << 20}) {
      SCOPED_TRACE(fmt::format("part {} block {}", part, block));
      ProducerRun run = run_producer(zip_input(dir.path() / "f.zip"), "stops.txt", {},
                                     StreamBlockSizes{part, block});
      ASSERT_TRUE(std::holds_alternative<ProducerFound>(run.outcome)) << error_text(run.outcome);
      const SentRows got = sent_rows(run.messages);
      EXPECT_EQ(got.fields, expected.fields);
      EXPECT_EQ(got.row_numbers, expected.row_numbers);
      ASSERT_EQ(got.positions.size(), expected.positions.size());
      for (std::size_t i = 0; i < got.positions.size(); ++i) {
        EXPECT_EQ(got.positions[i].byte, expected.positions[i].byte) << i;
        EXPECT_EQ(got.positions[i].line, expected.positions[i].line) << i;
        EXPECT_EQ(got.positions[i].record, expected.positions[i].record) << i;
      }
    }
  }
}

TEST(StreamProducer, MidReadOverrunsDropTheUnsentRowsAndReportTheLimit) {
  TempDir dir;
  const std::string content = "stop_id\n" + rows_text(65536 + 100);
  write_zip(dir.path() / "f.zip", {{"stops.txt", content}});
  const std::string path = (dir.path() / "f.zip").string();
  const std::uint64_t size = content.size();
  struct Case {
    const char* name;
    InputLimits limits;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"member", InputLimits{size, 1u << 30},
       fmt::format("io error while reading stops.txt from {}: 'stops.txt' is {} bytes, exceeding "
                   "the {}-byte per-file limit",
                   path, size + 1, size)},
      {"total", InputLimits{1u << 30, size},
       fmt::format("io error while reading stops.txt from {}: archive exceeds the {}-byte total "
                   "decompression limit while reading 'stops.txt'",
                   path, size)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtfsInput input = zip_input(path, c.limits);
    ProducerRun run = run_producer(
        input, "stops.txt",
        [](std::unique_ptr<ByteReader> inner) {
          return std::make_unique<ExtraBytes>(std::move(inner), rows_text(50, 900000));
        },
        kQuarterMiBBlocks);
    EXPECT_EQ(error_text(run.outcome), c.error);
    EXPECT_EQ(shape(run.messages), "H1 B39607/65");  // the unsent rows are dropped
  }
}

TEST(StreamProducer, ReadFailuresEndTheMemberWithTheWrappedIoError) {
  TempDir dir;
  const std::string content = "stop_id\n" + rows_text(65536 + 100);
  write_zip(dir.path() / "f.zip", {{"stops.txt", content}});
  const std::string path = (dir.path() / "f.zip").string();
  struct Case {
    std::size_t good_bytes;
    std::string shape;
    std::string error;
  };
  const std::vector<Case> cases = {
      // Before the header: Csv with the I/O error's text, nothing sent.
      {0, "", "csv parse error: csv error in stops.txt: boom"},
      {4, "", "csv parse error: csv error in stops.txt: boom"},
      // After the header: IoRead, the unsent rows dropped.
      {content.size() - 50, "H1 B39607/65",
       fmt::format("io error while reading stops.txt from {}: boom", path)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.good_bytes);
    int calls_after_failure = 0;
    const std::size_t good = c.good_bytes;
    ProducerRun run = run_producer(zip_input(path), "stops.txt",
                                   [good, &calls_after_failure](std::unique_ptr<ByteReader> inner) {
                                     return std::make_unique<FailAfter>(std::move(inner), good,
                                                                        &calls_after_failure);
                                   },
                                   kQuarterMiBBlocks);
    EXPECT_EQ(error_text(run.outcome), c.error);
    EXPECT_EQ(shape(run.messages), c.shape);
    EXPECT_EQ(calls_after_failure, 0);  // the failed reader is never asked again
  }
}

TEST(StreamProducer, AGoneConsumerEndsTheProducerWithFound) {
  TempDir dir;
  write_zip(dir.path() / "f.zip", {{"stops.txt", "stop_id\n" + rows_text(6 * 65536)}});
  const GtfsInput input = zip_input(dir.path() / "f.zip");
  {
    // Gone before the first send.
    auto [tx, rx] = make_stream_channel();
    rx.release();
    EXPECT_TRUE(std::holds_alternative<ProducerFound>(stream_member_rows(std::move(tx), input, "stops.txt")));
  }
  {
    // Gone while the producer is blocked on a full channel.
    auto [tx, rx] = make_stream_channel();
    ThreadScope scope;
    ProducerJoinHandle producer =
        spawn_streaming_producer(scope, std::move(tx), input, "stops.txt", {}, kQuarterMiBBlocks);
    ASSERT_TRUE(rx.receive());  // the header; three blocks follow and fill the queue
    rx.release();
    auto joined = std::async(std::launch::async, [&producer] { return producer.join(); });
    ASSERT_EQ(joined.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(std::holds_alternative<ProducerFound>(joined.get()));
    EXPECT_EQ(scope.unjoined(), 0u);
  }
}

TEST(StreamProducer, AThrowingProducerIsAPanicAtTheJoinAndReleasesTheChannel) {
  TempDir dir;
  write_zip(dir.path() / "f.zip", {{"stops.txt", "stop_id\nA\n"}});
  auto [tx, rx] = make_stream_channel();
  ThreadScope scope;
  ProducerJoinHandle producer = spawn_streaming_producer(
      scope, std::move(tx), zip_input(dir.path() / "f.zip"), "stops.txt",
      [](std::unique_ptr<ByteReader>) -> std::unique_ptr<ByteReader> { throw std::bad_alloc(); });
  EXPECT_FALSE(rx.receive());
  try {
    producer.join();
    FAIL() << "no panic";
  } catch (const StreamPanic& e) {
    EXPECT_STREQ(e.what(), "csv streaming producer panicked");
  }
}

TEST(StreamProducer, ARefusedThreadIsAPanicAndReleasesTheSendingEnd) {
  TempDir dir;
  write_zip(dir.path() / "f.zip", {{"stops.txt", "stop_id\nA\n"}});
  auto [tx, rx] = make_stream_channel();
  ThreadScope scope;
  scope.refuse_spawns_for_testing(true);
  try {
    spawn_streaming_producer(scope, std::move(tx), zip_input(dir.path() / "f.zip"), "stops.txt");
    FAIL() << "no panic";
  } catch (const StreamPanic& e) {
    EXPECT_STREQ(e.what(), "failed to spawn thread");
  }
  EXPECT_FALSE(rx.receive());
  EXPECT_EQ(scope.unjoined(), 0u);
}

}  // namespace
}  // namespace orvel
