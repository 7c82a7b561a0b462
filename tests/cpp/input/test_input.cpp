/*
 * Tests the GTFS input layer over a zip archive or a folder. It covers size limits read from the
 * environment, the exact text of each error, listing member names and sizes, and resolving a
 * requested file first by exact name and then with ASCII case folded. It also covers the
 * per-member and total decompression limits, which LimitedMemberReader enforces against a budget
 * shared by one input, with a ledger of failed draws and give-backs. Archives are built in a
 * TempDir by build_zip, some with lying declared sizes, damaged headers or unsupported methods, to
 * check that a bad entry fails only its own read. The last part tests the streaming pieces:
 * finding a zip member, buffered reads with fill_until, and turning stream and tokenizer errors
 * into input errors.
 */
#include "input/input.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "test_input_support.hpp"

namespace orvel {
namespace {

using testing::build_zip;
using testing::TempDir;
using testing::TestZipEntry;
using testing::write_file;
namespace fs = std::filesystem;

// The is_dir byte of InputLocation: 0 opens the path as a zip archive, 1 as a folder.
constexpr std::uint8_t kZip = 0;
constexpr std::uint8_t kDir = 1;

// Limits default to InputLimits{} unless a test passes its own member and total bytes.
GtfsInput open_input(const std::string& path, std::uint8_t is_dir, InputLimits limits = {}) {
  return new_gtfs_input(InputLocation{path, is_dir}, limits);
}

// A distinct name for each archive lets one TempDir hold every archive a test builds.
std::string zip_at(const TempDir& dir, const std::vector<TestZipEntry>& entries,
                   const std::string& name = "feed.zip") {
  write_file(dir / name, build_zip(entries));
  return (dir / name).string();
}

std::string text_of(const GtfsInputError& e) { return fmt_gtfs_input_error(e); }

// Restores an environment variable at the end of a test.
class EnvGuard {
 public:
  // Saves the variable's value at construction. The name is kept as a pointer, so it must outlive
  // the guard.
  explicit EnvGuard(const char* name) : name_(name) {
    // An unset variable leaves old_ empty, so the destructor unsets it rather than setting it to
    // an empty string.
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  void set(const char* value) { ::setenv(name_, value, 1); }
  void unset() { ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// ---- limits ------------------------------------------------------------------

TEST(InputLimits, ParsesValuesAndFallsBackToTheDefault) {
  constexpr std::uint64_t d = kDefaultMaxMemberBytes;
  struct Case {
    std::optional<std::string> raw;
    std::uint64_t expected;
  };
  // A value is accepted as optional surrounding whitespace, at most one '+', and ASCII digits with
  // leading zeros allowed. Anything else falls back to the default: signs, units, exponents, hex,
  // inner spaces, invalid UTF-8, zero, or a value past UINT64_MAX. "18446744073709551615" still
  // parses, and one more does not.
  const Case cases[] = {
      {"1000", 1000},
      {" +1000 ", 1000},
      {"\t+1000\n", 1000},
      {"\xC2\xA0" "42\xE3\x80\x80", 42},  // no-break space and U+3000 are trimmed
      {"18446744073709551615", UINT64_MAX},
      {"007", 7},
      {std::nullopt, d},
      {"", d},
      {"   ", d},
      {"+", d},
      {"-", d},
      {"-5", d},
      {"++5", d},
      {"+-5", d},
      {"1e6", d},
      {"10M", d},
      {"1 000", d},
      {"0x10", d},
      {"0", d},
      {"+0", d},
      {"18446744073709551616", d},
      {"99999999999999999999999", d},
      {"\xFF" "12", d},  // not UTF-8
      {"\xEF\xBC\x91", d},  // a full-width digit is no ASCII digit
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> raw =
        c.raw ? std::optional<std::string_view>(*c.raw) : std::nullopt;
    // An unset value prints as "<unset>" so the failing case can be told apart from an empty
    // string.
    EXPECT_EQ(parse_limit_value(raw, d), c.expected) << (c.raw ? *c.raw : "<unset>");
  }
}

// The member variable parses to 1000, and the unset total variable gives the default.
TEST(InputLimits, AreReadFromTheEnvironmentAtEachRunStart) {
  EnvGuard member(kMaxMemberBytesVar);
  EnvGuard total(kMaxTotalBytesVar);
  member.set(" +1000 ");
  total.unset();
  InputLimits limits = read_input_limits();
  EXPECT_EQ(limits.member_bytes, 1000u);
  EXPECT_EQ(limits.total_bytes, kDefaultMaxTotalBytes);
  EXPECT_EQ(max_total_bytes(), 8'589'934'592u);

  // A new input's budget starts full at its total limit.
  GtfsInput first = open_input("feed.zip", kZip, limits);
  EXPECT_EQ(first.budget->load(), kDefaultMaxTotalBytes);

  // A later run sees the changed variables; the earlier input keeps its own.
  total.set("5000");
  // "0" is not a valid limit, so the member limit falls back to its default.
  member.set("0");
  limits = read_input_limits();
  EXPECT_EQ(limits.member_bytes, kDefaultMaxMemberBytes);
  // The second input takes 5000 from the changed variable, while the first keeps its own limits
  // and budget. Each input reads the environment only through the limits it was given.
  GtfsInput second = open_input("feed.zip", kZip, limits);
  EXPECT_EQ(second.budget->load(), 5000u);
  EXPECT_EQ(second.limits.total_bytes, 5000u);
  EXPECT_EQ(first.limits.total_bytes, kDefaultMaxTotalBytes);
}

// ---- display texts -------------------------------------------------------------

TEST(InputErrorText, EveryVariantDisplaysExactly) {
  using E = GtfsInputError;
  // Fields are kind, I/O error and message. An Io kind displays only its operating-system text,
  // without the "invalid Zip archive" prefix the other kinds get.
  ZipError invalid{ZipErrorKind::InvalidArchive, {}, "not a zip archive"};
  ZipError unsupported{ZipErrorKind::UnsupportedArchive, {}, "encrypted file"};
  ZipError not_found{ZipErrorKind::FileNotFound, {}, {}};
  ZipError zip_io{ZipErrorKind::Io, IoError::os(EIO), {}};
  struct Case {
    GtfsInputError error;
    std::string text;
  };
  // One case per variant. IoRead with invalid data shows the data message alone, and Csv wraps the
  // row error's own "csv error in" text.
  const Case cases[] = {
      {E::MissingPath{"/x/feed"}, "input path does not exist: /x/feed"},
      {E::InvalidPath{"/dev/null"}, "input path is neither a file nor a directory: /dev/null"},
      {E::InvalidZip{"feed.tar"}, "zip input is not a .zip file: feed.tar"},
      {E::MissingFile{"stops.txt"}, "missing file in input: stops.txt"},
      {E::NotAFile{"/f/stops.txt"}, "expected file but found directory: /f/stops.txt"},
      {E::Io{"/f", IoError::os(EACCES)}, "io error for /f: Permission denied (os error 13)"},
      {E::ZipArchive{"a.zip", invalid}, "zip archive error for a.zip: invalid Zip archive: not a zip archive"},
      {E::ZipArchive{"a.zip", zip_io}, "zip archive error for a.zip: Input/output error (os error 5)"},
      {E::Zip{"stops.txt", unsupported}, "zip error for stops.txt: unsupported Zip archive: encrypted file"},
      {E::Zip{"stops.txt", not_found}, "zip error for stops.txt: specified file not found in archive"},
      {E::IoRead{"a.zip", "stops.txt", IoError::os(ENOENT)},
       "io error while reading stops.txt from a.zip: No such file or directory (os error 2)"},
      {E::IoRead{"a.zip", "stops.txt", IoError::invalid_data("invalid compressed data")},
       "io error while reading stops.txt from a.zip: invalid compressed data"},
      {E::Csv{CsvRowError{.file_name = "stops.txt", .message = "boom"}},
       "csv parse error: csv error in stops.txt: boom"},
      {E::Json{"locations.geojson", "EOF while parsing"},
       "json parse error for locations.geojson: EOF while parsing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(c.error), c.text);
  }
  // kind() reports which variant the error holds.
  EXPECT_EQ(GtfsInputError(E::IoRead{"p", "n", IoError::os(1)}).kind(), E::Kind::IoRead);
  EXPECT_EQ(GtfsInputError(E::Json{"n", "s"}).kind(), E::Kind::Json);
}

// The debug form escapes quotes and backslashes in the file name and prints the limit in full,
// even at UINT64_MAX.
TEST(InputErrorText, LimitExceededDisplaysAndDiagnosticForm) {
  const LimitExceeded member{LimitKind::Member, "stops.txt", 1000};
  const LimitExceeded total{LimitKind::Total, "stop_times.txt", 8589934592};
  EXPECT_EQ(fmt_limit_exceeded(member), "zip member 'stops.txt' exceeds the 1000-byte per-file limit");
  EXPECT_EQ(fmt_limit_exceeded(total),
            "archive exceeds the 8589934592-byte total decompression limit while reading "
            "'stop_times.txt'");
  EXPECT_EQ(debug_limit_exceeded(member),
            "LimitExceeded { kind: Member, file_name: \"stops.txt\", limit: 1000 }");
  EXPECT_EQ(debug_limit_exceeded(LimitExceeded{LimitKind::Total, "a\"b\\c", UINT64_MAX}),
            "LimitExceeded { kind: Total, file_name: \"a\\\"b\\\\c\", limit: 18446744073709551615 }");
  EXPECT_EQ(debug_limit_kind(LimitKind::Member), "Member");
  EXPECT_EQ(debug_limit_kind(LimitKind::Total), "Total");
  // The limit error of a reader displays its message alone.
  EXPECT_EQ(fmt_io_error(IoError::limit_exceeded(member)), fmt_limit_exceeded(member));
  EXPECT_EQ(fmt_os_error(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(fmt_os_error(99999), "Unknown error 99999 (os error 99999)");
}

// member_too_large_error takes the size found and then the limit. A member stopped at a limit of
// 1000 is reported as 1001 bytes, the one byte past the limit that showed it was too large.
TEST(InputErrorText, LimitErrorsOfMembers) {
  EXPECT_EQ(text_of(member_too_large_error("a.zip", "stops.txt", 1001, 1000)),
            "io error while reading stops.txt from a.zip: 'stops.txt' is 1001 bytes, exceeding the "
            "1000-byte per-file limit");
  EXPECT_EQ(text_of(total_limit_error("a.zip", "stops.txt", 5000)),
            "io error while reading stops.txt from a.zip: archive exceeds the 5000-byte total "
            "decompression limit while reading 'stops.txt'");

  const IoError member = IoError::limit_exceeded({LimitKind::Member, "stops.txt", 1000});
  const IoError member_max = IoError::limit_exceeded({LimitKind::Member, "stops.txt", UINT64_MAX});
  const IoError total = IoError::limit_exceeded({LimitKind::Total, "stops.txt", 1});
  // limit_error_for_member takes the member limit, then the run's total limit, then the I/O error.
  // A member payload becomes the too-large error at limit + 1. At UINT64_MAX the reported size
  // stays UINT64_MAX.
  EXPECT_EQ(text_of(limit_error_for_member("p", "stops.txt", 1000, 7000, member)),
            text_of(member_too_large_error("p", "stops.txt", 1001, 1000)));
  EXPECT_EQ(text_of(limit_error_for_member("p", "stops.txt", UINT64_MAX, 7000, member_max)),
            text_of(member_too_large_error("p", "stops.txt", UINT64_MAX, UINT64_MAX)));
  // The total limit in the text is the run's, not the one in the payload.
  EXPECT_EQ(text_of(limit_error_for_member("p", "stops.txt", 1000, 7000, total)),
            text_of(total_limit_error("p", "stops.txt", 7000)));
  // An I/O error without a limit payload becomes a plain IoRead error carrying the archive path
  // and member name.
  const GtfsInputError other = limit_error_for_member("p", "stops.txt", 1000, 7000, IoError::os(EIO));
  ASSERT_NE(other.get<GtfsInputError::IoRead>(), nullptr);
  EXPECT_EQ(text_of(other), "io error while reading stops.txt from p: Input/output error (os error 5)");
}

// ---- zip listing ---------------------------------------------------------------

TEST(ZipListing, TopLevelNamesStrictEncodingAndDeclaredSizes) {
  TempDir dir;
  // Only top-level names are listed. The folder entry, "feed/stops.txt" and the backslash path
  // "win\\routes.txt" are left out. Entries that cannot be opened are still listed, and duplicate
  // names appear once for each entry.
  const std::string path = zip_at(
      dir, {
               {.name = "agency.txt", .data = "agency_id\n"},
               {.name = "feed/", .data = "", .method = 0},
               {.name = "feed/stops.txt", .data = "x"},
               {.name = "win\\routes.txt", .data = "x"},
               {.name = "caf\xC3\xA9.txt", .data = "x"},  // UTF-8 bytes, flag clear
               {.name = "na\xC3\xAFve.txt", .data = "y", .utf8_flag = true},
               {.name = "liar.txt", .data = std::string(5000, 'a'), .declared_size = 12},
               {.name = "odd.bin", .data = "zzz", .method = 14},  // cannot be opened
               {.name = "locked.txt", .data = "secret", .method = 0, .encrypted = true},
               {.name = "broken.txt", .data = "abc", .damaged_local_header = true},
               {.name = "dup.txt", .data = "a"},
               {.name = "dup.txt", .data = "abcd"},
           });
  const GtfsInput input = open_input(path, kZip);
  auto names = list_member_names(input);
  ASSERT_TRUE(names) << text_of(names.error());
  const std::vector<std::string> expected = {
      "agency.txt",  "caf\xE2\x94\x9C\xE2\x8C\x90.txt",  // "caf├⌐.txt": code page 437
      "na\xC3\xAFve.txt", "liar.txt", "odd.bin", "locked.txt", "broken.txt", "dup.txt", "dup.txt"};
  EXPECT_EQ(*names, expected);

  auto sizes = list_input_sizes(input);
  ASSERT_TRUE(sizes) << text_of(sizes.error());
  // Eight distinct top-level names; the two "dup.txt" entries share one key.
  EXPECT_EQ(sizes->size(), 8u);
  EXPECT_EQ(sizes->at("agency.txt"), 10u);
  EXPECT_EQ(sizes->at("liar.txt"), 12u);  // as declared, not as it inflates
  EXPECT_EQ(sizes->at("dup.txt"), 1u);    // the first entry: the one a read takes
  EXPECT_EQ(sizes->count("feed/stops.txt"), 0u);
  EXPECT_EQ(sizes->count("stops.txt"), 0u);

  // The unopenable entries fail only their own reads.
  auto agency = read_member(input, "agency.txt");
  ASSERT_TRUE(agency) << text_of(agency.error());
  EXPECT_EQ(*agency, "agency_id\n");
  // A duplicate name reads the first entry, matching the size the listing kept.
  auto dup = read_member(input, "dup.txt");
  ASSERT_TRUE(dup) << text_of(dup.error());
  EXPECT_EQ(*dup, "a");
}

TEST(ZipListing, UnicodePathExtraFieldRenamesAnEntry) {
  // libzip takes the name of an Info-ZIP Unicode Path extra field whose
  // checksum matches the header name.
  TempDir dir;
  const std::string path = zip_at(
      dir, {{.name = "plain.txt",
             .data = "x",
             .central_extra = testing::unicode_path_extra("plain.txt", "uni\xE2\x82\xAC.txt")}});
  auto names = list_member_names(open_input(path, kZip));
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{"uni\xE2\x82\xAC.txt"});
}

// True only when an entry below the top level, with either slash and including "../", has the name
// of a known GTFS file ignoring case. A known name at the top level, a directory entry named like
// one, and unknown nested names all give false.
TEST(ZipListing, KnownFileInSubfolderIgnoringCase) {
  TempDir dir;
  struct Case {
    std::vector<std::string> names;
    bool expected;
  };
  const Case cases[] = {
      {{"agency.txt", "feed/STOPS.TXT"}, true},
      {{"deep/er/calendar.txt"}, true},
      {{"win\\trips.txt"}, true},
      {{"../stops.txt"}, true},
      {{"feed/readme.txt", "stops.txt"}, false},
      {{"stops.txt/"}, false},  // a directory entry
      {{"feed/"}, false},
      {{"stops.txt"}, false},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::vector<TestZipEntry> entries;
    for (const std::string& n : c.names) entries.push_back({.name = n, .data = "x"});
    const std::string path = zip_at(dir, entries, fmt::format("case{}.zip", i++));
    auto r = has_gtfs_file_in_subfolder(open_input(path, kZip));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.expected) << c.names.front();
  }
}

// Bytes that are not an archive give a ZipArchive error. A missing path gives an Io error for the
// path itself, from every operation.
TEST(ZipListing, OpenFailures) {
  TempDir dir;
  write_file(dir / "junk.zip", "this is not a zip archive at all, not even close");
  auto junk = list_member_names(open_input((dir / "junk.zip").string(), kZip));
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().kind(), GtfsInputError::Kind::ZipArchive);
  EXPECT_EQ(text_of(junk.error()), "zip archive error for " + (dir / "junk.zip").string() +
                                       ": invalid Zip archive: not a zip archive");

  const std::string missing = (dir / "missing.zip").string();
  auto gone = list_input_sizes(open_input(missing, kZip));
  ASSERT_FALSE(gone);
  EXPECT_EQ(text_of(gone.error()),
            "io error for " + missing + ": No such file or directory (os error 2)");
  auto sub = has_gtfs_file_in_subfolder(open_input(missing, kZip));
  ASSERT_FALSE(sub);
  EXPECT_EQ(sub.error().kind(), GtfsInputError::Kind::Io);
}

TEST(ZipListing, DamagedArchivesFailAsArchiveErrors) {
  TempDir dir;
  const std::string good = build_zip({{.name = "stops.txt", .data = "stop_id\n1\n"},
                                      {.name = "agency.txt", .data = "agency_id\n"}});
  // The end-of-central-directory record is found by its signature. Per the ZIP layout, offsets 8
  // and 10 hold the entry counts and offsets 16 to 19 the central directory's start.
  const std::size_t eocd = good.rfind("PK\x05\x06");
  // Dropping the last 10 bytes cuts into the end-of-central-directory record.
  std::string truncated = good.substr(0, good.size() - 10);
  std::string too_many = good;
  too_many[eocd + 8] = 9;  // entries on this disk
  too_many[eocd + 10] = 9;  // entries in total
  std::string cd_past_end = good;
  // Setting the low and high bytes of the central directory offset makes it point far past the end
  // of the file.
  cd_past_end[eocd + 16] = '\x7F';
  cd_past_end[eocd + 19] = '\x7F';
  int i = 0;
  for (const std::string& bytes : {truncated, too_many, cd_past_end}) {
    const fs::path p = dir / fmt::format("d{}.zip", i++);
    write_file(p, bytes);
    auto names = list_member_names(open_input(p.string(), kZip));
    ASSERT_FALSE(names) << p;
    EXPECT_EQ(names.error().kind(), GtfsInputError::Kind::ZipArchive) << text_of(names.error());
  }
}

// Each of 300 rounds overwrites one to four random bytes of a valid archive. Small limits of 4096
// and 1 MiB keep any read short, and any read that still succeeds must stay within the 4096-byte
// member limit.
TEST(ZipListing, RandomlyCorruptedArchivesNeverCrash) {
  // Whatever the damage, every operation returns a value or an input error.
  TempDir dir;
  const std::string good = build_zip({{.name = "stops.txt", .data = std::string(3000, 's')},
                                      {.name = "Agency.txt", .data = "agency_id\n1\n"},
                                      {.name = "feed/trips.txt", .data = "t", .method = 0}});
  std::mt19937 rng(5);
  const fs::path p = dir / "fuzz.zip";
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    write_file(p, bytes);
    const GtfsInput input = open_input(p.string(), kZip, {4096, 1 << 20});
    (void)list_member_names(input);
    (void)list_input_sizes(input);
    (void)has_gtfs_file_in_subfolder(input);
    for (const char* name : {"stops.txt", "agency.txt"}) {
      auto r = read_member(input, name);
      if (r) {
        EXPECT_LE(r->size(), 4096u);
      }
    }
  }
}

// ---- directory listing --------------------------------------------------------

TEST(DirListing, RegularFilesOnlyWithLossyNames) {
  // Only regular files at the top level are listed: the symlink, the FIFO and the subfolder with
  // its file are left out. A name that is not valid UTF-8 comes back with its bad byte replaced.
  // Directory order is not fixed, so the names are sorted before comparing.
  TempDir dir;
  write_file(dir / "stops.txt", "abc");
  write_file(dir / "notes.md", "hello world");
  write_file(dir / "bad\xFFname.txt", "q");
  fs::create_directory(dir / "extra");
  write_file(dir / "extra" / "agency.txt", "x");
  fs::create_symlink(dir / "stops.txt", dir / "link.txt");
  ::mkfifo((dir / "pipe").c_str(), 0600);

  const GtfsInput input = open_input(dir.str(), kDir);
  auto names = list_member_names(input);
  ASSERT_TRUE(names) << text_of(names.error());
  std::vector<std::string> sorted = *names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"bad\xEF\xBF\xBDname.txt", "notes.md", "stops.txt"}));

