#include "input/csv_reader.hpp"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace orvel {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the word-at-a-time scans assume a little-endian machine");

constexpr std::string_view kMark = "\xEF\xBB\xBF";
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

inline bool is_special(char c) noexcept {
  return c == ',' || c == '"' || c == '\r' || c == '\n';
}

// Marks the bytes of `w` equal to `b` in their high bits. Bytes above the
// lowest true match may be marked falsely, so only the lowest mark is used.
inline std::uint64_t byte_matches(std::uint64_t w, unsigned char b) noexcept {
  const std::uint64_t v = w ^ (kOnes * b);
  return (v - kOnes) & ~v & kHighs;
}

// First byte in [p, end) that is a comma, a quote, CR or LF; `end` if none.
inline const char* find_special(const char* p, const char* end) noexcept {
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t m =
        byte_matches(w, ',') | byte_matches(w, '"') | byte_matches(w, '\r') | byte_matches(w, '\n');
    if (m != 0) return p + (std::countr_zero(m) >> 3);
    p += 8;
  }
  while (p < end && !is_special(*p)) ++p;
  return p;
}

}  // namespace

std::optional<CsvTokenizerError> check_utf8_record(const CsvRecordView& record) {
  // Whole-record shortcut: pure ASCII needs no per-field look.
  if (!first_invalid_utf8(record.bytes)) return std::nullopt;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (auto bad = first_invalid_utf8(record.field(i))) {
      return CsvTokenizerError::invalid_utf8(record.position, i, *bad);
    }
  }
  return std::nullopt;
}

std::optional<CsvTokenizerError> to_text_record(const CsvRecordView& record, CsvTextRecord& out) {
  out.clear();
  if (auto err = check_utf8_record(record)) return err;
  out.assign(record);
  return std::nullopt;
}

std::optional<std::size_t> CsvRowBoundaries::scan(std::string_view text,
                                                  std::size_t from) noexcept {
  if (from >= text.size()) return std::nullopt;
  std::optional<std::size_t> cut;
  if (cr_at_end_) {
    cr_at_end_ = false;
    if (text[from] != '\n') cut = from;  // the CR before was a line end of its own
  }
  const char* const begin = text.data() + from;
  const std::size_t n = text.size() - from;
  if (state_ != State::Quoted && state_ != State::AfterQuote &&
      std::memchr(begin, '"', n) == nullptr) {
    // No quote can open: every LF ends a record, and the state at the end
    // follows from the last byte alone.
    const void* lf = memrchr(begin, '\n', n);
    if (lf != nullptr) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
      cut = at + 1;
      const char last = text.back();
      if (last == '\n') {
        state_ = State::StartRecord;
      } else if (last == '\r') {
        state_ = State::StartRecord;
        cr_at_end_ = true;
      } else if (last == ',') {
        state_ = State::StartField;
      } else {
        state_ = State::Unquoted;
      }
      return cut;
    }
  }
  if (std::optional<std::size_t> exact = scan_exact(text, from)) cut = exact;
  return cut;
}

std::optional<std::size_t> CsvRowBoundaries::scan_exact(std::string_view text,
                                                        std::size_t from) noexcept {
  std::optional<std::size_t> cut;
  const char* const base = text.data();
  const char* p = base + from;
  const char* const end = base + text.size();
  // A line end outside quotes at p[-1]: a record ends after it unless it is
  // a CR whose LF follows (or may follow, in the next range).
  const auto line_end = [&](char c) {
    state_ = State::StartRecord;
    if (c == '\n') {
      cut = static_cast<std::size_t>(p - base);
    } else if (p == end) {
      cr_at_end_ = true;
    } else if (*p != '\n') {
      cut = static_cast<std::size_t>(p - base);
    }
  };
  while (p < end) {
    switch (state_) {
      case State::StartRecord: {
        const char c = *p;
        if (c == '\r' || c == '\n') {
          ++p;
          line_end(c);
        } else {
          state_ = State::StartField;
        }
        continue;
      }
      case State::StartField:
        if (*p == '"') {
          state_ = State::Quoted;
          ++p;
        } else {
          state_ = State::Unquoted;
        }
        continue;
      case State::Unquoted: {
        p = find_special(p, end);
        if (p == end) break;
        const char c = *p++;
        if (c == '"') continue;  // an ordinary byte here
        if (c == ',') {
          state_ = State::StartField;
        } else {
          line_end(c);
        }
        continue;
      }
      case State::Quoted: {
        const void* q = std::memchr(p, '"', static_cast<std::size_t>(end - p));
        if (q == nullptr) {
          p = end;
          break;
        }
        p = static_cast<const char*>(q) + 1;
        state_ = State::AfterQuote;
        continue;
      }
      case State::AfterQuote:
        if (*p == '"') {
          state_ = State::Quoted;  // a doubled quote
          ++p;
        } else {
          state_ = State::Unquoted;
        }
        continue;
    }
  }
  return cut;
}

