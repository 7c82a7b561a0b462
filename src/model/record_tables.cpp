/*
 * Builds the file name lookup over the feed's CSV tables by expanding the ORVEL_FEED_FILES list
 * twice: once into name and column-accessor pairs, and once into bare names. Both arrays therefore
 * share the list's order, and lookups scan them linearly by exact name.
 */
#include <array>

#include "model/feed_files.hpp"
#include "model/record_reader.hpp"
#include "model/records.hpp"

namespace orvel {

namespace {

struct TableEntry {
  std::string_view file_name;
  std::span<const ColumnInfo> (*columns)() noexcept;
};

// The CSV tables of the feed's file list, each with its column table
// (record_columns_<member>).
#define ORVEL_TABLE_ENTRY(E, NAME, MEMBER, R, REQUIRED) {NAME, &record_columns_##MEMBER},
// Entries of the list's second kind expand to nothing, so only the CSV tables enter either array.
#define ORVEL_NO_ENTRY(...)
constexpr TableEntry kTables[] = {ORVEL_FEED_FILES(ORVEL_TABLE_ENTRY, ORVEL_NO_ENTRY)};
#undef ORVEL_TABLE_ENTRY

#define ORVEL_TABLE_NAME(E, NAME, MEMBER, R, REQUIRED) NAME,
constexpr std::string_view kFileNames[] = {ORVEL_FEED_FILES(ORVEL_TABLE_NAME, ORVEL_NO_ENTRY)};
#undef ORVEL_TABLE_NAME
#undef ORVEL_NO_ENTRY

// Holds both expansions to the 31 tables that table_file_names promises.
static_assert(std::size(kTables) == 31 && std::size(kFileNames) == 31);

}  // namespace

std::span<const ColumnInfo> table_columns(std::string_view file_name) noexcept {
  for (const auto& t : kTables) {
    // Exact, case-sensitive match; a name not in the list falls through to the empty span.
    if (t.file_name == file_name) return t.columns();
  }
  return {};
}

const ColumnInfo* find_column(std::string_view file_name, std::string_view column_name) noexcept {
  for (const ColumnInfo& c : table_columns(file_name)) {
    // The alt_name test is skipped when it is empty, so an empty column name never matches a
    // column that has no second name.
    if (c.name == column_name || (!c.alt_name.empty() && c.alt_name == column_name)) return &c;
  }
  return nullptr;
}

std::span<const std::string_view> table_file_names() noexcept { return kFileNames; }

}  // namespace orvel