  auto sizes = list_input_sizes(input);
  ASSERT_TRUE(sizes) << text_of(sizes.error());
  EXPECT_EQ(sizes->size(), 3u);
  EXPECT_EQ(sizes->at("stops.txt"), 3u);
  EXPECT_EQ(sizes->at("notes.md"), 11u);
  EXPECT_EQ(sizes->at("bad\xEF\xBF\xBDname.txt"), 1u);

  // A missing folder is an Io error naming the path.
  auto missing = list_member_names(open_input((dir / "nope").string(), kDir));
  ASSERT_FALSE(missing);
  EXPECT_EQ(text_of(missing.error()),
            "io error for " + (dir / "nope").string() + ": No such file or directory (os error 2)");
}

// ---- reading members ------------------------------------------------------------

TEST(ZipRead, ResolvesExactThenCaseInsensitiveTopLevelNames) {
  TempDir dir;
  struct Case {
    std::vector<TestZipEntry> entries;
    std::string request;
    std::optional<std::string> content;  // nothing: MissingFile
  };
  // An exact name wins over folded ones. Among folded matches the first entry in archive order
  // wins, so "STOPS.TXT" beats "Stops.txt". Nested names, directory entries, traversal and
  // absolute names, and non-ASCII look-alikes give MissingFile.
  const Case cases[] = {
      {{{.name = "Stops.txt", .data = "capital"}}, "stops.txt", "capital"},
      {{{.name = "STOPS.TXT", .data = "upper"}, {.name = "Stops.txt", .data = "title"}},
       "stops.txt",
       "upper"},
      {{{.name = "STOPS.TXT", .data = "upper"}, {.name = "stops.txt", .data = "exact"}},
       "stops.txt",
       "exact"},
      {{{.name = "feed/stops.txt", .data = "nested"}}, "stops.txt", std::nullopt},
      {{{.name = "stops.txt/", .data = "", .method = 0}}, "stops.txt", std::nullopt},
      {{}, "stops.txt", std::nullopt},
      // A later entry that cannot be opened does not stop a folded match.
      {{{.name = "Stops.txt", .data = "ok"}, {.name = "x.bin", .data = "z", .method = 14}},
       "stops.txt",
       "ok"},
      {{{.name = "stored.txt", .data = "plain bytes", .method = 0}}, "stored.txt", "plain bytes"},
      // Path traversal and absolute names are never top-level members.
      {{{.name = "../stops.txt", .data = "up"},
        {.name = "/stops.txt", .data = "root"},
        {.name = "..\\stops.txt", .data = "win"}},
       "stops.txt",
       std::nullopt},
      // Only ASCII letters fold: a long s is no s.
      {{{.name = "\xC5\xBFtops.txt", .data = "long s", .utf8_flag = true}}, "stops.txt", std::nullopt},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string path = zip_at(dir, c.entries, fmt::format("r{}.zip", i++));
    auto r = read_member(open_input(path, kZip), c.request);
    if (c.content) {
      ASSERT_TRUE(r) << text_of(r.error());
      EXPECT_EQ(*r, *c.content);
    } else {
      ASSERT_FALSE(r);
      // MissingFile carries the requested name, not the name of any entry.
      std::string expected = "missing file in input: ";
      expected += c.request;
      EXPECT_EQ(text_of(r.error()), expected);
    }
  }
}

// Entries that are matched but cannot be opened give Zip errors under the name that was asked for:
// "agency.txt", not "AGENCY.TXT". A damaged local header fails the same way.
TEST(ZipRead, AnEntryThatCannotBeOpenedFailsWithTheRequestedName) {
  TempDir dir;
  const std::string path = zip_at(dir, {
                                           {.name = "AGENCY.TXT", .data = "x", .method = 12},
                                           {.name = "stops.txt", .data = "s", .encrypted = true},
                                           {.name = "routes.txt", .data = "r", .damaged_local_header = true},
                                       });
  const GtfsInput input = open_input(path, kZip);
  auto agency = read_member(input, "agency.txt");
  ASSERT_FALSE(agency);
  EXPECT_EQ(text_of(agency.error()),
            "zip error for agency.txt: unsupported Zip archive: compression method not supported");
  auto stops = read_member(input, "stops.txt");
  ASSERT_FALSE(stops);
  EXPECT_EQ(text_of(stops.error()), "zip error for stops.txt: unsupported Zip archive: encrypted file");
  auto routes = read_member(input, "routes.txt");
  ASSERT_FALSE(routes);
  EXPECT_EQ(routes.error().kind(), GtfsInputError::Kind::Zip);
  EXPECT_EQ(routes.error().get<GtfsInputError::Zip>()->name, "routes.txt");
}

TEST(ZipRead, EntriesTheArchiveLibraryRefusesFailOnlyTheirOwnReads) {
  // The library refuses the whole directory for a name flagged as UTF-8 that
  // is not, and for an encryption method without its header; the other
  // members still read, and the refused ones are listed.
  TempDir dir;
  const std::string path = zip_at(dir, {
      {.name = "stops.txt", .data = "stop_id\nS1\n"},
      {.name = "junk\xFF\xFE.bin", .data = "x", .method = 0, .utf8_flag = true},
      {.name = "caf\x82.bin", .data = "y", .method = 99},
      {.name = "routes.txt", .data = "route_id\n", .method = 99},
      {.name = "agency.txt", .data = "agency_id\nA\n", .method = 0},
  });
  const GtfsInput input = open_input(path, kZip);
  auto names = list_member_names(input);
  ASSERT_TRUE(names) << text_of(names.error());
  // The refused names are listed as well, with bytes that are not valid UTF-8 replaced.
  EXPECT_EQ(*names, (std::vector<std::string>{"stops.txt", "junk\xEF\xBF\xBD\xEF\xBF\xBD.bin",
                                              "caf\xC3\xA9.bin", "routes.txt", "agency.txt"}));
  auto stops = read_member(input, "stops.txt");
  ASSERT_TRUE(stops) << text_of(stops.error());
  EXPECT_EQ(*stops, "stop_id\nS1\n");
  // The request is folded too: "AGENCY.txt" finds "agency.txt".
  auto agency = read_member(input, "AGENCY.txt");
  ASSERT_TRUE(agency) << text_of(agency.error());
  EXPECT_EQ(*agency, "agency_id\nA\n");
  auto routes = read_member(input, "routes.txt");
  ASSERT_FALSE(routes);
  EXPECT_EQ(text_of(routes.error()),
            "zip error for routes.txt: invalid Zip archive: archive is inconsistent");
  // Sizes still come from the listing, including the refused routes.txt.
  auto sizes = list_input_sizes(input);
  ASSERT_TRUE(sizes);
  EXPECT_EQ(sizes->at("stops.txt"), 11u);
  EXPECT_EQ(sizes->at("routes.txt"), 9u);

  // Of all five members, only the two .bin names produce a notice, each reported under its listed
  // name.
  auto scanned = scan_input_files(InputLocation{path, kZip}, InputLimits{});
  ASSERT_TRUE(scanned);
  std::vector<std::string> unknown;
  for (const ValidationNotice& n : *scanned) {
    unknown.push_back(*n.context().at("filename").if_string());
  }
  EXPECT_EQ(unknown, (std::vector<std::string>{"junk\xEF\xBF\xBD\xEF\xBF\xBD.bin", "caf\xC3\xA9.bin"}));
}

TEST(ZipRead, CorruptCompressedDataIsAReadErrorWithTheReason) {
  TempDir dir;
  TestZipEntry e{.name = "stops.txt", .data = "", .method = 8};
  e.data = "\xFF\xFF\xFF\xFF garbage that is no deflate stream";
  // Stored as if deflated: the bytes are given raw with method 8.
  std::string bytes = build_zip({{.name = "stops.txt", .data = e.data, .method = 0}});
  // Offset 8 of the local file header and offset 10 of the central directory header hold the
  // compression method, per the ZIP layout.
  bytes[8] = 8;  // local header method
  const std::size_t cd = bytes.find("PK\x01\x02");
  bytes[cd + 10] = 8;  // central directory method
  write_file(dir / "bad.zip", bytes);
  auto r = read_member(open_input((dir / "bad.zip").string(), kZip), "stops.txt");
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().kind(), GtfsInputError::Kind::IoRead);
  EXPECT_EQ(text_of(r.error()), "io error while reading stops.txt from " + (dir / "bad.zip").string() +
                                    ": invalid compressed data");
}

// With no exact name, the folded search takes the first regular file in byte order. ASCII upper
// case sorts before lower case, so "STOPS.txt" beats "Stops.txt". An exact name is still
// preferred: "agency.txt" reads its own file.
TEST(DirRead, ResolvesExactThenSortedCaseInsensitiveRegularFiles) {
  TempDir dir;
  write_file(dir / "Stops.txt", "title");
  write_file(dir / "STOPS.txt", "upper");
  write_file(dir / "agency.txt", "exact");
  fs::create_symlink(dir / "agency.txt", dir / "Routes.txt");
  fs::create_directory(dir / "TRIPS.TXT");
  const GtfsInput input = open_input(dir.str(), kDir);

  auto stops = read_member(input, "stops.txt");
  ASSERT_TRUE(stops) << text_of(stops.error());
  EXPECT_EQ(*stops, "upper");  // upper-case letters sort first
  auto agency = read_member(input, "agency.txt");
  ASSERT_TRUE(agency);
  EXPECT_EQ(*agency, "exact");
  // Links and directories are passed over by the folded search.
  for (const char* name : {"routes.txt", "trips.txt"}) {
    auto r = read_member(input, name);
    ASSERT_FALSE(r);
    EXPECT_EQ(text_of(r.error()), std::string("missing file in input: ") + name);
  }
}

// An exact name that is not a regular file is NotAFile, naming the kind found, even for a link to
// a real file. The link is not followed.
TEST(DirRead, NonRegularFilesAreNotFilesNamingWhatWasFound) {
  TempDir dir;
  write_file(dir / "real.txt", "data");
  fs::create_symlink(dir / "real.txt", dir / "stops.txt");
  fs::create_symlink("/dev/null", dir / "shapes.txt");
  fs::create_directory(dir / "routes.txt");
  ::mkfifo((dir / "trips.txt").c_str(), 0600);
  const GtfsInput input = open_input(dir.str(), kDir);
  const std::pair<const char*, const char*> cases[] = {
      {"stops.txt", "symbolic link"},
      {"shapes.txt", "symbolic link"},
      {"routes.txt", "directory"},
      {"trips.txt", "FIFO"},
  };
  for (const auto& [name, found] : cases) {
    auto r = read_member(input, name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(text_of(r.error()), std::string("expected file but found ") + found + ": " +
                                      (dir / name).string());
  }
  // A device met when the opened file is examined.
  auto device = read_file_limited("/dev/null", "shapes.txt", input);
  ASSERT_FALSE(device);
  EXPECT_EQ(text_of(device.error()), "expected file but found device: /dev/null");
}

TEST(DirRead, UnreadableFileIsAnIoErrorWithItsPath) {
  // Root ignores file permissions, so the read would succeed and the test would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  write_file(dir / "stops.txt", "data");
  fs::permissions(dir / "stops.txt", fs::perms::none);
  // The error names the file's own path, not the folder.
  auto r = read_member(open_input(dir.str(), kDir), "stops.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(text_of(r.error()),
            "io error for " + (dir / "stops.txt").string() + ": Permission denied (os error 13)");
}

// ---- limits while reading ---------------------------------------------------------

TEST(MemberLimits, DeclaredSizeIsCheckedBeforeReading) {
  // The declared size is checked before any byte is read. 100 passes and draws 100, leaving 900 of
  // 1000. 101 fails and draws nothing, in both archives and folders.
  TempDir dir;
  const std::string path = zip_at(dir, {{.name = "exact.txt", .data = std::string(100, 'a')},
                                        {.name = "over.txt", .data = std::string(101, 'b')}});
  write_file(dir / "over.txt", std::string(101, 'b'));
  write_file(dir / "exact.txt", std::string(100, 'a'));
  for (std::uint8_t kind : {kZip, kDir}) {
    const GtfsInput input = open_input(kind == kZip ? path : dir.str(), kind, {100, 1000});
    auto exact = read_member(input, "exact.txt");
    ASSERT_TRUE(exact) << text_of(exact.error());
    EXPECT_EQ(exact->size(), 100u);
    EXPECT_EQ(input.budget->load(), 900u);

    auto over = read_member(input, "over.txt");
    ASSERT_FALSE(over);
    const std::string where = kind == kZip ? path : (dir / "over.txt").string();
    EXPECT_EQ(text_of(over.error()), "io error while reading over.txt from " + where +
                                         ": 'over.txt' is 101 bytes, exceeding the 100-byte "
                                         "per-file limit");
    EXPECT_EQ(input.budget->load(), 900u);  // nothing was read
  }
}

// The small declared size passes the check, so the reader must stop once it has 1001 bytes. The
// budget shows at most 1000 bytes were drawn.
TEST(MemberLimits, ZipBombStopsAtTheMemberLimit) {
  TempDir dir;
  // 8 MiB of zeros deflate to a few KiB and declare a size of 10 bytes.
  const std::string path = zip_at(
      dir, {{.name = "stops.txt", .data = std::string(8 << 20, '\0'), .declared_size = 10}});
  const GtfsInput input = open_input(path, kZip, {1000, 1 << 30});
  auto r = read_member(input, "stops.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(text_of(r.error()), "io error while reading stops.txt from " + path +
                                    ": 'stops.txt' is 1001 bytes, exceeding the 1000-byte "
                                    "per-file limit");
  // Only what the limit let through was drawn from the budget.
  EXPECT_GE(input.budget->load(), (1u << 30) - 1000u);
}

// "a.txt" draws 600, leaving 400. "b.txt" declares 600, within the total limit of 1000, but its
// draw of 600 does not fit in 400 and takes nothing. "c.txt" then draws 300, leaving 100.
TEST(MemberLimits, TotalBudgetIsDrawnAllOrNothing) {
  TempDir dir;
  const std::string path = zip_at(dir, {{.name = "a.txt", .data = std::string(600, 'a')},
                                        {.name = "b.txt", .data = std::string(600, 'b')},
                                        {.name = "c.txt", .data = std::string(300, 'c')}});
  const GtfsInput input = open_input(path, kZip, {10000, 1000});
  ASSERT_TRUE(read_member(input, "a.txt"));
  EXPECT_EQ(input.budget->load(), 400u);
  auto b = read_member(input, "b.txt");  // passes the check, fails its one read
  ASSERT_FALSE(b);
  EXPECT_EQ(text_of(b.error()), "io error while reading b.txt from " + path +
                                    ": archive exceeds the 1000-byte total decompression limit "
                                    "while reading 'b.txt'");
  EXPECT_EQ(input.budget->load(), 400u);
  EXPECT_EQ(input.ledger->failed_draws.load(), 1u);
  ASSERT_TRUE(read_member(input, "c.txt"));
  EXPECT_EQ(input.budget->load(), 100u);
  EXPECT_EQ(input.ledger->given_back.load(), 0u);
}

// The check before reading compares the declared size with the total limit,
// not with what other members have left of the budget; the reads enforce
// that. Whether a draw was made shows in the ledger.
TEST(MemberLimits, DeclaredSizeIsCheckedAgainstTheTotalLimitNotWhatIsLeft) {
  const std::string total_error =
      "archive exceeds the {}-byte total decompression limit while reading 'stops.txt'";
  struct Case {
    const char* title;
    std::uint8_t kind;
    std::size_t holds;
    std::optional<std::uint32_t> declares;
    std::uint64_t total_limit;
    std::uint64_t left;
    bool read;
    std::uint64_t failed_draws;
  };
  // Traced: declaring 12 against 6 left still reads, since only the 5 bytes held are drawn.
  // Declaring 12 past a total of 11 fails before any draw. A 12-byte member against a total of 12
  // passes the check but fails its draw of 12 with only 11 left, so one failed draw is counted.
  const std::vector<Case> cases = {
      {"zip: declares more than is left, holds less", kZip, 5, 12, 1000, 6, true, 0},
      {"zip: declares more than the total limit", kZip, 5, 12, 11, 11, false, 0},
      {"zip: declares the total limit, finds less left", kZip, 12, {}, 12, 11, false, 1},
      {"folder: over the total limit", kDir, 12, {}, 11, 11, false, 0},
      {"folder: within the total limit, over what is left", kDir, 12, {}, 1000, 11, false, 1},
      {"folder: exactly what is left", kDir, 12, {}, 1000, 12, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    const std::string data(c.holds, 's');
    const std::string path =
        zip_at(dir, {{.name = "stops.txt", .data = data, .declared_size = c.declares}});
    write_file(dir / "stops.txt", data);
    const GtfsInput input =
        open_input(c.kind == kZip ? path : dir.str(), c.kind, {1000, c.total_limit});
    // Storing the budget makes it look as if other members had already drawn from it.
    input.budget->store(c.left);
    auto r = read_member(input, "stops.txt");
    EXPECT_EQ(input.ledger->failed_draws.load(), c.failed_draws);
    if (c.read) {
      ASSERT_TRUE(r) << text_of(r.error());
      EXPECT_EQ(*r, data);
      EXPECT_EQ(input.budget->load(), c.left - c.holds);
    } else {
      ASSERT_FALSE(r);
      const std::string text = text_of(r.error());
      // The format string is built at run time, so fmt::runtime is needed.
      EXPECT_NE(text.find(fmt::format(fmt::runtime(total_error), c.total_limit)), std::string::npos)
          << text;
      EXPECT_EQ(input.budget->load(), c.left);
    }
  }
}

// A read below a cap: a zip member that reaches the cap is dropped with every
// byte it drew given back; a folder member is read whole; a limit met before
// the cap fails as in a whole read.
TEST(MemberLimits, ReadBelowACapGivesBackWhatAMemberThatReachesItDrew) {
  constexpr std::uint64_t kCap = 5000;
  constexpr std::uint64_t kTotal = 100'000;
  struct Case {
    const char* title;
    std::uint8_t kind;
    std::size_t holds;
    std::uint64_t member_limit;
    std::optional<std::size_t> whole;  // the bytes read; none when the read stopped
    std::uint64_t given_back;
    std::string error;  // empty: no error
  };
  // A member that reaches the cap, with at least kCap bytes, is dropped and gives back exactly
  // kCap, even when it holds three times that. A member limit of 4000 below the cap fails first,
  // with nothing given back. A folder member is read whole past the cap.
  const std::vector<Case> cases = {
      {"one byte short of the cap", kZip, kCap - 1, 1'000'000, kCap - 1, 0, ""},
      {"exactly the cap", kZip, kCap, 1'000'000, std::nullopt, kCap, ""},
      {"far past the cap", kZip, 3 * kCap, 1'000'000, std::nullopt, kCap, ""},
      {"member limit below the cap", kZip, 3 * kCap, 4000, std::nullopt, 0,
       "'stops.txt' is 4001 bytes, exceeding the 4000-byte per-file limit"},
      {"a folder member is read whole", kDir, 3 * kCap, 1'000'000, 3 * kCap, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    const std::string data(c.holds, 'x');
    // The archive declares 10 bytes whatever the member holds.
    const std::string path =
        zip_at(dir, {{.name = "stops.txt", .data = data, .declared_size = 10}});
    write_file(dir / "stops.txt", data);
    const GtfsInput input =
        open_input(c.kind == kZip ? path : dir.str(), c.kind, {c.member_limit, kTotal});
    // The outer result carries errors; an empty inner value means the member reached the cap and
    // was dropped.
    auto r = read_member_below(input, "stops.txt", kCap);
    EXPECT_EQ(input.ledger->given_back.load(), c.given_back);
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_NE(text_of(r.error()).find(c.error), std::string::npos) << text_of(r.error());
      continue;
    }
    ASSERT_TRUE(r) << text_of(r.error());
    if (c.whole) {
      ASSERT_TRUE(r->has_value());
      EXPECT_EQ(**r, data);
      EXPECT_EQ(input.budget->load(), kTotal - c.holds);
    } else {
      EXPECT_FALSE(r->has_value());
      EXPECT_EQ(input.budget->load(), kTotal);
    }
  }
}

// The declared 10 bytes pass every check, so the total limit of 3000 is what stops the 5000-byte
// read. The budget never goes below what the failed draw left.
TEST(MemberLimits, LyingSizeTripsTheTotalBudgetWhileReading) {
  TempDir dir;
  const std::string path =
      zip_at(dir, {{.name = "stops.txt", .data = std::string(5000, 'x'), .declared_size = 10}});
  const GtfsInput input = open_input(path, kZip, {UINT64_MAX, 3000});
  auto r = read_member(input, "stops.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(text_of(r.error()), "io error while reading stops.txt from " + path +
                                    ": archive exceeds the 3000-byte total decompression limit "
                                    "while reading 'stops.txt'");
  EXPECT_LE(input.budget->load(), 3000u);
}

// A source of endless bytes that records what it was asked for.
class CountingSource final : public ByteReader {
 public:
  // Fills each request with 'x' until its bytes run out, then returns 0. requests and delivered
  // let a test see what the reader above it asked for.
  explicit CountingSource(std::uint64_t available) : available_(available) {}
  IoResult<std::size_t> read(char* buf, std::size_t len) override {
    requests.push_back(len);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, available_));
    std::fill(buf, buf + n, 'x');
    available_ -= n;
    delivered += n;
    return n;
  }
  std::vector<std::size_t> requests;
  std::uint64_t delivered = 0;

 private:
  std::uint64_t available_;
};

class FailingSource final : public ByteReader {
 public:
  // Fails every read with EIO, so errors can be checked passing through unchanged.
  IoResult<std::size_t> read(char*, std::size_t) override { return err(IoError::os(EIO)); }
};

// Member limit 100: the first read takes 60, leaving 40. The next read asks the source for 41, one
// byte past the remaining limit, so a member over the limit is detected without reading further.
// The failed read draws nothing from the budget.
TEST(LimitedReader, AsksForAtMostRemainingPlusOneAndStops) {
  auto budget = std::make_shared<DecompressionBudget>(1'000'000);
  auto source = std::make_unique<CountingSource>(1'000'000);
  CountingSource* src = source.get();
  LimitedMemberReader reader(std::move(source), "stops.txt", budget, 100, 1'000'000);
  std::vector<char> buf(4096);
  auto first = reader.read(buf.data(), 60);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 60u);
  EXPECT_EQ(reader.remaining(), 40u);
  auto second = reader.read(buf.data(), buf.size());
  ASSERT_FALSE(second);
  EXPECT_EQ(src->requests.back(), 41u);
  EXPECT_EQ(src->delivered, 101u);  // stopped after limit + 1 bytes
  ASSERT_TRUE(second.error().limit);
  EXPECT_EQ(*second.error().limit, (LimitExceeded{LimitKind::Member, "stops.txt", 100}));
  EXPECT_EQ(budget->load(), 1'000'000u - 60u);  // the failed read took nothing
}