bool CsvReader::fill() {
  piece_base_ += piece_.size();
  piece_ = {};
  at_ = 0;
  for (;;) {
    if (input_ended_) return false;
    std::string_view piece = source_->next_piece();
    if (piece.empty()) {
      input_ended_ = true;
      pending_failure_ = source_->take_failure();
      if (!mark_done_) {
        // The input ended inside what could have been a mark: those bytes
        // are ordinary data.
        mark_done_ = true;
        if (mark_matched_ > 0) {
          piece_ = kMark.substr(0, mark_matched_);
          return true;
        }
      }
      return false;
    }
    if (mark_done_) {
      piece_ = piece;
      return true;
    }
    const std::size_t earlier = mark_matched_;
    std::size_t i = 0;
    while (i < piece.size() && mark_matched_ < 3 && piece[i] == kMark[mark_matched_]) {
      ++i;
      ++mark_matched_;
    }
    if (mark_matched_ == 3) {
      // A skipped mark counts as three consumed bytes.
      mark_done_ = true;
      piece_base_ = 3;
      piece.remove_prefix(i);
      if (piece.empty()) continue;
      piece_ = piece;
      return true;
    }
    if (i == piece.size()) continue;  // all of it may still be part of a mark
    mark_done_ = true;
    if (earlier == 0) {
      piece_ = piece;
    } else {
      // Part of a mark came with earlier pieces: hand those bytes on first.
      replay_.assign(kMark.substr(0, earlier));
      replay_.append(piece);
      piece_ = replay_;
    }
    return true;
  }
}

