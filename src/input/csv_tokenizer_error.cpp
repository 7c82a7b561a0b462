/*
 * Builds the tokenizer's read errors and turns them into display text. Each named constructor sets
 * the kind and only the fields that kind uses, leaving the others at their defaults. The formatter
 * switches on the kind. InvalidUtf8 and UnequalLengths get a longer prefix with record, line and
 * byte when a position is known. Io and Deserialize pass on the text they carry unchanged.
 */
#include "input/csv_tokenizer_error.hpp"

#include <utility>

#include <fmt/format.h>

namespace orvel {

CsvTokenizerError CsvTokenizerError::invalid_utf8(std::optional<CsvPosition> pos,
                                                  std::uint64_t field,
                                                  std::uint64_t invalid_byte) {
  CsvTokenizerError e;
  e.kind = CsvTokenizerErrorKind::InvalidUtf8;
  e.position = pos;
  e.field_index = field;
  e.invalid_byte = invalid_byte;
  return e;
}

CsvTokenizerError CsvTokenizerError::unequal_lengths(std::optional<CsvPosition> pos,
                                                     std::uint64_t found,
                                                     std::uint64_t expected) {
  CsvTokenizerError e;
  e.kind = CsvTokenizerErrorKind::UnequalLengths;
  e.position = pos;
  e.found_fields = found;
  e.expected_fields = expected;
  return e;
}

// Only the kind and the message are set, so an Io error never carries a position.
CsvTokenizerError CsvTokenizerError::io(std::string message) {
  CsvTokenizerError e;
  e.kind = CsvTokenizerErrorKind::Io;
  e.io_message = std::move(message);
  return e;
}

CsvTokenizerError CsvTokenizerError::deserialize(RecordReadError error) {
  CsvTokenizerError e;
  e.kind = CsvTokenizerErrorKind::Deserialize;
  e.record_error.emplace(std::move(error));
  return e;
}

std::string fmt_csv_tokenizer_error(const CsvTokenizerError& error) {
  switch (error.kind) {
    case CsvTokenizerErrorKind::InvalidUtf8: {
      const std::string detail =
          fmt::format("invalid utf-8: invalid UTF-8 in field {} near byte index {}",
                      error.field_index, error.invalid_byte);
      if (error.position) {
        const CsvPosition& p = *error.position;
        return fmt::format("CSV parse error: record {} (line {}, field: {}, byte: {}): {}",
                           p.record, p.line, error.field_index, p.byte, detail);
      }
      return fmt::format("CSV parse error: field {}: {}", error.field_index, detail);
    }
    case CsvTokenizerErrorKind::UnequalLengths:
      if (error.position) {
        const CsvPosition& p = *error.position;
        return fmt::format(
            "CSV error: record {} (line: {}, byte: {}): found record with {} fields, but the "
            "previous record has {} fields",
            p.record, p.line, p.byte, error.found_fields, error.expected_fields);
      }
      return fmt::format(
          "CSV error: found record with {} fields, but the previous record has {} fields",
          error.found_fields, error.expected_fields);
    case CsvTokenizerErrorKind::Io:
      return error.io_message;
    case CsvTokenizerErrorKind::Deserialize:
      // deserialize() always sets the record error. Without one, the text is empty.
      if (error.record_error) return error.record_error->text();
      return {};
  }
  // Every named kind returns inside the switch, so only a value outside the enumerators gets here,
  // with an empty text.
  return {};
}

}  // namespace orvel