// Exactly 100 bytes pass because the extra byte asked for never arrives. The next read gives 0,
// and so does a zero-length read.
TEST(LimitedReader, MemberOfExactlyTheLimitPasses) {
  auto budget = std::make_shared<DecompressionBudget>(1000);
  LimitedMemberReader reader(std::make_unique<CountingSource>(100), "a.txt", budget, 100, 1000);
  std::vector<char> buf(4096);
  auto a = reader.read(buf.data(), buf.size());
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, 100u);
  auto end = reader.read(buf.data(), buf.size());
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);
  EXPECT_EQ(reader.read(buf.data(), 0).value(), 0u);
}

// At UINT64_MAX, remaining + 1 cannot be computed without overflow, so requests stay at the
// caller's buffer size.
TEST(LimitedReader, MaximumLimitNeverShortensARead) {
  auto budget = std::make_shared<DecompressionBudget>(UINT64_MAX);
  auto source = std::make_unique<CountingSource>(1 << 20);
  CountingSource* src = source.get();
  LimitedMemberReader reader(std::move(source), "a.txt", budget, UINT64_MAX, UINT64_MAX);
  std::vector<char> buf(300000);
  ASSERT_TRUE(reader.read(buf.data(), buf.size()));
  ASSERT_TRUE(reader.read(buf.data(), buf.size()));
  EXPECT_EQ(src->requests, (std::vector<std::size_t>{300000, 300000}));
}

