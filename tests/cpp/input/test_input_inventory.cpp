/*
 * Tests the input inventory, which scans a feed directory or zip archive for files that are not
 * known GTFS names and for GTFS files kept in a subfolder. Each case builds an input in a
 * temporary directory, runs scan_input_files on it, and compares the notices it returns with ones
 * built by the helpers below. A listing failure comes back as an error instead of notices. The
 * known-name list and the set built from it are checked to hold the same 32 names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "input/input.hpp"
#include "test_input_support.hpp"

namespace orvel {
namespace {

using testing::build_zip;
using testing::TempDir;
using testing::TestZipEntry;
using testing::write_file;
namespace fs = std::filesystem;

// The notice expected for a stray file: the Info severity, the fixed message and the name under
// the "filename" key must all match for EXPECT_EQ to pass.
ValidationNotice unknown(std::string_view name) {
  ValidationNotice n = new_notice("unknown_file", NoticeSeverity::Info, "unknown file in input");
  insert_context_str(n, "filename", name);
  return n;
}

// A single Error notice with no context, expected once per archive however many files sit in
// subfolders.
ValidationNotice in_subfolder() {
  return new_notice("invalid_input_files_in_subfolder", NoticeSeverity::Error,
                    "GTFS file found in subfolder");
}

// Fails the test for any notice other than unknown_file, then collects each one's filename so that
// tests can compare names alone.
std::vector<std::string> filenames(const std::vector<ValidationNotice>& notices) {
  std::vector<std::string> out;
  for (const ValidationNotice& n : notices) {
    EXPECT_EQ(n.code(), "unknown_file");
    out.push_back(*n.context().at("filename").if_string());
  }
  return out;
}

// Of these eight top-level names only "._stops.txt" and "notes.md" may be reported. A known name
// in other case, both casings of .DS_Store, the name with a backslash and locations.geojson are
// all passed over.
TEST(InputInventory, DirectoryReportsUnknownTopLevelFilesOnly) {
  TempDir dir;
  for (const char* name : {"stops.txt", "Routes.TXT", "notes.md", ".DS_Store", ".ds_STORE",
                           "._stops.txt", "a\\stops.txt", "locations.geojson"}) {
    write_file(dir / name, "x");
  }
  fs::create_directory(dir / "extra");
  write_file(dir / "extra" / "stops.txt", "x");
  write_file(dir / "extra" / "readme.txt", "x");

  auto notices = scan_input_files(InputLocation{dir.str(), 1}, InputLimits{});
  ASSERT_TRUE(notices) << fmt_gtfs_input_error(notices.error());
  std::vector<std::string> names = filenames(*notices);  // listing order is the system's
  // Sorting makes the comparison independent of the order in which the directory is listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"._stops.txt", "notes.md"}));
  // Rebuilds the expected notice from the reported name, so severity and message are checked too.
  EXPECT_EQ((*notices)[0], unknown(*(*notices)[0].context().at("filename").if_string()));
  EXPECT_FALSE((*notices)[0].file());
  EXPECT_FALSE((*notices)[0].csv_row_number());
  EXPECT_FALSE((*notices)[0].field());
}

// Unknown names keep the archive's order, and the subfolder error comes last. Entries that cannot
// be opened or are encrypted are still named, and the uppercase STOPS.TXT is not reported.
TEST(InputInventory, ZipReportsUnknownNamesInOrderThenOneSubfolderError) {
  TempDir dir;
  write_file(dir / "feed.zip",
             build_zip({
                 {.name = "README.md", .data = "x"},
                 {.name = "agency.txt", .data = "x"},
                 {.name = "feed/stops.txt", .data = "x"},
                 {.name = "feed/Routes.txt", .data = "x"},
                 {.name = "feed/readme.txt", .data = "x"},
                 {.name = "caf\xC3\xA9.txt", .data = "x"},
                 {.name = "odd.bin", .data = "x", .method = 14},  // cannot be opened
                 {.name = "Thumbs.db", .data = "x", .encrypted = true},
                 {.name = "STOPS.TXT", .data = "x"},
             }));
  auto notices = scan_input_files(InputLocation{(dir / "feed.zip").string(), 0}, InputLimits{});
  ASSERT_TRUE(notices) << fmt_gtfs_input_error(notices.error());
  // The name stored without the UTF-8 flag is expected in a different byte form from the one it
  // was written in.
  const std::vector<ValidationNotice> expected = {
      unknown("README.md"), unknown("caf\xE2\x94\x9C\xE2\x8C\x90.txt"), unknown("odd.bin"),
      unknown("Thumbs.db"), in_subfolder()};
  EXPECT_EQ(*notices, expected);
}

TEST(InputInventory, ZipWithOnlyAFolder) {
  TempDir dir;
  write_file(dir / "nested.zip", build_zip({{.name = "feed/", .data = "", .method = 0},
                                            {.name = "feed/agency.txt", .data = "x"},
                                            {.name = "feed/stops.txt", .data = "x"}}));
  auto notices = scan_input_files(InputLocation{(dir / "nested.zip").string(), 0}, InputLimits{});
  ASSERT_TRUE(notices);
  EXPECT_EQ(*notices, std::vector<ValidationNotice>{in_subfolder()});

  // A subfolder that holds no GTFS name raises no subfolder error.
  write_file(dir / "other.zip", build_zip({{.name = "feed/readme.txt", .data = "x"}}));
  auto none = scan_input_files(InputLocation{(dir / "other.zip").string(), 0}, InputLimits{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(InputInventory, ListingErrorsAreReturnedWithoutNotices) {
  TempDir dir;
  write_file(dir / "junk.zip", "definitely not a zip archive, no central directory here");
  auto junk = scan_input_files(InputLocation{(dir / "junk.zip").string(), 0}, InputLimits{});
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().kind(), GtfsInputError::Kind::ZipArchive);

  auto missing = scan_input_files(InputLocation{(dir / "none").string(), 1}, InputLimits{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), GtfsInputError::Kind::Io);
}

TEST(InputInventory, KnownNamesAreTheThirtyTwoFiles) {
  const auto names = known_file_names();
  ASSERT_EQ(names.size(), 32u);
  EXPECT_EQ(names.front(), "agency.txt");
  // Index 23 fixes where the one non-.txt name sits in the list.
  EXPECT_EQ(names[23], "locations.geojson");
  EXPECT_EQ(names.back(), "translations.txt");
  const auto set = build_known_file_names();
  // A set of equal size shows the list has no duplicates.
  EXPECT_EQ(set.size(), 32u);
  EXPECT_EQ(set.count("fare_leg_join_rules.txt"), 1u);
}

}  // namespace
}  // namespace orvel
