// Our CSV tokenizer: comma-separated fields, double quotes, records ended by
// CR, LF or CR LF, blank lines skipped, any number of fields per record, a
// leading UTF-8 byte-order mark skipped. Every record carries the position of
// its first byte (byte offset from the start of the input, 1-based line and
// record index, the header being record 0).
//
// Reading rules, byte for byte:
//   - `,` ends a field, CR / LF / CR LF end a record;
//   - a field that starts with `"` is quoted: `""` inside it is one quote,
//     line ends inside it belong to the field, and after the closing quote the
//     field goes on unquoted (`"a"b` reads `ab`, later quotes are literal);
//   - a quote inside an unquoted field is an ordinary byte;
//   - a quote still open at the end of the input ends the field there;
//   - a line end where a record would begin yields no record and no index;
//   - there is no escape and no comment character, and data fields are
//     never trimmed (only the header may be, see `CsvReaderOptions`).
//
// Lines: a line ends at LF, at CR LF (one line end) or at a lone CR; every
// line end counts, also inside quoted fields and on skipped blank lines.
//
// The tokenizer pulls its bytes from a `CsvByteSource` and keeps its state
// between pieces, so a source may hand the input over in pieces of any size
// and the records and positions stay the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/csv_tokenizer_error.hpp"
#include "util/utf8.hpp"

namespace orvel {

// The end offset of a field within its record's bytes. Four bytes, so that a
// header of hundreds of millions of empty names costs four bytes a name; a
// record of more than 4 GiB is refused with std::length_error.
using CsvFieldEnd = std::uint32_t;

// A read-only view of one record: the fields' bytes stored back to back, the
// end offset of each field within them, and the record's position if known.
struct CsvRecordView {
  std::string_view bytes;
  std::span<const CsvFieldEnd> ends;
  std::optional<CsvPosition> position;

  std::size_t size() const noexcept { return ends.size(); }
  std::string_view field(std::size_t i) const noexcept {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return bytes.substr(begin, ends[i] - begin);
  }
};

// Storage shared by byte and text records: the field bytes back to back plus
// the end offsets. Clearing keeps the capacity, so a record that is emptied
// and refilled for every row allocates only while it grows.
class CsvRecordStorage {
 public:
  std::size_t size() const noexcept { return ends_.size(); }
  bool empty() const noexcept { return ends_.empty(); }
  std::string_view field(std::size_t i) const noexcept { return view().field(i); }
  std::string_view bytes() const noexcept { return bytes_; }
  std::span<const CsvFieldEnd> ends() const noexcept { return ends_; }
  const std::optional<CsvPosition>& position() const noexcept { return position_; }
  void set_position(std::optional<CsvPosition> p) noexcept { position_ = p; }

  CsvRecordView view() const noexcept { return {bytes_, ends_, position_}; }

  // Empties the record (fields and position), keeping its capacity.
  void clear() noexcept {
    bytes_.clear();
    ends_.clear();
    position_.reset();
  }

  // Makes this record a copy of `r`, position included.
  void assign(const CsvRecordView& r) {
    bytes_.assign(r.bytes);
    ends_.assign(r.ends.begin(), r.ends.end());
    position_ = r.position;
  }

  void push_field(std::string_view f) {
    bytes_.append(f);
    push_end();
  }

 protected:
  friend class CsvReader;
  // Ends the field at the current end of the bytes.
  void push_end() {
    if (bytes_.size() > UINT32_MAX) throw_record_too_long();
    ends_.push_back(static_cast<CsvFieldEnd>(bytes_.size()));
  }
  [[noreturn]] static void throw_record_too_long();
  std::string bytes_;
  std::vector<CsvFieldEnd> ends_;
  std::optional<CsvPosition> position_;
};

// A record as read: field bytes not yet checked as UTF-8.
class CsvByteRecord : public CsvRecordStorage {};

// A record whose every field is valid UTF-8. Also used as a scratch record
// that is emptied and refilled row after row.
class CsvTextRecord : public CsvRecordStorage {};

// Checks every field of `record` as UTF-8. On success `out` becomes a text
// copy of it (position included). On failure `out` is left empty and the
// invalid-UTF-8 read error names the first bad field, the offset of its first
// bad byte within that field and the record's position.
std::optional<CsvTokenizerError> to_text_record(const CsvRecordView& record, CsvTextRecord& out);

// Same test without a copy: the invalid-UTF-8 read error of the first field
// that is not valid UTF-8, or nothing.
std::optional<CsvTokenizerError> check_utf8_record(const CsvRecordView& record);

// Where the tokenizer's bytes come from. `next_piece` hands over the next
// piece of the input; an empty view means the input has ended. A piece stays
// valid until the next call. A source that failed says so once, through
// `take_failure`, after its last piece, with the display text of the I/O
// error that stopped it: the tokenizer then reports that error once, as its
// I/O read error carrying exactly that text and no position (dropping a
// record it had begun), and the input ends.
class CsvByteSource {
 public:
  virtual ~CsvByteSource() = default;
  virtual std::string_view next_piece() = 0;
  virtual std::optional<std::string> take_failure() { return std::nullopt; }
};

// The whole input held in memory, handed over as one piece.
class CsvMemorySource final : public CsvByteSource {
 public:
  explicit CsvMemorySource(std::string_view text) noexcept : text_(text) {}
  std::string_view next_piece() override {
    const std::string_view piece = text_;
    text_ = {};
    return piece;
  }