// Budget 150: a read of 100 leaves 50. A read of 100 then fails as Total, takes nothing, and
// counts one failed draw. A read of 50 fits and empties the budget. Drawing 0 from an empty budget
// succeeds; drawing 1 does not.
TEST(LimitedReader, BudgetShortOfTheCountTakesNothing) {
  auto budget = std::make_shared<DecompressionBudget>(150);
  auto ledger = std::make_shared<BudgetLedger>();
  LimitedMemberReader reader(std::make_unique<CountingSource>(1000), "t.txt", budget, 1000, 150,
                             ledger);
  std::vector<char> buf(100);
  ASSERT_TRUE(reader.read(buf.data(), 100));
  EXPECT_EQ(budget->load(), 50u);
  auto r = reader.read(buf.data(), 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(*r.error().limit, (LimitExceeded{LimitKind::Total, "t.txt", 150}));
  EXPECT_EQ(budget->load(), 50u);
  EXPECT_EQ(ledger->failed_draws.load(), 1u);
  // A smaller read that fits still goes on.
  auto small = reader.read(buf.data(), 50);
  ASSERT_TRUE(small);
  EXPECT_EQ(budget->load(), 0u);
  EXPECT_EQ(reader.drawn(), 150u);

  EXPECT_TRUE(draw_from_budget(*budget, 0));
  EXPECT_FALSE(draw_from_budget(*budget, 1));
}

// The reader drew 100 + 30 = 130 and another draw took 200, leaving 670. give_back returns only
// the 130, bringing it to 800. A second call returns nothing because drawn() is already 0.
TEST(LimitedReader, GiveBackReturnsWhatTheReaderDrewOnce) {
  auto budget = std::make_shared<DecompressionBudget>(1000);
  auto ledger = std::make_shared<BudgetLedger>();
  LimitedMemberReader reader(std::make_unique<CountingSource>(1000), "t.txt", budget, 1000, 1000,
                             ledger);
  std::vector<char> buf(100);
  ASSERT_TRUE(reader.read(buf.data(), 100));
  ASSERT_TRUE(reader.read(buf.data(), 30));
  ASSERT_TRUE(draw_from_budget(*budget, 200));  // another reader's draw stays drawn
  reader.give_back();
  EXPECT_EQ(budget->load(), 800u);
  EXPECT_EQ(ledger->given_back.load(), 130u);
  EXPECT_EQ(reader.drawn(), 0u);
  reader.give_back();
  EXPECT_EQ(budget->load(), 800u);
  EXPECT_EQ(ledger->given_back.load(), 130u);
}

// An inner error comes through with its kind and code, and the budget is untouched because no
// bytes arrived.
TEST(LimitedReader, InnerErrorsPassUnchanged) {
  auto budget = std::make_shared<DecompressionBudget>(1000);
  LimitedMemberReader reader(std::make_unique<FailingSource>(), "t.txt", budget, 10, 1000);
  char buf[8];
  auto r = reader.read(buf, sizeof buf);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoErrorKind::Os);
  EXPECT_EQ(r.error().os_code, EIO);
  EXPECT_EQ(budget->load(), 1000u);
}

