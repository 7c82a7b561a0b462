// Loads every known table of the shared real feeds, when they are present.
#include "load/table_loader.hpp"
#include "../feed_corpus.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvel {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> feeds_dir() { return testing::feed_corpus_dir(); }

std::string trim_cell(std::string s) {
  const auto b = s.find_first_not_of(' ');
  const auto e = s.find_last_not_of(' ');
  // Only ASCII spaces are stripped. A cell of spaces alone makes b npos, so the result is empty
  // and e is never used.
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Data-row counts of stops, trips, stop_times and shapes per feed file; -1
// for an absent file.
std::map<std::string, std::vector<long>> manifest_counts(const fs::path& manifest) {
  std::map<std::string, std::vector<long>> out;
  std::ifstream in(manifest);
  std::string line;
  while (std::getline(in, line)) {
    // Only markdown table rows that start with "| " and name a .zip member are parsed, which skips
    // header, separator and prose lines.
    if (line.rfind("| ", 0) != 0 || line.find(".zip |") == std::string::npos) continue;
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '|')) cells.push_back(trim_cell(cell));
    if (cells.size() < 9) continue;
    std::vector<long> counts;
    for (int i = 5; i <= 8; ++i) {
      std::string digits;
      for (char c : cells[static_cast<std::size_t>(i)]) {
        // Digits are gathered and everything else is dropped, so "12,345" reads as 12345. A cell
        // with no digit at all becomes -1, the marker for an absent file.
        if (c >= '0' && c <= '9') digits.push_back(c);
      }
      counts.push_back(digits.empty() ? -1 : std::stol(digits));
    }
    // A later manifest row with the same file name replaces the earlier one.
    out[cells[1]] = counts;
  }
  return out;
}

// Data rows the record pass finds in a member (records plus reading errors).
long data_rows(const GtfsInput& input, std::string_view file_name) {
  auto member = read_member(input, file_name);
  // An unreadable member gives -1, the same value the manifest uses for an absent file.
  if (!member.ok()) return -1;
  std::string text = std::move(member).value();
  if (is_empty_member(text)) return 0;
  decode_table_text_in_place(text);
  const std::string_view body = skip_byte_order_mark(text);
  CsvMemorySource header_source(body);
  // read_table_rows takes separate header and record sources, so both are opened over the same
  // decoded body.
  CsvMemorySource record_source(body);
  NoticeContainer notices = new_notice_container();
  auto rows = read_table_rows(file_name, header_source, record_source, notices);
  const TableRows& t = std::get<TableRows>(rows);
  // Reading errors count as data rows, so a row that fails to parse still matches the manifest's
  // row count.
  return static_cast<long>(t.rows.size() + t.read_errors.size());
}

TEST(RealFeeds, EveryKnownTableLoadsAndCountsMatchTheManifest) {
  const auto dir = feeds_dir();
  if (!dir) GTEST_SKIP() << "no shared feeds";
  const auto counts = manifest_counts(*dir / "MANIFEST.md");
  ASSERT_EQ(counts.size(), 15u);
  for (const auto& [file, expected] : counts) {
    SCOPED_TRACE(file);
    const GtfsInput input = new_gtfs_input(InputLocation{(*dir / file).string(), 0}, InputLimits{});
    auto pool = new_string_pool();
    std::size_t loaded = 0;
// ORVEL_GTFS_TABLES expands this block once per known table. Each load gets its own notice
// container but shares the pool. row_numbers must be either empty, which means rows i + 2, or hold
// one entry per record.
#define ORVEL_LOAD_ONE(stem, Record, reader)                                              \
  {                                                                                       \
    NoticeContainer notices = new_notice_container();                                     \
    auto out = load_in_memory_##stem(input, #stem ".txt", notices, pool);                 \
    EXPECT_FALSE(std::holds_alternative<GtfsInputError>(out)) << #stem;                  \
    if (auto* t = std::get_if<GtfsTable<Record>>(&out)) {                                 \
      ++loaded;                                                                           \
      EXPECT_TRUE(t->row_numbers.empty() || t->row_numbers.size() == t->records.size());  \
    }                                                                                     \
  }
    ORVEL_GTFS_TABLES(ORVEL_LOAD_ONE)
#undef ORVEL_LOAD_ONE
    EXPECT_GE(loaded, 4u);
    const char* tables[] = {"stops.txt", "trips.txt", "stop_times.txt", "shapes.txt"};
    // expected[i] lines up with tables[i] because manifest columns 5 to 8 hold stops, trips,
    // stop_times and shapes in that order.
    for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(tables[i]);
      EXPECT_EQ(data_rows(input, tables[i]), expected[i]);
    }
  }
}

}  // namespace
}  // namespace orvel