 private:
  std::string_view text_;
};

// Trims one field text; used on the header record only.
using CsvTrimFn = std::string_view (*)(std::string_view) noexcept;

struct CsvReaderOptions {
  // When set, every field of the header record is trimmed with it after the
  // record has been checked as UTF-8. Data records are never trimmed.
  CsvTrimFn header_trim = nullptr;
};

enum class CsvReadStatus : std::uint8_t { Record, End, Failed };

// Where the tokenizer stands between two records: the input offset and line
// of the next unread byte, the index the next record gets, and whether the
// byte before was a CR (an LF right after it ends no further line). A reader
// started at such a point reads the rest of the input exactly as the reader
// that stopped there would have.
struct CsvResumePoint {
  std::uint64_t byte = 0;
  std::uint64_t line = 1;
  std::uint64_t record = 0;
  bool after_cr = false;
};

// Finds the places in a text where a record ends, as the tokenizer reads it:
// after a line end that is not inside a quoted field (an LF; a CR only when
// the byte after it is known and is not an LF, since CR LF is one line end).
// A reader resumed at such a place, with `after_cr` false, reads what
// follows exactly as a reader that went through the text before it. The
// text is fed in consecutive ranges; the scan keeps its quote state between
// them. A range without a quote, outside a quoted field, is settled with one
// pass for the quote and one backward pass for the last LF.
class CsvRowBoundaries {
 public:
  // Scans text[from, text.size()), which continues the bytes scanned before
  // (the text before `from` is not read again). The offset just past the
  // last record end in the range (a cut after a CR that ended the range
  // before may be `from` itself), or nothing.
  std::optional<std::size_t> scan(std::string_view text, std::size_t from) noexcept;

 private:
  enum class State : std::uint8_t { StartRecord, StartField, Unquoted, Quoted, AfterQuote };
  std::optional<std::size_t> scan_exact(std::string_view text, std::size_t from) noexcept;

  State state_ = State::StartRecord;
  bool cr_at_end_ = false;  // the range before ended on a CR that ended a line
};

class CsvReader {
 public:
  explicit CsvReader(CsvByteSource& source, CsvReaderOptions options = {}) noexcept
      : source_(&source), options_(options) {}

  // A reader of data records that goes on from `at`: the source's first
  // byte is the input's byte `at.byte`, the header has been read, and a
  // byte-order mark is no longer looked for.
  CsvReader(CsvByteSource& source, const CsvResumePoint& at) noexcept
      : source_(&source),
        piece_base_(at.byte),
        mark_done_(true),
        prev_cr_(at.after_cr),
        line_(at.line),
        record_index_(at.record),
        header_read_(true) {}

  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // Reads the first record of the input as the header. A text without any
  // record gives a header without fields and no position. Fails with the
  // invalid-UTF-8 error when a header field is not valid UTF-8, or with the
  // I/O error of a failing source (then `out` is left empty). Must be called
  // once, before the data records.
  CsvReadStatus read_header(CsvTextRecord& out);

  // The same first record as raw bytes, without the UTF-8 check, for a
  // reader that decodes the header itself. Call instead of read_header.
  CsvReadStatus read_header_bytes(CsvByteRecord& out);

  // Reads the next data record into `out` (emptied first). Returns End once
  // the input holds no further record. Reading from memory never fails; a
  // failing source gives Failed once, then End.
  CsvReadStatus read_record(CsvByteRecord& out);

  // The error of the last call that returned Failed.
  const std::optional<CsvTokenizerError>& error() const noexcept { return error_; }
  std::optional<CsvTokenizerError> take_error() noexcept {
    std::optional<CsvTokenizerError> e = std::move(error_);
    error_.reset();
    return e;
  }

  // Bytes consumed so far, a skipped byte-order mark included.
  std::uint64_t bytes_consumed() const noexcept { return piece_base_ + at_; }

  // Where the reader stands; meaningful between records (after a call that
  // returned Record or End).
  CsvResumePoint resume_point() const noexcept {
    return CsvResumePoint{piece_base_ + at_, line_, record_index_, prev_cr_};
  }

  // The bytes of the current piece not read yet, valid until the next read.
  // A caller that goes on from resume_point() with another reader hands
  // these over first, then the source's later pieces.
  std::string_view unread() const noexcept { return piece_.substr(at_); }

 private:
  enum class State : std::uint8_t { StartRecord, StartField, Unquoted, Quoted, AfterQuote };

  CsvReadStatus read_next(CsvRecordStorage& out);
  bool fill();

  CsvByteSource* source_;
  CsvReaderOptions options_;
  std::string_view piece_;
  std::size_t at_ = 0;               // next unread byte of piece_
  std::uint64_t piece_base_ = 0;     // input offset of piece_[0]
  bool input_ended_ = false;
  std::string replay_;               // a partly matched mark plus the piece that broke it

  // Leading byte-order mark: bytes matched so far, and whether the test is over.
  std::uint8_t mark_matched_ = 0;
  bool mark_done_ = false;

  State state_ = State::StartRecord;
  bool prev_cr_ = false;
  std::uint64_t line_ = 1;  // line of the next unread byte
  std::uint64_t record_index_ = 0;
  bool header_read_ = false;
  CsvByteRecord header_bytes_;
  std::optional<CsvTokenizerError> error_;
  std::optional<std::string> pending_failure_;  // the source's I/O error text
};

}  // namespace orvel