// ---- streaming pieces ---------------------------------------------------------------

TEST(StreamingPieces, FindZipMemberPicksTopLevelExactThenFolded) {
  TempDir dir;
  // Entries sit at indexes 0 to 4. "stops.txt" resolves to its exact match at 2, ahead of
  // "STOPS.TXT" at 1 and the nested name at 0. "trips.txt" folds to 3, and the unopenable entry at
  // 4 does not make the search fail.
  const std::string path = zip_at(dir, {{.name = "feed/stops.txt", .data = "n"},
                                        {.name = "STOPS.TXT", .data = "u"},
                                        {.name = "stops.txt", .data = "e"},
                                        {.name = "Trips.txt", .data = "t"},
                                        {.name = "bad.bin", .data = "b", .method = 14}});
  auto archive = ZipArchiveReader::open(path);
  ASSERT_TRUE(archive);
  EXPECT_EQ(find_zip_member(**archive, "stops.txt").value(), std::optional<std::uint64_t>(2));
  EXPECT_EQ(find_zip_member(**archive, "trips.txt").value(), std::optional<std::uint64_t>(3));
  EXPECT_EQ(find_zip_member(**archive, "routes.txt").value(), std::nullopt);

  write_file(dir / "empty.zip", build_zip({}));
  auto empty = ZipArchiveReader::open((dir / "empty.zip").string());
  ASSERT_TRUE(empty);
  EXPECT_EQ(find_zip_member(**empty, "stops.txt").value(), std::nullopt);
}

