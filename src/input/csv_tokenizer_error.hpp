// The read error of the CSV tokenizer: the one value a reader hands over when
// it cannot deliver a record, with its display texts. The row-error builders
// turn it into a `CsvRowError`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/record_reader.hpp"

namespace orvel {

// Where a record begins in the tokenizer's input: the record index (the
// header is record 0), the 1-based line of its first byte and that byte's
// offset from the start of the input. The record readers' own type.
using CsvPosition = RecordPosition;

enum class CsvTokenizerErrorKind : std::uint8_t {
  InvalidUtf8,     // a field is not valid UTF-8
  UnequalLengths,  // a record's field count differs from the previous record's
  Io,              // the tokenizer's byte source failed
  Deserialize,     // a record reader rejected the record
};

// Every kind a reader can hand over, with the record's position where the
// reader knew it. Build it with the named constructors;
// `fmt_csv_tokenizer_error` gives its text.
//
// Our tokenizer produces InvalidUtf8 (a byte record converted to text) and Io
// (its byte source failed). It accepts any field count, so it never produces
// UnequalLengths.
struct CsvTokenizerError {
  CsvTokenizerErrorKind kind = CsvTokenizerErrorKind::Io;
  std::optional<CsvPosition> position;  // unused by Deserialize, which has its own
  std::uint64_t field_index = 0;        // InvalidUtf8: the field that is not valid UTF-8
  std::uint64_t invalid_byte = 0;       // InvalidUtf8: offset of its first bad byte in the field
  std::uint64_t found_fields = 0;       // UnequalLengths
  std::uint64_t expected_fields = 0;    // UnequalLengths
  std::string io_message;               // Io: the I/O error's display text
  std::optional<RecordReadError> record_error;  // Deserialize

  static CsvTokenizerError invalid_utf8(std::optional<CsvPosition> pos, std::uint64_t field,
                                        std::uint64_t invalid_byte);
  static CsvTokenizerError unequal_lengths(std::optional<CsvPosition> pos, std::uint64_t found,
                                           std::uint64_t expected);
  // `message` is the display text of the I/O error that stopped the reading.
  static CsvTokenizerError io(std::string message);
  static CsvTokenizerError deserialize(RecordReadError error);

  friend bool operator==(const CsvTokenizerError&, const CsvTokenizerError&) = default;
};

// Display text, with or without the position:
//   InvalidUtf8:    "CSV parse error: record {} (line {}, field: {}, byte: {}): {}"
//                   or "CSV parse error: field {}: {}", the detail being
//                   "invalid utf-8: invalid UTF-8 in field {} near byte index {}";
//   UnequalLengths: "CSV error: [record {} (line: {}, byte: {}): ]found record
//                   with {} fields, but the previous record has {} fields";
//   Io:             the I/O error's own text;
//   Deserialize:    the record error's own text.
std::string fmt_csv_tokenizer_error(const CsvTokenizerError& error);

}  // namespace orvel
