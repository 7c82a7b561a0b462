// One loaded CSV table of a feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel {

template <class R>
struct GtfsTable {
  // Column names of the header row in file order, as the loader produced
  // them (trimmed, never lower-cased or otherwise altered).
  std::vector<std::string> headers;
  // The table's records in file order; rows that failed to read are left out.
  std::vector<R> records;
  // CSV row number of each record (the header is row 1), parallel to records.
  std::vector<std::uint64_t> row_numbers;

  // CSV row number of record i: row_numbers[i] when stored, else i + 2.
  std::uint64_t row_number(std::size_t i) const noexcept {
    return i < row_numbers.size() ? row_numbers[i] : static_cast<std::uint64_t>(i) + 2;
  }
};

}  // namespace orvel