// Builds the chain by hand: open the archive, find the entry, open it, wrap it in a limited reader
// charged to the input's budget, then buffer it. fill_until only looks ahead, so the later reads
// still return the whole content, "row" included. The budget falls by exactly the content's size.
TEST(StreamingPieces, LimitedBufferedChainOverAZipEntry) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 50000; ++i) content += "row " + std::to_string(i) + "\n";
  const std::string path = zip_at(dir, {{.name = "stop_times.txt", .data = content},
                                        {.name = "x.bin", .data = "z", .method = 14}});
  const GtfsInput input = open_input(path, kZip, {1 << 30, 1 << 30});
  auto archive = ZipArchiveReader::open(path);
  ASSERT_TRUE(archive);
  const std::uint64_t index = *find_zip_member(**archive, "stop_times.txt").value();
  auto entry = (*archive)->open_entry(index);
  ASSERT_TRUE(entry);
  auto limited = new_limited_member_reader(std::move(entry).value(), "stop_times.txt",
                                           input.limits.member_bytes, input);
  EXPECT_EQ(limited->total_limit(), input.limits.total_bytes);
  auto buffered = buffer_member_reader(std::move(limited));
  EXPECT_EQ(buffered->capacity(), kMemberBufferSize);

  auto head = buffered->fill_until(3);
  ASSERT_TRUE(head);
  ASSERT_GE(head->size(), 3u);
  EXPECT_EQ(std::string_view(head->data(), 3), "row");
  std::string got;
  std::vector<char> buf(7777);
  for (;;) {
    auto r = buffered->read(buf.data(), buf.size());
    ASSERT_TRUE(r);
    if (*r == 0) break;
    got.append(buf.data(), *r);
  }
  EXPECT_EQ(got, content);
  EXPECT_EQ(input.budget->load(), (1u << 30) - content.size());

  auto bad = (*archive)->open_entry(1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(text_of(zip_error_for_member("x.bin", std::move(bad).error())),
            "zip error for x.bin: unsupported Zip archive: compression method not supported");
}

