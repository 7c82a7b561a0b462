// Preparing a table member's bytes for the CSV tokenizer.
//
// The byte normaliser removes blanks (bytes 0x00..0x20 other than LF and CR)
// at the edges of fields outside quotes, and after a closing quote, so that
// " id ," reaches the record readers as "id,". Quoted contents, blanks between
// two non-blank bytes of a field, and lines that hold nothing but blanks stay
// as they are. It only ever deletes bytes. Its state carries over from one
// chunk to the next, so the result never depends on where the input is cut.
//
// Bytes from 0x80 up are never removed (a no-break space stays), and the
// bytes of a byte-order mark are ordinary bytes here.
//
// Text decoding replaces every maximal ill-formed UTF-8 subsequence by one
// U+FFFD, as the Unicode standard recommends (`utf8_lossy` of
// util/utf8.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/input.hpp"
#include "util/utf8.hpp"

namespace orvel {

// ---- normaliser ------------------------------------------------------------

enum class CsvNormalizerState : std::uint8_t {
  FieldStart = 0,
  Unquoted = 1,
  Quoted = 2,
  QuoteInQuoted = 3,
  AfterQuoted = 4,
};

struct CsvNormalizer {
  CsvNormalizerState state = CsvNormalizerState::FieldStart;
  bool at_line_start = true;
  // Blanks held back until it is known whether they are kept or dropped.
  std::string held;
};

// Normalises one chunk, appending the result to `out`.
void normalize_csv_chunk(CsvNormalizer& n, std::string_view in, std::string& out);

// The end-of-input rule: blanks held on a line of blanks only are written,
// then the held bytes are cleared.
void finish_csv_normalizer(CsvNormalizer& n, std::string& out);

// Whether `in` holds a blank, i.e. whether normalising could change it.
bool has_csv_blank(std::string_view in) noexcept;

// A whole member, normalised: the input itself when it holds no blank,
// otherwise an owned copy.
class NormalizedBytes {
 public:
  static NormalizedBytes borrow(std::string_view in) { return NormalizedBytes(in, {}, true); }
  static NormalizedBytes own(std::string s) { return NormalizedBytes({}, std::move(s), false); }
  bool borrowed() const noexcept { return borrowed_; }
  std::string_view bytes() const noexcept { return borrowed_ ? view_ : std::string_view(owned_); }
  std::string take_owned() && { return std::move(owned_); }

 private:
  NormalizedBytes(std::string_view v, std::string o, bool b)
      : view_(v), owned_(std::move(o)), borrowed_(b) {}
  std::string_view view_;
  std::string owned_;
  bool borrowed_;
};
NormalizedBytes normalize_csv_bytes(std::string_view in);

// Normalises a whole member in place (it only deletes, so the output never
// overtakes the input).
void normalize_csv_in_place(std::string& bytes);

// A whole member as text: normalised, then decoded as UTF-8 with
// replacement. `text` borrows the input when nothing had to change.
class TableText {
 public:
  static TableText borrow(std::string_view in) { return TableText(in, {}, true); }
  static TableText own(std::string s) { return TableText({}, std::move(s), false); }
  bool borrowed() const noexcept { return borrowed_; }
  std::string_view text() const noexcept { return borrowed_ ? view_ : std::string_view(owned_); }
  std::string take_owned() && { return std::move(owned_); }

 private:
  TableText(std::string_view v, std::string o, bool b)
      : view_(v), owned_(std::move(o)), borrowed_(b) {}
  std::string_view view_;
  std::string owned_;
  bool borrowed_;
};
TableText decode_table_text(std::string_view bytes);

// The same, in the member's own buffer: `bytes` becomes the text.
void decode_table_text_in_place(std::string& bytes);

// ---- streaming -------------------------------------------------------------

inline constexpr std::size_t kNormalizerChunkSize = 65536;

// Normalises the bytes of an inner reader as they are read. Errors of the
// inner reader pass through unchanged, payload included.
class NormalizingReader final : public ByteReader {
 public:
  explicit NormalizingReader(std::unique_ptr<ByteReader> inner);
  IoResult<std::size_t> read(char* buf, std::size_t len) override;

 private:
  std::unique_ptr<ByteReader> inner_;
  std::vector<char> chunk_;
  std::string out_;
  std::size_t out_pos_ = 0;
  bool finished_ = false;
  CsvNormalizer normalizer_;
};

std::unique_ptr<NormalizingReader> new_normalizing_reader(std::unique_ptr<ByteReader> inner);

// The CSV tokenizer's input buffer, refilled from a `NormalizingReader`.
struct NormalizedBuffer {
  std::vector<char> data = std::vector<char>(kNormalizerChunkSize);
  std::size_t pos = 0;
  std::size_t end = 0;
};

// The unread bytes of `buffer`; when there are none, first refills it with
// one read of `reader`. An empty result means the member has ended.
IoResult<std::span<const char>> read_normalized(NormalizingReader& reader,
                                                NormalizedBuffer& buffer);

}  // namespace orvel