CsvReadStatus CsvReader::read_next(CsvRecordStorage& out) {
  out.clear();
  std::string& bytes = out.bytes_;
  for (;;) {
    if (at_ == piece_.size()) {
      if (!fill()) {
        if (pending_failure_) {
          // The source failed: reported once, as an I/O error with the
          // source's own text; a record it had begun is dropped.
          error_ = CsvTokenizerError::io(std::move(*pending_failure_));
          pending_failure_.reset();
          out.clear();
          state_ = State::StartRecord;
          return CsvReadStatus::Failed;
        }
        if (state_ == State::StartRecord) return CsvReadStatus::End;
        // The input ends inside a record: it ends there, an open quote too.
        out.push_end();
        state_ = State::StartRecord;
        return CsvReadStatus::Record;
      }
    }
    const char* const base = piece_.data();
    const char* p = base + at_;
    const char* const end = base + piece_.size();
    while (p < end) {
      switch (state_) {
        case State::StartRecord: {
          const char c = *p;
          if (c == '\r') {
            ++line_;
            prev_cr_ = true;
            ++p;
            continue;
          }
          if (c == '\n') {
            if (!prev_cr_) ++line_;
            prev_cr_ = false;
            ++p;
            continue;
          }
          out.position_ = CsvPosition{.record = record_index_++,
                                      .line = line_,
                                      .byte = piece_base_ + static_cast<std::uint64_t>(p - base)};
          state_ = State::StartField;
          continue;
        }
        case State::StartField:
          if (*p == '"') {
            state_ = State::Quoted;
            prev_cr_ = false;
            ++p;
          } else {
            state_ = State::Unquoted;
          }
          continue;
        case State::Unquoted: {
          const char* q = find_special(p, end);
          if (q != p) {
            bytes.append(p, static_cast<std::size_t>(q - p));
            prev_cr_ = false;
            p = q;
          }
          if (p == end) break;
          const char c = *p++;
          if (c == '"') {
            bytes.push_back('"');
            prev_cr_ = false;
            continue;
          }
          out.push_end();
          if (c == ',') {
            state_ = State::StartField;
            prev_cr_ = false;
            continue;
          }
          // A line end closes the record.
          if (c == '\r') {
            ++line_;
            prev_cr_ = true;
          } else {
            if (!prev_cr_) ++line_;
            prev_cr_ = false;
          }
          state_ = State::StartRecord;
          at_ = static_cast<std::size_t>(p - base);
          return CsvReadStatus::Record;
        }
        case State::Quoted: {
          const char* q = find_special(p, end);
          if (q != p) {
            bytes.append(p, static_cast<std::size_t>(q - p));
            prev_cr_ = false;
            p = q;
          }
          if (p == end) break;
          const char c = *p++;
          if (c == '"') {
            state_ = State::AfterQuote;
            prev_cr_ = false;
            continue;
          }
          bytes.push_back(c);
          if (c == '\r') {
            ++line_;
            prev_cr_ = true;
          } else if (c == '\n') {
            if (!prev_cr_) ++line_;
            prev_cr_ = false;
          } else {
            prev_cr_ = false;
          }
          continue;
        }
        case State::AfterQuote: {
          const char c = *p;
          if (c == '"') {
            // A doubled quote inside quotes is one quote.
            bytes.push_back('"');
            state_ = State::Quoted;
            ++p;
            continue;
          }
          if (c == ',' || c == '\r' || c == '\n') {
            state_ = State::Unquoted;  // the unquoted state ends the field here
            continue;
          }
          // Text after the closing quote continues the field, unquoted.
          state_ = State::Unquoted;
          continue;
        }
      }
    }
    at_ = piece_.size();
  }
}

CsvReadStatus CsvReader::read_header(CsvTextRecord& out) {
  out.clear();
  if (header_read_) return CsvReadStatus::End;
  header_read_ = true;
  const CsvReadStatus status = read_next(header_bytes_);
  if (status == CsvReadStatus::Failed) return status;
  if (status == CsvReadStatus::End) return CsvReadStatus::Record;  // no record: no fields
  if (auto err = check_utf8_record(header_bytes_.view())) {
    error_ = std::move(err);
    header_bytes_ = CsvByteRecord();
    return CsvReadStatus::Failed;
  }
  // The header is read once: its bytes move on (or are trimmed into `out`)
  // and their buffers are freed, so that a header of millions of names is
  // never held twice.
  if (options_.header_trim != nullptr) {
    for (std::size_t i = 0; i < header_bytes_.size(); ++i) {
      out.push_field(options_.header_trim(header_bytes_.field(i)));
    }
    out.set_position(header_bytes_.position());
  } else {
    out.bytes_ = std::move(header_bytes_.bytes_);
    out.ends_ = std::move(header_bytes_.ends_);
    out.position_ = header_bytes_.position_;
  }
  header_bytes_ = CsvByteRecord();
  return CsvReadStatus::Record;
}

CsvReadStatus CsvReader::read_header_bytes(CsvByteRecord& out) {
  out.clear();
  if (header_read_) return CsvReadStatus::End;
  header_read_ = true;
  const CsvReadStatus status = read_next(out);
  if (status == CsvReadStatus::End) return CsvReadStatus::Record;  // no record: no fields
  return status;
}

CsvReadStatus CsvReader::read_record(CsvByteRecord& out) {
  if (!header_read_) {
    header_read_ = true;
    const CsvReadStatus status = read_next(header_bytes_);
    if (status != CsvReadStatus::Record) {
      out.clear();
      return status;
    }
  }
  return read_next(out);
}

void CsvRecordStorage::throw_record_too_long() {
  throw std::length_error("CSV record longer than 4 GiB");
}

}  // namespace orvel