// A source that hands out its bytes a few at a time and then fails.
class TrickleSource final : public ByteReader {
 public:
  // Hands out at most step bytes per call. At the end it returns 0, or EIO when fail_at_end is
  // set.
  TrickleSource(std::string data, std::size_t step, bool fail_at_end)
      : data_(std::move(data)), step_(step), fail_at_end_(fail_at_end) {}
  IoResult<std::size_t> read(char* buf, std::size_t len) override {
    if (pos_ == data_.size()) {
      if (fail_at_end_) return err(IoError::os(EIO));
      return std::size_t{0};
    }
    const std::size_t n = std::min({len, step_, data_.size() - pos_});
    std::copy_n(data_.data() + pos_, n, buf);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t step_;
  bool fail_at_end_;
  std::size_t pos_ = 0;
};

TEST(StreamingPieces, FillUntilKeepsEveryByte) {
  // Capacity 8, fed one byte per call, so every fill_until needs several inner reads.
  BufferedMemberReader reader(std::make_unique<TrickleSource>("\xEF\xBB\xBFid,name\n", 1, false), 8);
  auto three = reader.fill_until(3);
  ASSERT_TRUE(three);
  EXPECT_EQ(std::string(three->data(), three->size()), "\xEF\xBB\xBF");
  reader.consume(2);
  auto more = reader.fill_until(5);  // moves the unread byte to the front
  ASSERT_TRUE(more);
  EXPECT_EQ(std::string(more->data(), more->size()), "\xBFid,n");
  // The eight bytes are the kept unread byte followed by the first seven bytes of "id,name\n".
  auto all = reader.fill_until(100);  // capped at the capacity
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 8u);
  std::string rest;
  char buf[3];
  for (;;) {
    auto r = reader.read(buf, sizeof buf);
    ASSERT_TRUE(r);
    if (*r == 0) break;
    rest.append(buf, *r);
  }
  EXPECT_EQ(rest, "\xBFid,name\n");

