// One loaded CSV table of a feed, and the position of a record in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel {

// The position of a record in its table's records (0 for the first record).
// A type of its own, so that a position, a StringId and a CSV row number
// cannot be mixed up silently.
enum class RowIndex : std::uint32_t {};

constexpr std::size_t index_of(RowIndex row) noexcept { return static_cast<std::size_t>(row); }
constexpr RowIndex row_index(std::size_t i) noexcept {
  return static_cast<RowIndex>(static_cast<std::uint32_t>(i));
}

template <class R>
struct GtfsTable {
  // Column names of the header row, each distinct name once in order of its
  // first occurrence, as the loader produced them (trimmed, never
  // lower-cased or otherwise altered). Readers ask only whether a column is
  // present, so a header of millions of empty or repeated names stays small.
  std::vector<std::string> headers;
  // The table's records in file order; rows that failed to read are left out.
  std::vector<R> records;
  // CSV row number of each record (the header is row 1), parallel to
  // records; empty while every record so far sits on row i + 2.
  std::vector<std::uint64_t> row_numbers;

  // CSV row number of record i: row_numbers[i] when stored, else i + 2.
  std::uint64_t row_number(std::size_t i) const noexcept {
    return i < row_numbers.size() ? row_numbers[i] : static_cast<std::uint64_t>(i) + 2;
  }
  std::uint64_t row_number(RowIndex i) const noexcept { return row_number(index_of(i)); }

  const R& operator[](RowIndex i) const noexcept { return records[index_of(i)]; }

  // Appends a record read from CSV row `row`. The row numbers are stored
  // only from the first record that does not sit on row i + 2 (a skipped or
  // multi-line row before it); until then row_number(i) gives them.
  void append(R&& record, std::uint64_t row) {
    if (row_numbers.empty() && row == records.size() + 2) {
      records.push_back(std::move(record));
      return;
    }
    if (row_numbers.size() < records.size()) {
      row_numbers.reserve(records.capacity());
      for (std::size_t i = row_numbers.size(); i < records.size(); ++i) row_numbers.push_back(i + 2);
    }
    records.push_back(std::move(record));
    row_numbers.push_back(row);
  }
};

}  // namespace orvel