  // At the end of a short member, fewer bytes come back; on an error none
  // are lost.
  BufferedMemberReader shorter(std::make_unique<TrickleSource>("ab", 1, true), 8);
  auto failed = shorter.fill_until(3);
  ASSERT_FALSE(failed);
  auto kept = shorter.fill_buf();
  ASSERT_TRUE(kept);
  EXPECT_EQ(std::string(kept->data(), kept->size()), "ab");
  BufferedMemberReader ended(std::make_unique<TrickleSource>("ab", 1, false), 8);
  EXPECT_EQ(ended.fill_until(3)->size(), 2u);
}

// The copy keeps the limit payload and has the InvalidData kind. An error without a payload, or a
// null pointer, gives nothing.
TEST(StreamingPieces, AsLimitExceededCopiesOnlyLimitPayloads) {
  const IoError limit = IoError::limit_exceeded({LimitKind::Total, "stops.txt", 99});
  const std::optional<IoError> copy = as_limit_exceeded(&limit);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->kind, IoErrorKind::InvalidData);
  EXPECT_EQ(*copy->limit, *limit.limit);
  const IoError os = IoError::os(EIO);
  EXPECT_FALSE(as_limit_exceeded(&os));
  EXPECT_FALSE(as_limit_exceeded(nullptr));
}

// Limit payloads become the member or total limit errors, with the input's path "feed.zip" and its
// total limit of 7000. Any other I/O error becomes a Csv error carrying the I/O text.
TEST(StreamingPieces, StreamErrorsOfTheHeaderRead) {
  const GtfsInput input = open_input("feed.zip", kZip, {1000, 7000});
  const IoError member = IoError::limit_exceeded({LimitKind::Member, "stops.txt", 1000});
  const IoError total = IoError::limit_exceeded({LimitKind::Total, "stops.txt", 7000});
  EXPECT_EQ(text_of(stream_io_error(input, "stops.txt", 1000, member)),
            "io error while reading stops.txt from feed.zip: 'stops.txt' is 1001 bytes, exceeding "
            "the 1000-byte per-file limit");
  EXPECT_EQ(text_of(stream_io_error(input, "stops.txt", 1000, total)),
            "io error while reading stops.txt from feed.zip: archive exceeds the 7000-byte total "
            "decompression limit while reading 'stops.txt'");
  const GtfsInputError other = stream_io_error(input, "stops.txt", 1000, IoError::os(EIO));
  ASSERT_EQ(other.kind(), GtfsInputError::Kind::Csv);
  EXPECT_EQ(text_of(other), "csv parse error: csv error in stops.txt: Input/output error (os error 5)");

  // A tokenizer error caused by a tripped limit keeps the limit's text.
  const CsvTokenizerError io_failure = CsvTokenizerError::io(fmt_io_error(total));
  // When the limit is passed along, it replaces the tokenizer's I/O text with the total limit
  // error.
  EXPECT_EQ(text_of(stream_csv_error(input, "stops.txt", 1000, io_failure, &total)),
            text_of(total_limit_error("feed.zip", "stops.txt", 7000)));
  const CsvTokenizerError bad_utf8 =
      CsvTokenizerError::invalid_utf8(CsvPosition{0, 1, 0}, 1, 3);
  const GtfsInputError csv = stream_csv_error(input, "stops.txt", 1000, bad_utf8);
  ASSERT_EQ(csv.kind(), GtfsInputError::Kind::Csv);
  // The tokenizer's field index becomes the row's column_index. With no header passed, there is no
  // field_name.
  const CsvRowError& row = csv.get<GtfsInputError::Csv>()->error;
  EXPECT_EQ(row.file_name, "stops.txt");
  EXPECT_EQ(row.message, fmt_csv_tokenizer_error(bad_utf8));
  EXPECT_EQ(row.column_index, std::optional<std::uint64_t>(1));
  EXPECT_FALSE(row.field_name);  // no header
}

}  // namespace
}  // namespace orvel
