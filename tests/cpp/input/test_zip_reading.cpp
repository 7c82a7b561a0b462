// Reading zip entries from the archive's bytes: damaged, lying and unusual
// archives give, read for read, what libzip's own reader gives; an archive
// whose directory cannot be placed, or any archive under a libzip other than
// the one our reader reproduces, is read through libzip; one opened archive
// serves many threads and every use of a run, all from the one file opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "input/input.hpp"
#include "input/zip_entry.hpp"
#include "input/zip_layout.hpp"
#include "input/zip_lenient.hpp"
#include "input/zip_library_version.hpp"
#include "input/zip_library_version_testing.hpp"
#include "test_input_support.hpp"

namespace orvel {
namespace {

using testing::build_zip;
using testing::put16;
using testing::put32;
using testing::TempDir;
using testing::TestZipEntry;
using testing::write_file;

// The two roads an archive's entries may take: the one the running libzip
// allows (our reader with libzip 1.7.3), and libzip's own handle, which a
// module running with any other version takes.
struct Road {
  const char* title;
  const char* pretended_version;  // none: the running libzip

  bool through_library() const { return pretended_version != nullptr || !own_zip_reader_usable(); }
};
constexpr Road kRoads[] = {{"running libzip", nullptr},
                           {"pretending libzip 1.11.4", "1.11.4"},
                           {"pretending libzip 1.10.1", "1.10.1"}};

// Takes a road for as long as it lives.
class OnRoad {
 public:
  explicit OnRoad(const Road& road) {
    if (road.pretended_version != nullptr) pretend_.emplace(road.pretended_version);
  }

 private:
  std::optional<ScopedZipLibraryVersionForTesting> pretend_;
};

bool opens_through_library(const std::string& path) {
  ZipArchiveResult archive = open_zip_archive(path);
  if (!archive) ADD_FAILURE() << fmt_gtfs_input_error(archive.error());
  return archive && (*archive)->reads_through_library();
}

std::string stop_rows(int n) {
  std::string s = "stop_id,stop_name\n";
  for (int i = 0; i < n; ++i) s += fmt::format("S{},Stop number {} of {}\n", i, i * 7919 % 1000, n);
  return s;
}

void set32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void set16(std::string& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>(v >> 8);
}
std::uint32_t get32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// Where an entry's local header and central directory record start: its
// name stands 30 bytes into the first and 46 into the second.
std::size_t local_of(const std::string& zip, const std::string& name) {
  return zip.find(name) - 30;
}
std::size_t central_of(const std::string& zip, const std::string& name) {
  return zip.rfind(name) - 46;
}

// What one reader gives for a fixed pattern of request sizes: the bytes and
// where each short read and each error came, and what the calls after the
// first error or end give.
struct ReadTrace {
  std::string bytes;
  std::vector<std::string> events;
  friend bool operator==(const ReadTrace&, const ReadTrace&) = default;
};

constexpr std::size_t kPattern[] = {1, 4096, 7, 65536, 8193};

ReadTrace trace(const std::function<IoResult<std::size_t>(char*, std::size_t)>& read) {
  ReadTrace t;
  std::vector<char> buf(1 << 17);
  int after_end = 0;
  for (std::size_t call = 0; after_end < 3; ++call) {
    const std::size_t len = kPattern[call % std::size(kPattern)];
    IoResult<std::size_t> r = read(buf.data(), len);
    if (!r) {
      t.events.push_back(fmt::format("error at {}: {}", t.bytes.size(), fmt_io_error(r.error())));
      ++after_end;
      continue;
    }
    if (*r == 0) {
      t.events.push_back(fmt::format("end at {}", t.bytes.size()));
      ++after_end;
      continue;
    }
    t.bytes.append(buf.data(), *r);
    if (*r < len) t.events.push_back(fmt::format("short at {}", t.bytes.size()));
  }
  return t;
}

// The entry read by our reader, or the text of the error opening it.
std::variant<std::string, ReadTrace> read_ours(const std::string& path, std::uint64_t index) {
  ZipArchiveResult archive = open_zip_archive(path);
  if (!archive) return fmt_gtfs_input_error(archive.error());
  auto entry = (*archive)->open_entry(index);
  if (!entry) return fmt_zip_error(entry.error());
  ByteReader& reader = *entry.value();
  return trace([&](char* b, std::size_t n) { return reader.read(b, n); });
}

// The same read by libzip itself, one fresh handle of the archive.
std::variant<std::string, ReadTrace> read_by_libzip(const std::string& path, std::uint64_t index) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (za == nullptr) return fmt::format("open failed {}", code);
  zip_file_t* file = zip_fopen_index(za, index, 0);
  if (file == nullptr) {
    const zip_error_t* ze = zip_get_error(za);
    std::string text =
        fmt_zip_error(zip_error_of({zip_error_code_zip(ze), zip_error_code_system(ze)}));
    zip_discard(za);
    return text;
  }
  ReadTrace t = trace([&](char* b, std::size_t n) -> IoResult<std::size_t> {
    const zip_int64_t got = zip_fread(file, b, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    const zip_error_t* ze = zip_file_get_error(file);
    return err(zip_read_error_of({zip_error_code_zip(ze), zip_error_code_system(ze)}));
  });
  zip_fclose(file);
  zip_discard(za);
  return t;
}

std::string outcome_text(const std::variant<std::string, ReadTrace>& r) {
  if (const auto* text = std::get_if<std::string>(&r)) return "open: " + *text;
  const ReadTrace& t = std::get<ReadTrace>(r);
  std::string s = fmt::format("{} bytes", t.bytes.size());
  for (const std::string& e : t.events) s += "; " + e;
  return s;
}

// Damage to an entry's headers or data, each read by us and by libzip alike,
// with the outcome of the first read that tells.
TEST(ZipReading, DamagedEntriesReadAsLibzipReadsThem) {
  if (zip_libzip_version() != zip_reader_library_version()) {
    GTEST_SKIP() << "the outcomes are those of libzip " << zip_reader_library_version();
  }
  const std::string rows = stop_rows(3000);
  struct Case {
    const char* title;
    std::uint16_t method;
    std::function<void(std::string&)> damage;
    std::string first_outcome;  // start of the outcome text
  };
  const std::vector<Case> cases = {
      {"intact, deflated", 8, [](std::string&) {}, fmt::format("{} bytes; short at", rows.size())},
      {"intact, stored", 0, [](std::string&) {}, fmt::format("{} bytes; short at", rows.size())},
      {"checksum, deflated", 8,
       [](std::string& z) { set32(z, central_of(z, "stops.txt") + 16, 1); }, ""},
      {"checksum, stored", 0,
       [](std::string& z) { set32(z, central_of(z, "stops.txt") + 16, 1); }, ""},
      {"declared size, stored", 0,
       [](std::string& z) {
         const std::size_t c = central_of(z, "stops.txt");
         set32(z, c + 24, get32(z, c + 24) + 1);
       },
       ""},
      {"declared size, deflated (never checked)", 8,
       [](std::string& z) { set32(z, central_of(z, "stops.txt") + 24, 5); },
       fmt::format("{} bytes", rows.size())},
      {"compressed data", 8,
       [](std::string& z) { z[local_of(z, "stops.txt") + 30 + 9 + 700] ^= 0x55; }, ""},
      {"compressed size past the end", 0,
       [](std::string& z) { set32(z, central_of(z, "stops.txt") + 20, 0x7FFFFFF0); }, ""},
      // The stream ends before the inflater asks for bytes past the end.
      {"compressed size past the end, deflated", 8,
       [](std::string& z) { set32(z, central_of(z, "stops.txt") + 20, 0x7FFFFFF0); },
       fmt::format("{} bytes", rows.size())},
      {"no compressed size", 8,
       [](std::string& z) { set32(z, central_of(z, "stops.txt") + 20, 0); }, "0 bytes; end at 0"},
      {"local header past the end", 8,
       [](std::string& z) { set32(z, central_of(z, "stops.txt") + 42, 0x00FFFFFF); },
       "open: invalid Zip archive: invalid argument"},
      {"local header cut by the end", 8,
       [](std::string& z) {
         set32(z, central_of(z, "stops.txt") + 42, static_cast<std::uint32_t>(z.size() - 28));
       },
       "open: invalid Zip archive: unexpected end of archive"},
      {"local name length past the end", 8,
       [](std::string& z) { set16(z, local_of(z, "stops.txt") + 26, 0xFFFF); },
       "0 bytes; error at 0: invalid argument"},
      {"local header magic (never checked)", 8,
       [](std::string& z) { z[local_of(z, "stops.txt")] = 'X'; },
       fmt::format("{} bytes", rows.size())},
      {"encrypted", 8, [](std::string& z) { z[central_of(z, "stops.txt") + 8] |= 1; },
       "open: unsupported Zip archive: encrypted file"},
  };
  TempDir dir;
  int i = 0;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.title);
    const OnRoad on(road);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.title);
      std::string zip = build_zip({{.name = "stops.txt", .data = rows, .method = c.method},
                                   {.name = "agency.txt", .data = "agency_id\nA\n"}});
      c.damage(zip);
      const std::string path = (dir / fmt::format("c{}.zip", i++)).string();
      write_file(path, zip);
      EXPECT_EQ(opens_through_library(path), road.through_library());
      const auto ours = read_ours(path, 0);
      EXPECT_EQ(outcome_text(ours), outcome_text(read_by_libzip(path, 0)));
      if (!c.first_outcome.empty()) {
        EXPECT_TRUE(outcome_text(ours).starts_with(c.first_outcome)) << outcome_text(ours);
      } else {
        EXPECT_NE(outcome_text(ours).find("error at"), std::string::npos) << outcome_text(ours);
      }
    }
  }
}

void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  put32(s, static_cast<std::uint32_t>(v >> 32));
}

// A zip64 end record for a directory of `count` entries, its locator, and an
// end record whose values all defer to them; `zip` starts at `base` in the
// archive.
void append_zip64_end_records(std::string& zip, std::uint64_t count, std::uint64_t cd_size,
                              std::uint64_t cd_offset, std::uint64_t base = 0) {
  const std::uint64_t record = base + zip.size();
  put32(zip, 0x06064b50u);
  put64(zip, 44);
  put16(zip, 45);
  put16(zip, 45);
  put32(zip, 0);
  put32(zip, 0);
  put64(zip, count);
  put64(zip, count);
  put64(zip, cd_size);
  put64(zip, cd_offset);
  put32(zip, 0x07064b50u);
  put32(zip, 0);
  put64(zip, record);
  put32(zip, 1);
  put32(zip, 0x06054b50u);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 0xFFFF);
  put16(zip, 0xFFFF);
  put32(zip, 0xFFFFFFFFu);
  put32(zip, 0xFFFFFFFFu);
  put16(zip, 0);
}

// An entry with a data descriptor (no sizes in its local header) and zip64
// extra fields in both headers, behind zip64 end records, reads as libzip
// reads it, straight from the bytes.
TEST(ZipReading, DataDescriptorsAndZip64RecordsReadAsLibzipReadsThem) {
  const std::string rows = stop_rows(500);
  const std::string stored = testing::raw_deflate(rows);
  const std::uint32_t crc = testing::crc_of(rows);
  const std::string name = "stops.txt";

  std::string local_extra;
  put16(local_extra, 1);
  put16(local_extra, 16);
  put64(local_extra, rows.size());
  put64(local_extra, stored.size());
  std::string zip;
  put32(zip, 0x04034b50u);
  put16(zip, 45);
  put16(zip, 8);  // the sizes follow the data
  put16(zip, 8);
  put16(zip, 0);
  put16(zip, 0x21);
  put32(zip, 0);
  put32(zip, 0xFFFFFFFFu);
  put32(zip, 0xFFFFFFFFu);
  put16(zip, static_cast<std::uint16_t>(name.size()));
  put16(zip, static_cast<std::uint16_t>(local_extra.size()));
  zip += name + local_extra + stored;
  put32(zip, 0x08074b50u);
  put32(zip, crc);
  put32(zip, static_cast<std::uint32_t>(stored.size()));
  put32(zip, static_cast<std::uint32_t>(rows.size()));

  std::string central_extra;
  put16(central_extra, 1);
  put16(central_extra, 24);
  put64(central_extra, rows.size());
  put64(central_extra, stored.size());
  put64(central_extra, 0);  // the local header's offset
  std::string central;
  put32(central, 0x02014b50u);
  put16(central, 0x0314);
  put16(central, 45);
  put16(central, 8);
  put16(central, 8);
  put16(central, 0);
  put16(central, 0x21);
  put32(central, crc);
  put32(central, 0xFFFFFFFFu);
  put32(central, 0xFFFFFFFFu);
  put16(central, static_cast<std::uint16_t>(name.size()));
  put16(central, static_cast<std::uint16_t>(central_extra.size()));
  put16(central, 0);  // comment
  put16(central, 0);  // disk
  put16(central, 0);  // internal attributes
  put32(central, 0);  // external attributes
  put32(central, 0xFFFFFFFFu);
  central += name + central_extra;

  const std::size_t cd = zip.size();
  zip += central;
  append_zip64_end_records(zip, 1, central.size(), cd);

  TempDir dir;
  const std::string path = (dir / "z64.zip").string();
  write_file(path, zip);
  const auto ours = read_ours(path, 0);
  ASSERT_TRUE(std::holds_alternative<ReadTrace>(ours)) << outcome_text(ours);
  EXPECT_EQ(std::get<ReadTrace>(ours).bytes, rows);
  EXPECT_EQ(outcome_text(ours), outcome_text(read_by_libzip(path, 0)));
  EXPECT_EQ(opens_through_library(path), !own_zip_reader_usable());
}

// A stored entry's local header and data, appended to `zip`; its offset.
std::size_t append_stored_local(std::string& zip, const std::string& name, const std::string& data,
                                std::uint32_t crc, std::uint16_t flags = 0) {
  const std::size_t at = zip.size();
  put32(zip, 0x04034b50u);
  put16(zip, 20);
  put16(zip, flags);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 0x21);
  put32(zip, crc);
  put32(zip, static_cast<std::uint32_t>(data.size()));
  put32(zip, static_cast<std::uint32_t>(data.size()));
  put16(zip, static_cast<std::uint16_t>(name.size()));
  put16(zip, 0);
  zip += name + data;
  return at;
}

// One stored entry of a central directory.
struct CentralRecord {
  std::string name;
  std::uint32_t crc = 0;
  std::size_t size = 0;
  std::size_t offset = 0;  // of the local header
  std::uint16_t flags = 0;
  std::string comment;
};

// An offset that does not fit 32 bits goes into a zip64 extra field.
std::string central_directory(const std::vector<CentralRecord>& records) {
  std::string cd;
  for (const CentralRecord& r : records) {
    const bool wide = r.offset >= 0xFFFFFFFFu;
    std::string extra;
    if (wide) {
      put16(extra, 1);
      put16(extra, 8);
      put64(extra, r.offset);
    }
    put32(cd, 0x02014b50u);
    put16(cd, 0x0314);
    put16(cd, 20);
    put16(cd, r.flags);
    put16(cd, 0);
    put16(cd, 0);
    put16(cd, 0x21);
    put32(cd, r.crc);
    put32(cd, static_cast<std::uint32_t>(r.size));
    put32(cd, static_cast<std::uint32_t>(r.size));
    put16(cd, static_cast<std::uint16_t>(r.name.size()));
    put16(cd, static_cast<std::uint16_t>(extra.size()));
    put16(cd, static_cast<std::uint16_t>(r.comment.size()));
    put16(cd, 0);
    put16(cd, 0);
    put32(cd, 0);
    put32(cd, wide ? 0xFFFFFFFFu : static_cast<std::uint32_t>(r.offset));
    cd += r.name + extra + r.comment;
  }
  return cd;
}

void append_end_record(std::string& zip, std::size_t count, std::size_t cd_size,
                       std::size_t cd_offset, std::size_t comment_length = 0) {
  put32(zip, 0x06054b50u);
  put32(zip, 0);
  put16(zip, static_cast<std::uint16_t>(count));
  put16(zip, static_cast<std::uint16_t>(count));
  put32(zip, static_cast<std::uint32_t>(cd_size));
  put32(zip, static_cast<std::uint32_t>(cd_offset));
  put16(zip, static_cast<std::uint16_t>(comment_length));
}

// Two end records, each of a readable central directory listing the same
// entries at other offsets: libzip chooses between them by their local
// headers, so the entries are read through libzip, and read the same.
TEST(ZipReading, AnArchiveWithTwoFittingDirectoriesIsReadThroughLibzip) {
  struct Local {
    std::string name;
    std::string data;
  };
  const std::vector<Local> entries = {{"x.txt", "hello"}, {"y.txt", "world"}};
  std::string zip;
  const auto add_local = [&](const Local& e) {
    return append_stored_local(zip, e.name, e.data, testing::crc_of(e.data));
  };
  // The second set of copies lies further apart: its directory spans more.
  const std::vector<std::size_t> first = {add_local(entries[0]), add_local(entries[1])};
  zip += std::string(100, '\0');
  std::vector<std::size_t> second = {add_local(entries[0])};
  zip += std::string(300, '\0');
  second.push_back(add_local(entries[1]));
  const auto directory = [&](const std::vector<std::size_t>& offsets) {
    std::vector<CentralRecord> records;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      records.push_back({.name = entries[i].name,
                         .crc = testing::crc_of(entries[i].data),
                         .size = entries[i].data.size(),
                         .offset = offsets[i]});
    }
    return central_directory(records);
  };
  const std::string cd1 = directory(first);
  const std::string cd2 = directory(second);
  const std::size_t at1 = zip.size();
  zip += cd1;
  const std::size_t at2 = zip.size();
  zip += cd2;
  append_end_record(zip, 2, cd1.size(), at1);
  append_end_record(zip, 2, cd2.size(), at2);
  TempDir dir;
  const std::string path = (dir / "two.zip").string();
  write_file(path, zip);
  ZipArchiveResult archive = open_zip_archive(path);
  ASSERT_TRUE(archive) << fmt_gtfs_input_error(archive.error());
  EXPECT_TRUE((*archive)->reads_through_library());
  const GtfsInput input = new_gtfs_input(InputLocation{path, 0}, InputLimits{}, archive);
  EXPECT_EQ(read_member(input, "x.txt").value(), "hello");
  EXPECT_EQ(read_member(input, "y.txt").value(), "world");
  for (std::uint64_t index : {0, 1}) {
    EXPECT_EQ(outcome_text(read_ours(path, index)), outcome_text(read_by_libzip(path, index)));
  }
}

// The road follows the running libzip: our reader only where the running
// library is the version it reproduces, libzip's own handle under any other
// version, whatever the walk of the directory says.
TEST(ZipReading, OnlyTheLibzipOurReaderReproducesLetsItReadEntries) {
  if (std::string_view(zip_libzip_version()) == zip_reader_library_version()) {
    EXPECT_TRUE(own_zip_reader_usable()) << "built against another libzip than it runs with";
  }
  TempDir dir;
  const std::string path = (dir / "feed.zip").string();
  const std::string rows = stop_rows(2000);
  write_file(path, build_zip({{.name = "stops.txt", .data = rows},
                              {.name = "agency.txt", .data = "agency_id\nA\n", .method = 0}}));
  EXPECT_EQ(opens_through_library(path), !own_zip_reader_usable());

  std::optional<ZipArchiveResult> opened_pretending;
  {
    const ScopedZipLibraryVersionForTesting other("1.11.4");
    EXPECT_FALSE(own_zip_reader_usable());
    opened_pretending = open_zip_archive(path);
    {
      // Scopes nest, and the outer one comes back.
      const ScopedZipLibraryVersionForTesting same(zip_reader_library_version());
      EXPECT_EQ(opens_through_library(path), !own_zip_reader_usable());
    }
    EXPECT_FALSE(own_zip_reader_usable());
  }
  // An archive keeps the road it took when it was opened.
  ASSERT_TRUE(*opened_pretending);
  EXPECT_TRUE((**opened_pretending)->reads_through_library());
  const GtfsInput input = new_gtfs_input(InputLocation{path, 0}, InputLimits{}, *opened_pretending);
  EXPECT_EQ(read_member(input, "stops.txt").value(), rows);
  EXPECT_EQ(read_member(input, "agency.txt").value(), "agency_id\nA\n");
  EXPECT_EQ(opens_through_library(path), !own_zip_reader_usable());
}

// Two central directories listing the same entries, every value alike but
// the offsets: a decoy whose local headers hold other bytes, and after it the
// real one, whose entries carry a comment flagged as UTF-8 holding a control
// character (libzip 1.7 refuses that directory, later versions accept it).
// Which one a libzip reads is that version's choice; the entries read exactly
// as the running libzip reads them on both roads, and under another version
// through the library whatever the walk found.
TEST(ZipReading, ADecoyDirectoryIsReadAsTheRunningLibzipReadsIt) {
  const std::vector<std::pair<std::string, std::string>> entries = {{"x.txt", "hello"},
                                                                    {"y.txt", "world"}};
  std::string zip;
  std::vector<CentralRecord> decoy;
  std::vector<CentralRecord> real;
  for (const auto& [name, data] : entries) {
    const std::uint32_t crc = testing::crc_of(data);
    std::string other = data;
    std::transform(other.begin(), other.end(), other.begin(), [](char c) { return c ^ 0x20; });
    real.push_back({.name = name,
                    .crc = crc,
                    .size = data.size(),
                    .offset = append_stored_local(zip, name, data, crc),
                    .flags = 1u << 11,
                    .comment = "note\x01"});
    decoy.push_back({.name = name,
                     .crc = crc,
                     .size = data.size(),
                     .offset = append_stored_local(zip, name, other, crc)});
  }
  const std::string decoy_cd = central_directory(decoy);
  const std::string real_cd = central_directory(real);
  const std::size_t decoy_at = zip.size();
  zip += decoy_cd;
  const std::size_t real_at = zip.size();
  zip += real_cd;
  append_end_record(zip, entries.size(), decoy_cd.size(), decoy_at);
  append_end_record(zip, entries.size(), real_cd.size(), real_at);

  TempDir dir;
  const std::string path = (dir / "decoy.zip").string();
  write_file(path, zip);
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.title);
    const OnRoad on(road);
    EXPECT_EQ(opens_through_library(path), road.through_library());
    for (std::uint64_t index : {0, 1}) {
      EXPECT_EQ(outcome_text(read_ours(path, index)), outcome_text(read_by_libzip(path, index)));
    }
  }
}

// An entry whose zip64 values cannot stand (an escape value without its
// zip64 extra field, or an offset beyond what a file offset holds) makes
// libzip refuse the archive; it opens without that entry, which is listed
// and fails only its own read, with the error the library gave the archive.
TEST(ZipReading, AnEntryWithImpossibleZip64ValuesFailsOnlyItsEntry) {
  if (zip_libzip_version() != zip_reader_library_version()) {
    GTEST_SKIP() << "the refusals are those of libzip " << zip_reader_library_version();
  }
  std::string beyond_file_offsets;  // a zip64 extra field holding only the offset
  put16(beyond_file_offsets, 1);
  put16(beyond_file_offsets, 8);
  put64(beyond_file_offsets, (std::uint64_t{1} << 63) + 5);
  struct Case {
    const char* title;
    std::size_t field;  // of the central directory record, set to the escape value
    std::string extra;
    const char* read_error;
  };
  const char* const not_found = "specified file not found in archive";
  const Case cases[] = {
      {"compressed size without extra field", 20, "", not_found},
      {"uncompressed size without extra field", 24, "", not_found},
      {"offset without extra field", 42, "", not_found},
      {"offset beyond 2^63 in the extra field", 42, beyond_file_offsets,
       "File too large (os error 27)"},
  };
  TempDir dir;
  int i = 0;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.title);
    const OnRoad on(road);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.title);
      std::string zip = build_zip(
          {{.name = "stops.txt", .data = "stop_id\nS1\n"},
           {.name = "notes.txt", .data = "a note", .method = 0, .central_extra = c.extra}});
      set32(zip, central_of(zip, "notes.txt") + c.field, 0xFFFFFFFFu);
      const std::string path = (dir / fmt::format("e{}.zip", i++)).string();
      write_file(path, zip);
      const GtfsInput input = new_gtfs_input(InputLocation{path, 0}, InputLimits{});
      ASSERT_TRUE(*input.archive);
      EXPECT_EQ((**input.archive)->reads_through_library(), road.through_library());
      EXPECT_EQ(list_member_names(input).value(),
                (std::vector<std::string>{"stops.txt", "notes.txt"}));
      EXPECT_EQ(read_member(input, "stops.txt").value(), "stop_id\nS1\n");
      auto notes = read_member(input, "notes.txt");
      ASSERT_FALSE(notes);
      EXPECT_EQ(fmt_gtfs_input_error(notes.error()),
                std::string("zip error for notes.txt: ") + c.read_error);
      auto scanned = scan_input_files(input);
      ASSERT_TRUE(scanned);
      ASSERT_EQ(scanned->size(), 1u);
      EXPECT_EQ(scanned->front().code(), "unknown_file");
    }
  }
}

// An archive that libzip refuses because of one entry is read again without
// it, from the file the run opened: another archive put in the path's place
// before that second reading changes nothing, neither the directory nor the
// bytes of any entry.
TEST(ZipReading, AnArchiveReadWithoutARefusedEntryIsReadFromTheFileOpened) {
  const std::string rows = stop_rows(400);
  const std::vector<TestZipEntry> original = {
      {.name = "stops.txt", .data = rows},
      {.name = "junk\xFF.bin", .data = "x", .method = 0, .utf8_flag = true},
      {.name = "agency.txt", .data = "agency_id\nA\n", .method = 0},
  };
  // Refused for the same reason, with other entries of other sizes.
  const std::vector<TestZipEntry> replacement = {
      {.name = "routes.txt", .data = "route_id\nR1\nR2\n" + stop_rows(50)},
      {.name = "other\xFE.bin", .data = "yy", .method = 0, .utf8_flag = true},
      {.name = "trips.txt", .data = "trip_id\nT1\n"},
      {.name = "agency.txt", .data = "agency_id\nB\nC\n"},
  };
  TempDir dir;
  const std::string path = (dir / "feed.zip").string();
  const std::string swap = (dir / "swap.zip").string();
  int round = 0;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.title);
    const OnRoad on(road);
    write_file(path, build_zip(original));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    write_file(swap, build_zip(replacement));
    std::filesystem::rename(swap, path);
    auto archive = ZipArchiveReader::from_descriptor(fd, path);
    ASSERT_TRUE(archive) << fmt_gtfs_input_error(archive.error());
    EXPECT_EQ((*archive)->reads_through_library(), road.through_library());

    const std::vector<ZipEntryInfo>& entries = (*archive)->entries();
    ASSERT_EQ(entries.size(), original.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(original[i].name);
      EXPECT_EQ(entries[i].size, original[i].data.size());
      auto entry = (*archive)->open_entry(i);
      if (original[i].utf8_flag) {
        EXPECT_EQ(entries[i].name, "junk\xEF\xBF\xBD.bin");
        ASSERT_FALSE(entry);
        EXPECT_EQ(fmt_zip_error(entry.error()), "invalid Zip archive: archive is inconsistent");
        continue;
      }
      EXPECT_EQ(entries[i].name, original[i].name);
      ASSERT_TRUE(entry) << fmt_zip_error(entry.error());
      ByteReader& reader = *entry.value();
      EXPECT_EQ(trace([&](char* b, std::size_t n) { return reader.read(b, n); }).bytes,
                original[i].data);
    }
    // The path does hold the other archive now.
    const GtfsInput now = new_gtfs_input(InputLocation{path, 0}, InputLimits{});
    EXPECT_EQ(read_member(now, "agency.txt").value(), "agency_id\nB\nC\n");
    ++round;
  }
  EXPECT_EQ(round, static_cast<int>(std::size(kRoads)));
}

constexpr std::uint16_t kUtf8Flag = 1u << 11;

// Two central directories, B then A, each listing a stops.txt and a second
// stored entry. B's end record carries a comment that reaches exactly to the
// end of the file; A's directory and end record lie inside that comment,
// followed by three stray bytes. A's stops.txt gives a latitude of 95.
struct TwoDirectories {
  // Each second entry's name holds a byte that is not UTF-8 yet is flagged
  // as UTF-8 (in both headers): libzip refuses it, and both directories.
  bool refused = false;
  bool a_spans_more = false;       // A's stops.txt is a row longer
  bool a_local_disagrees = false;  // its local header asks a newer version than its record
  bool b_local_disagrees = false;
  bool a_zip64 = false;  // A's end record defers to zip64 end records

  std::string b_stops() const { return "stop_id,stop_lat,stop_lon\nS1,45.0,7.0\n"; }
  std::string a_stops() const {
    return std::string("stop_id,stop_lat,stop_lon\nS1,95.0,7.0\n") +
           (a_spans_more ? "S2,1,1\n" : "");
  }
  std::string b_other() const { return refused ? "b\xFF.txt" : "b.txt"; }
  std::string a_other() const { return refused ? "a\xFF.txt" : "a.txt"; }

  std::string build() const {
    std::string zip;
    const auto lay = [&](const std::string& stops, const std::string& other, bool disagrees) {
      const std::uint16_t flags = refused ? kUtf8Flag : 0;
      const std::uint32_t crc = testing::crc_of(stops);
      const std::size_t stops_at = append_stored_local(zip, "stops.txt", stops, crc);
      if (disagrees) set16(zip, stops_at + 4, 63);  // version needed to extract
      const std::uint32_t other_crc = testing::crc_of("x");
      return central_directory(
          {{.name = "stops.txt", .crc = crc, .size = stops.size(), .offset = stops_at},
           {.name = other,
            .crc = other_crc,
            .size = 1,
            .offset = append_stored_local(zip, other, "x", other_crc, flags),
            .flags = flags}});
    };
    const std::string cd_b = lay(b_stops(), b_other(), b_local_disagrees);
    const std::string cd_a = lay(a_stops(), a_other(), a_local_disagrees);
    const std::size_t b_at = zip.size();
    zip += cd_b;
    const std::size_t zip64_records = a_zip64 ? 56 + 20 : 0;
    append_end_record(zip, 2, cd_b.size(), b_at, cd_a.size() + zip64_records + 22 + 3);
    const std::size_t a_at = zip.size();
    zip += cd_a;
    if (a_zip64) {
      append_zip64_end_records(zip, 2, cd_a.size(), a_at);
    } else {
      append_end_record(zip, 2, cd_a.size(), a_at);
    }
    return zip + "xyz";
  }
};

// An archive that libzip refuses because of single entries is read without
// them from the directory the running libzip would read had it taken them:
// the last one whose directory is there for 1.11.4, for 1.7.3 the one whose
// entries span the most of the archive with agreeing local headers (the
// first of equals). For a version whose rule is not known, two candidate
// directories leave the library's refusal of the archive standing.
TEST(ZipReading, AnArchiveWithoutItsRefusedEntriesReadsTheDirectoryTheRunningLibzipWould) {
  struct Case {
    const char* version;
    TwoDirectories shape;
    char read;  // 'A', 'B', or 0: refused as a whole
  };
  const Case cases[] = {
      {"1.11.4", {.refused = true}, 'A'},
      {"1.11.4", {.refused = true, .a_local_disagrees = true}, 'A'},
      {"1.11.4", {.refused = true, .a_zip64 = true}, 'A'},
      {"1.7.3", {.refused = true}, 'B'},
      {"1.7.3", {.refused = true, .a_spans_more = true}, 'A'},
      {"1.7.3", {.refused = true, .a_spans_more = true, .a_local_disagrees = true}, 'B'},
      {"1.7.3", {.refused = true, .a_local_disagrees = true, .b_local_disagrees = true}, 0},
      {"1.10.1", {.refused = true}, 0},
  };
  TempDir dir;
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("case {}, libzip {}", i, c.version));
    const std::string path = (dir / fmt::format("two{}.zip", i++)).string();
    write_file(path, c.shape.build());
    const ScopedZipLibraryVersionForTesting pretend(c.version);
    const GtfsInput input = new_gtfs_input(InputLocation{path, 0}, InputLimits{});
    if (c.read == 0) {
      EXPECT_FALSE(*input.archive);
      if (!*input.archive) {
        EXPECT_EQ(
            fmt_gtfs_input_error(input.archive->error()),
            "zip archive error for " + path + ": invalid Zip archive: archive is inconsistent");
      }
      continue;
    }
    ASSERT_TRUE(*input.archive) << fmt_gtfs_input_error(input.archive->error());
    const bool a = c.read == 'A';
    EXPECT_EQ(
        list_member_names(input).value(),
        (std::vector<std::string>{"stops.txt", a ? "a\xEF\xBF\xBD.txt" : "b\xEF\xBF\xBD.txt"}));
    EXPECT_EQ(read_member(input, "stops.txt").value(), a ? c.shape.a_stops() : c.shape.b_stops());
  }
}

// The names of the records of the directory at `place` in `zip`.
std::vector<std::string> names_at(const std::string& zip, const CentralDirectoryPlace& place) {
  std::vector<std::string> names;
  for (std::size_t at = place.offset; at < place.offset + place.size;) {
    const auto field = [&](std::size_t k) {
      return static_cast<std::size_t>(static_cast<unsigned char>(zip[at + k]) |
                                      (static_cast<unsigned char>(zip[at + k + 1]) << 8));
    };
    names.push_back(zip.substr(at + 46, field(28)));
    at += 46 + field(28) + field(30) + field(32);
  }
  return names;
}

// One stored stops.txt, its end record (behind zip64 end records when
// `zip64`) carrying a comment of 65,535 bytes, then `trailing` more bytes.
std::string with_longest_comment(bool zip64, std::size_t trailing) {
  std::string zip;
  const std::string stops = "stop_id\nS1\n";
  const std::size_t at = append_stored_local(zip, "stops.txt", stops, testing::crc_of(stops));
  const std::string cd = central_directory(
      {{.name = "stops.txt", .crc = testing::crc_of(stops), .size = stops.size(), .offset = at}});
  const std::size_t cd_at = zip.size();
  zip += cd;
  if (zip64) {
    append_zip64_end_records(zip, 1, cd.size(), cd_at);
  } else {
    append_end_record(zip, 1, cd.size(), cd_at);
  }
  set16(zip, zip.size() - 2, 0xFFFF);
  return zip + std::string(0xFFFF + trailing, 'c');
}

// The directory rule we hold for the running libzip names the directory
// that libzip reads, or none when it refuses the archive, on archives with
// more than one end record and no refused entry: the library is the judge.
// Under a version whose rule is not known, a directory named is one it
// reads.
TEST(ZipReading, TheDirectoryRuleOfTheRunningLibzipNamesTheDirectoryItReads) {
  const ZipDirectoryRule rule = zip_directory_rule(zip_libzip_version());
  struct Case {
    const char* title;
    std::function<std::string()> build;
  };
  const auto shaped = [](TwoDirectories shape) { return [shape] { return shape.build(); }; };
  const Case cases[] = {
      {"one directory, stray bytes after it",
       [] { return build_zip({{.name = "stops.txt", .data = "stop_id\nS1\n"}}) + "xyz"; }},
      {"an empty archive",
       [] {
         std::string zip;
         append_end_record(zip, 0, 0, 0);
         return zip;
       }},
      {"B's comment holds A", shaped({})},
      {"A spans more", shaped({.a_spans_more = true})},
      {"A's local header disagrees", shaped({.a_spans_more = true, .a_local_disagrees = true})},
      {"both local headers disagree",
       shaped({.a_local_disagrees = true, .b_local_disagrees = true})},
      {"A behind zip64 end records", shaped({.a_spans_more = true, .a_zip64 = true})},
      {"A's end record points at no directory",
       [] {
         std::string zip = TwoDirectories{}.build();
         set32(zip, zip.size() - 3 - 22 + 16, 0);
         return zip;
       }},
      // libzip reads the archive's last 65,578 bytes: 1.7.3 looks for end
      // records from the 21st on, 1.11.4 from the last back to the first.
      {"an end record at the first byte libzip 1.7.3 looks at",
       [] { return with_longest_comment(false, 1); }},
      {"an end record behind zip64 end records at the first byte libzip 1.7.3 looks at",
       [] { return with_longest_comment(true, 1); }},
      {"an end record at the first byte of libzip's window",
       [] { return with_longest_comment(false, 21); }},
      {"an end record just before libzip's window", [] { return with_longest_comment(false, 22); }},
  };
  TempDir dir;
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string zip = c.build();
    const std::string path = (dir / fmt::format("r{}.zip", i++)).string();
    write_file(path, zip);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ArchiveBytes bytes(fd, zip.size(), nullptr);
    const std::optional<CentralDirectoryPlace> ours = directory_as_if_taken(bytes, rule);

    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (za == nullptr) {
      EXPECT_FALSE(ours) << "libzip refuses it: " << code;
      continue;
    }
    std::vector<std::string> read;
    for (zip_int64_t k = 0; k < zip_get_num_entries(za, 0); ++k) {
      read.emplace_back(zip_get_name(za, static_cast<zip_uint64_t>(k), ZIP_FL_ENC_RAW));
    }
    zip_discard(za);
    if (rule != ZipDirectoryRule::Unknown) {
      ASSERT_TRUE(ours);
    }
    if (ours) {
      EXPECT_EQ(names_at(zip, *ours), read);
    }
  }
}

// An archive all of whose entries libzip refuses opens as an empty archive
// on every version: its entries are listed, and each read fails as the
// archive would have. The empty directory stands where libzip 1.11.4 takes
// one, at the very start of an archive made of its end record alone.
TEST(ZipReading, AnArchiveWhoseEveryEntryIsRefusedListsThemAll) {
  TempDir dir;
  const std::string path = (dir / "refused.zip").string();
  write_file(path, build_zip({
                       {.name = "stops\xFF.txt", .data = "a", .method = 0, .utf8_flag = true},
                       {.name = "agency\xFE.txt", .data = "bc", .method = 0, .utf8_flag = true},
                   }));
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.title);
    const OnRoad on(road);
    const GtfsInput input = new_gtfs_input(InputLocation{path, 0}, InputLimits{});
    ASSERT_TRUE(*input.archive) << fmt_gtfs_input_error(input.archive->error());
    const std::vector<std::string> names = {"stops\xEF\xBF\xBD.txt", "agency\xEF\xBF\xBD.txt"};
    EXPECT_EQ(list_member_names(input).value(), names);
    for (const std::string& name : names) {
      auto read = read_member(input, name);
      ASSERT_FALSE(read);
      EXPECT_EQ(fmt_gtfs_input_error(read.error()),
                "zip error for " + name + ": invalid Zip archive: archive is inconsistent");
    }
    EXPECT_EQ(list_input_sizes(input).value().at(names[1]), 2u);
  }

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::optional<LenientZip> lenient = open_zip_leniently(fd, RefusedRecords::Any);
  ASSERT_TRUE(lenient);
  zip_discard(lenient->archive);
  const ArchiveBytes rebuilt(fd, lenient->prefix, lenient->tail);
  const std::optional<CentralDirectoryPlace> place =
      directory_as_if_taken(rebuilt, ZipDirectoryRule::Libzip1_11_4);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->count, 0u);
}

// ---- archives read without their refused entries, against an oracle --------

// How many bytes at the end of an archive libzip reads to find its end
// records: a comment of 65,536 bytes (its MAXCOMLEN), the end record and a
// zip64 locator.
constexpr std::size_t kLibzipTailWindow = 65536 + 22 + 20;

// The refused entry's name: flagged as UTF-8 but not UTF-8 (0xFF). Its sound
// twin has the same length, so that every offset stays.
const std::string kRefusedName = "junk\xFF.bin";
const std::string kSoundName = "junk_.bin";

// The refused entry, a stored member of one byte: its local header appended
// to `zip` (where it starts is returned), and its central directory record.
std::size_t append_refused_local(std::string& zip) {
  return append_stored_local(zip, kRefusedName, "x", testing::crc_of("x"), kUtf8Flag);
}
CentralRecord refused_record(std::size_t offset) {
  return {.name = kRefusedName,
          .crc = testing::crc_of("x"),
          .size = 1,
          .offset = offset,
          .flags = kUtf8Flag};
}

// The same archive with the refused name made sound: what libzip reads of
// it is what the archive read without its refused entry must give.
std::string with_sound_name(std::string zip) {
  for (std::size_t at = zip.find(kRefusedName); at != std::string::npos;
       at = zip.find(kRefusedName, at)) {
    zip.replace(at, kRefusedName.size(), kSoundName);
  }
  return zip;
}

// Writes `zip` as `{stem}.zip` in `dir` and its oracle (with_sound_name) as
// `{stem}-sound.zip`; the paths of the two.
std::pair<std::string, std::string> write_with_oracle(const TempDir& dir, const std::string& stem,
                                                      const std::string& zip) {
  std::pair<std::string, std::string> paths{(dir / (stem + ".zip")).string(),
                                            (dir / (stem + "-sound.zip")).string()};
  write_file(paths.first, zip);
  write_file(paths.second, with_sound_name(zip));
  return paths;
}

// Reading entry `index` of the archive at `path` (libzip refuses it for its
// entry named kRefusedName) gives what libzip gives reading the same entry
// of `oracle`: the same bytes, short reads and errors.
void expect_read_as_oracle_reads(const std::string& path, const std::string& oracle,
                                 std::uint64_t index) {
  const auto ours = read_ours(path, index);
  const auto theirs = read_by_libzip(oracle, index);
  ASSERT_TRUE(std::holds_alternative<ReadTrace>(theirs) ||
              !std::get<std::string>(theirs).starts_with("open failed"))
      << "libzip refuses the oracle: " << outcome_text(theirs);
  EXPECT_EQ(outcome_text(ours), outcome_text(theirs));
  if (std::holds_alternative<ReadTrace>(ours) && std::holds_alternative<ReadTrace>(theirs)) {
    EXPECT_EQ(std::get<ReadTrace>(ours).bytes, std::get<ReadTrace>(theirs).bytes);
  }
}

// Sets the four bytes of `data` at `at` so that its CRC-32 is `target`. The
// CRC is affine in those 32 bits and tells every two settings of them apart
// (it catches every burst of up to 32 bits), so the system solves over GF(2).
void force_crc(std::string& data, std::size_t at, std::uint32_t target) {
  const auto set_bits = [&](std::uint32_t v) { set32(data, at, v); };
  set_bits(0);
  const std::uint32_t base = testing::crc_of(data);
  std::uint32_t change[32];  // what each combination of bits changes in the CRC
  std::uint32_t bits[32];    // and the combination
  for (int k = 0; k < 32; ++k) {
    set_bits(1u << k);
    change[k] = testing::crc_of(data) ^ base;
    bits[k] = 1u << k;
  }
  for (int b = 0; b < 32; ++b) {
    int pivot = b;
    while (pivot < 32 && ((change[pivot] >> b) & 1) == 0) ++pivot;
    if (pivot == 32) throw std::logic_error("the CRC does not depend on these bytes");
    std::swap(change[b], change[pivot]);
    std::swap(bits[b], bits[pivot]);
    for (int k = 0; k < 32; ++k) {
      if (k != b && ((change[k] >> b) & 1) != 0) {
        change[k] ^= change[b];
        bits[k] ^= bits[b];
      }
    }
  }
  std::uint32_t solution = 0;
  for (int b = 0; b < 32; ++b) {
    if (((target ^ base) >> b) & 1) solution ^= bits[b];
  }
  set_bits(solution);
}

// A stops.txt in directory C beside a refused entry, and a forgery of it in
// a sound directory D before C: the same name, size and CRC-32, other bytes
// (a latitude of 95). D's end record lies just before the last bytes where
// libzip looks for end records, so that no libzip reads D in this archive;
// an archive rebuilt shorter (C's bytes up to its directory, then the kept
// records) brings D's end record into view, where libzip 1.7.3 takes D, the
// first of two directories that weigh the same. Or C's record of stops.txt
// ends with a comment holding a zip64 locator that points at a zip64 end
// record for D: an end record right after that record reads D.
struct ForgedDirectory {
  std::size_t outside = 1;  // bytes between D's end record and the window
  std::size_t comment = 0;  // of C's end record
  bool same_crc = true;     // else the forgery's CRC-32 is its own
  bool d_zip64 = false;     // D's end record defers to zip64 end records
  bool locator_lure = false;

  static std::string real() { return "stop_id,stop_name,stop_lat,stop_lon\nS1,Main,45.0,7.0\n"; }
  std::string forged() const {
    std::string s = "stop_id,stop_name,stop_lat,stop_lon\nS1,Fake,95.0,7.0\n";
    if (same_crc) force_crc(s, s.find("Fake"), testing::crc_of(real()));
    return s;
  }

  std::string build() const {
    std::size_t d_end = 0;
    const auto lay = [&](std::size_t filler) {
      std::string zip;
      const std::string fake = forged();
      const std::uint32_t crc = testing::crc_of(real());
      const std::size_t real_at = append_stored_local(zip, "stops.txt", real(), crc);
      const std::size_t fake_at =
          append_stored_local(zip, "stops.txt", fake, testing::crc_of(fake));
      const std::string cd_d = central_directory({{.name = "stops.txt",
                                                   .crc = testing::crc_of(fake),
                                                   .size = fake.size(),
                                                   .offset = fake_at}});
      const std::size_t d_at = zip.size();
      zip += cd_d;
      if (d_zip64) {
        append_zip64_end_records(zip, 1, cd_d.size(), d_at);
      } else {
        append_end_record(zip, 1, cd_d.size(), d_at);
      }
      d_end = zip.size() - 22;
      std::string lure;
      if (locator_lure) {
        std::string records;
        append_zip64_end_records(records, 1, cd_d.size(), d_at);
        const std::size_t record_at = zip.size();
        zip += records.substr(0, 56);  // the zip64 end record alone
        lure = "see " + records.substr(56, 20);
        set32(lure, 4 + 8, static_cast<std::uint32_t>(record_at));
      }
      zip += std::string(filler, '-');
      const std::size_t junk_at = append_refused_local(zip);
      const std::string cd_c = central_directory({{.name = "stops.txt",
                                                   .crc = crc,
                                                   .size = real().size(),
                                                   .offset = real_at,
                                                   .comment = lure},
                                                  refused_record(junk_at)});
      const std::size_t c_at = zip.size();
      zip += cd_c;
      append_end_record(zip, 2, cd_c.size(), c_at, comment);
      return zip + std::string(comment, '#');
    };
    const std::string unfilled = lay(0);
    return lay(d_end + kLibzipTailWindow + outside - unfilled.size());
  }
};

// An archive refused for one entry is read without it exactly as libzip
// reads the same archive with that entry's name made sound: a directory that
// libzip does not see in the archive is not read either without the entry.
TEST(ZipReading, AnArchiveWithoutItsRefusedEntryReadsNoDirectoryTheOriginalHides) {
  const ForgedDirectory cases[] = {
      {.outside = 1},
      // D's end record at the first byte libzip 1.7.3 looks at in an archive
      // rebuilt up to C.
      {.outside = 35},
      {.outside = 1, .d_zip64 = true},
      {.outside = 900, .comment = 1000},
      {.outside = 1, .same_crc = false},
      {.outside = 100, .locator_lure = true},
  };
  TempDir dir;
  int i = 0;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.title);
    const OnRoad on(road);
    for (const ForgedDirectory& c : cases) {
      SCOPED_TRACE(fmt::format("outside {}, comment {}, same CRC {}, D zip64 {}, lure {}",
                               c.outside, c.comment, c.same_crc, c.d_zip64, c.locator_lure));
      ASSERT_EQ(testing::crc_of(c.forged()) == testing::crc_of(ForgedDirectory::real()),
                c.same_crc);
      const std::string zip = c.build();
      const auto [path, oracle] = write_with_oracle(dir, fmt::format("f{}", i++), zip);
      ZipArchiveResult archive = open_zip_archive(path);
      if (!archive) {
        ADD_FAILURE() << fmt_gtfs_input_error(archive.error());
        continue;
      }
      EXPECT_EQ((*archive)->reads_through_library(), road.through_library());
      EXPECT_EQ((*archive)->entries().size(), 2u);
      expect_read_as_oracle_reads(path, oracle, 0);
      const GtfsInput input = new_gtfs_input(InputLocation{path, 0}, InputLimits{}, archive);
      auto stops = read_member(input, "stops.txt");
      if (!stops) {
        ADD_FAILURE() << fmt_gtfs_input_error(stops.error());
        continue;
      }
      EXPECT_EQ(*stops, ForgedDirectory::real());
    }
  }
}

// Where the local header of a kept entry lies after the start of the
// directory libzip reads, in bytes that a libzip reading the archive reads
// all the same.
enum class HeaderPlace {
  EndRecordComment,
  TrailingBytes,
  TrailingBytesBehindZip64Records,
  BetweenDirectoryAndEndRecord,
  TrailingBytesCutShort,  // the entry's data runs 10 bytes past the end of the file
  PastTheEndOfTheFile,    // no header at all: the offset lies past the end
};

// agency.txt, stops.txt and a refused entry, stops.txt's local header placed
// as said.
std::string archive_with_stops_header(HeaderPlace where) {
  const std::string agency = "agency_id\nA\n";
  const std::string stops = stop_rows(40);
  std::string zip;
  const std::size_t agency_at =
      append_stored_local(zip, "agency.txt", agency, testing::crc_of(agency));
  const std::size_t junk_at = append_refused_local(zip);
  std::string local;
  append_stored_local(local, "stops.txt", stops, testing::crc_of(stops));
  const auto directory = [&](std::size_t stops_at) {
    return central_directory({{.name = "agency.txt",
                               .crc = testing::crc_of(agency),
                               .size = agency.size(),
                               .offset = agency_at},
                              {.name = "stops.txt",
                               .crc = testing::crc_of(stops),
                               .size = stops.size(),
                               .offset = stops_at},
                              refused_record(junk_at)});
  };
  const std::size_t cd_at = zip.size();
  const std::size_t cd_size = directory(0).size();
  const std::size_t after_end = cd_at + cd_size + 22;
  switch (where) {
    case HeaderPlace::EndRecordComment:
      zip += directory(after_end);
      append_end_record(zip, 3, cd_size, cd_at, local.size());
      return zip + local;
    case HeaderPlace::TrailingBytes:
      zip += directory(after_end);
      append_end_record(zip, 3, cd_size, cd_at);
      return zip + local;
    case HeaderPlace::TrailingBytesBehindZip64Records:
      zip += directory(after_end + 56 + 20);
      append_zip64_end_records(zip, 3, cd_size, cd_at);
      return zip + local;
    case HeaderPlace::BetweenDirectoryAndEndRecord:
      zip += directory(cd_at + cd_size);
      zip += local;
      append_end_record(zip, 3, cd_size, cd_at);
      return zip;
    case HeaderPlace::TrailingBytesCutShort:
      zip += directory(after_end);
      append_end_record(zip, 3, cd_size, cd_at);
      return zip + local.substr(0, local.size() - 10);
    case HeaderPlace::PastTheEndOfTheFile:
      zip += directory(after_end + 100);
      append_end_record(zip, 3, cd_size, cd_at);
      return zip;
  }
  return zip;
}

// A kept entry whose local header lies after the start of the directory
// (in the end record's comment, in bytes after it, before the end record),
// or whose bytes run past the end of the file, reads as libzip reads it in
// the same archive with the refused entry's name made sound, whichever
// libzip's rule chose the directory.
TEST(ZipReading, AnArchiveWithoutItsRefusedEntryReadsEntriesAfterItsDirectoryAsTheOriginal) {
  const std::pair<HeaderPlace, const char*> cases[] = {
      {HeaderPlace::EndRecordComment, "in the end record's comment"},
      {HeaderPlace::TrailingBytes, "in bytes after the end record"},
      {HeaderPlace::TrailingBytesBehindZip64Records, "in bytes after zip64 end records"},
      {HeaderPlace::BetweenDirectoryAndEndRecord, "between the directory and its end record"},
      {HeaderPlace::TrailingBytesCutShort, "in bytes after the end record, cut short"},
      {HeaderPlace::PastTheEndOfTheFile, "past the end of the file"},
  };
  TempDir dir;
  int i = 0;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.title);
    const OnRoad on(road);
    for (const auto& [where, title] : cases) {
      SCOPED_TRACE(title);
      const std::string zip = archive_with_stops_header(where);
      const auto [path, oracle] = write_with_oracle(dir, fmt::format("h{}", i++), zip);
      ZipArchiveResult archive = open_zip_archive(path);
      if (!archive) {
        ADD_FAILURE() << fmt_gtfs_input_error(archive.error());
        continue;
      }
      EXPECT_EQ((*archive)->reads_through_library(), road.through_library());
      for (std::uint64_t index : {0, 1}) {
        SCOPED_TRACE(index);
        expect_read_as_oracle_reads(path, oracle, index);
      }
    }
  }
}

// A kept record whose comment holds what looks like an end record, or ends
// with what looks like a zip64 locator, is taken by libzip on its own as it
// is in the archive: the archive read without the refused entry reads it as
// libzip reads the same archive with the refused name made sound. (The
// record lies before the last bytes where libzip looks for end records.)
TEST(ZipReading, AKeptRecordHoldingEndRecordLookalikesIsKept) {
  std::string locator;
  append_zip64_end_records(locator, 1, 46, 0);
  const std::pair<const char*, std::string> cases[] = {
      {"an empty end record", std::string("PK\5\6") + std::string(18, '\0')},
      {"a zip64 locator", "see " + locator.substr(56, 20)},
  };
  TempDir dir;
  int i = 0;
  for (const auto& [title, comment] : cases) {
    SCOPED_TRACE(title);
    std::string zip;
    const std::string stops = "stop_id\nS1\n";
    const std::size_t stops_at =
        append_stored_local(zip, "stops.txt", stops, testing::crc_of(stops));
    const std::size_t junk_at = append_refused_local(zip);
    const std::string cd = central_directory({{.name = "stops.txt",
                                               .crc = testing::crc_of(stops),
                                               .size = stops.size(),
                                               .offset = stops_at,
                                               .comment = comment},
                                              refused_record(junk_at)});
    const std::size_t cd_at = zip.size();
    zip += cd;
    append_end_record(zip, 2, cd.size(), cd_at, 0xFFFF);
    zip += std::string(0xFFFF, 'c');
    const auto [path, oracle] = write_with_oracle(dir, fmt::format("k{}", i++), zip);
    for (const Road& road : kRoads) {
      SCOPED_TRACE(road.title);
      const OnRoad on(road);
      expect_read_as_oracle_reads(path, oracle, 0);
    }
  }
}

// Writes an archive of `head` at its start and `tail` at `far`, holes
// between (a sparse file), as `{stem}.zip` in `dir`, and its oracle
// (with_sound_name) as `{stem}-sound.zip`; the paths of the two.
std::pair<std::string, std::string> write_sparse_with_oracle(const TempDir& dir,
                                                             const std::string& stem,
                                                             const std::string& head,
                                                             std::uint64_t far,
                                                             const std::string& tail) {
  std::pair<std::string, std::string> paths{(dir / (stem + ".zip")).string(),
                                            (dir / (stem + "-sound.zip")).string()};
  for (const bool sound : {false, true}) {
    const std::string& file = sound ? paths.second : paths.first;
    const std::string start = sound ? with_sound_name(head) : head;
    const std::string end = sound ? with_sound_name(tail) : tail;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + file);
    const bool written =
        ::pwrite(fd, start.data(), start.size(), 0) == static_cast<ssize_t>(start.size()) &&
        ::pwrite(fd, end.data(), end.size(), static_cast<off_t>(far)) ==
            static_cast<ssize_t>(end.size());
    ::close(fd);
    if (!written) throw std::runtime_error("cannot write " + file);
  }
  return paths;
}

// An archive of more than 4 GiB (a sparse file) read without its refused
// entry reads as libzip reads the same archive with the refused name made
// sound: its directory lies behind zip64 end records past 4 GiB, and so does
// an entry's local header, found through its record's zip64 extra field.
TEST(ZipReading, AnArchivePast4GiBWithoutItsRefusedEntryReadsAsTheOriginal) {
  const std::string stops = stop_rows(30);
  const std::string agency = "agency_id\nA\n";
  const std::uint64_t far = (std::uint64_t{1} << 32) + 1000;
  std::string head;
  append_stored_local(head, "stops.txt", stops, testing::crc_of(stops));
  std::string tail;  // at `far`
  const std::uint64_t agency_at =
      far + append_stored_local(tail, "agency.txt", agency, testing::crc_of(agency));
  const std::uint64_t junk_at = far + append_refused_local(tail);
  const std::string cd = central_directory(
      {{.name = "stops.txt", .crc = testing::crc_of(stops), .size = stops.size(), .offset = 0},
       {.name = "agency.txt",
        .crc = testing::crc_of(agency),
        .size = agency.size(),
        .offset = agency_at},
       refused_record(junk_at)});
  const std::uint64_t cd_at = far + tail.size();
  tail += cd;
  append_zip64_end_records(tail, 3, cd.size(), cd_at, far);

  TempDir dir;
  const auto [path, oracle] = write_sparse_with_oracle(dir, "far", head, far, tail);
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.title);
    const OnRoad on(road);
    ZipArchiveResult archive = open_zip_archive(path);
    ASSERT_TRUE(archive) << fmt_gtfs_input_error(archive.error());
    EXPECT_EQ((*archive)->reads_through_library(), road.through_library());
    for (std::uint64_t index : {0, 1}) {
      SCOPED_TRACE(index);
      expect_read_as_oracle_reads(path, oracle, index);
    }
  }
}

// ---- end records: repeated, stray ------------------------------------------

// Opening the archive at `path` (libzip refuses it for its entries named
// kRefusedName, or for one refused otherwise) gives what libzip gives for
// `oracle`: the same refusal, or the same entries, each read as libzip reads
// it there but the refused ones.
void expect_opened_as_oracle(const std::string& path, const std::string& oracle) {
  int code = 0;
  zip_t* za = zip_open(oracle.c_str(), ZIP_RDONLY, &code);
  ZipArchiveResult ours = open_zip_archive(path);
  if (za == nullptr) {
    const std::string refusal = fmt_zip_error(zip_error_of({code, 0}));
    ASSERT_FALSE(ours) << "libzip refuses the oracle: " << refusal;
    EXPECT_EQ(fmt_gtfs_input_error(ours.error()), "zip archive error for " + path + ": " + refusal);
    return;
  }
  std::vector<std::string> names;
  for (zip_int64_t k = 0; k < zip_get_num_entries(za, 0); ++k) {
    names.emplace_back(zip_get_name(za, static_cast<zip_uint64_t>(k), ZIP_FL_ENC_RAW));
  }
  zip_discard(za);
  ASSERT_TRUE(ours) << fmt_gtfs_input_error(ours.error());
  const std::vector<ZipEntryInfo>& entries = (*ours)->entries();
  ASSERT_EQ(entries.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == kSoundName) continue;  // refused in `path`
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(entries[i].name, names[i]);
    expect_read_as_oracle_reads(path, oracle, i);
  }
}

// stops.txt, stored, and the refused entry, with their directory; `local`
// changes stops.txt's local header (its offset given) before the directory.
std::pair<std::string, std::string> stops_and_refused(
    const std::function<void(std::string&, std::size_t)>& local = nullptr) {
  std::string zip;
  const std::string stops = "stop_id,stop_name\nS1,Main\n";
  const std::size_t stops_at = append_stored_local(zip, "stops.txt", stops, testing::crc_of(stops));
  if (local) local(zip, stops_at);
  const std::size_t junk_at = append_refused_local(zip);
  return {zip, central_directory({{.name = "stops.txt",
                                   .crc = testing::crc_of(stops),
                                   .size = stops.size(),
                                   .offset = stops_at},
                                  refused_record(junk_at)})};
}

// A second end record for the archive's one directory, in the comment of the
// first, makes libzip 1.7.3 weigh that directory against itself: a kept
// entry whose local header disagrees with its record (its name, its DOS time)
// then makes it refuse the archive, where it takes a lone end record's
// directory unweighed. The archive without its refused entry opens as the
// running libzip opens the same archive with the refused name made sound.
TEST(ZipReading, TwoEndRecordsOfOneDirectoryAreWeighedAsTheRunningLibzipWeighsThem) {
  struct Case {
    const char* title;
    std::function<void(std::string&, std::size_t)> local;
    bool repeated;  // the second end record
    bool refused_by_1_7_3;
  };
  const auto renamed = [](std::string& zip, std::size_t at) { zip[at + 30 + 4] = 'z'; };
  const auto retimed = [](std::string& zip, std::size_t at) { set16(zip, at + 10, 0x0001); };
  const Case cases[] = {
      {"agreeing, one end record", nullptr, false, false},
      {"agreeing, two end records", nullptr, true, false},
      {"another name, one end record", renamed, false, false},
      {"another name, two end records", renamed, true, true},
      {"another time, one end record", retimed, false, false},
      {"another time, two end records", retimed, true, true},
  };
  const bool rule_1_7_3 = zip_directory_rule(zip_libzip_version()) == ZipDirectoryRule::Libzip1_7_3;
  TempDir dir;
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto [zip, cd] = stops_and_refused(c.local);
    const std::size_t cd_at = zip.size();
    zip += cd;
    std::string repeat;
    if (c.repeated) append_end_record(repeat, 2, cd.size(), cd_at);
    append_end_record(zip, 2, cd.size(), cd_at, repeat.size());
    zip += repeat;
    const auto [path, oracle] = write_with_oracle(dir, fmt::format("r{}", i++), zip);
    if (rule_1_7_3) {
      zip_t* za = zip_open(oracle.c_str(), ZIP_RDONLY, nullptr);
      EXPECT_EQ(za == nullptr, c.refused_by_1_7_3);
      if (za != nullptr) zip_discard(za);
    }
    expect_opened_as_oracle(path, oracle);
  }
}

// What follows the archive's own end record: what looks like an end record,
// in its comment or in bytes after it. libzip 1.7.3 tries it too, after the
// archive's own, and reports its fault (not a zip archive, multi-disk) rather
// than the refused entry's; the archive without its refused entry opens as
// the running libzip opens the same archive with the refused name made
// sound. An entry refused for other than its name leaves the libzip's
// refusal standing under 1.7.3, as it does for that same archive.
TEST(ZipReading, AStrayEndRecordAfterTheArchivesOwnHidesNoRefusedEntry) {
  std::string counts_differ = "PK\5\6";  // entries on this disk: 1, in all: 2
  put32(counts_differ, 0);
  put16(counts_differ, 1);
  put16(counts_differ, 2);
  counts_differ += std::string(10, '\0');
  const std::string text = "PK\5\6 -- see the readme";
  struct Case {
    const char* title;
    std::string lookalike;
    bool in_comment;
    bool refused_for_its_name = true;  // else for a zip64 value without its extra field
  };
  const Case cases[] = {
      {"text in the comment", text, true},
      {"text after the end record", text, false},
      {"counts that differ, in the comment", counts_differ, true},
      {"counts that differ, after the end record", counts_differ, false},
      {"text in the comment, an entry refused for a zip64 value", text, true, false},
  };
  const bool rule_1_7_3 = zip_directory_rule(zip_libzip_version()) == ZipDirectoryRule::Libzip1_7_3;
  TempDir dir;
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Elsewhere such an entry is taken as if the library had read it.
    if (!c.refused_for_its_name && !rule_1_7_3) continue;
    auto [zip, cd] = stops_and_refused();
    if (!c.refused_for_its_name) {
      const std::size_t record = cd.find(kRefusedName) - 46;
      set16(cd, record + 8, 0);  // no UTF-8 flag: the name stands as code page 437
      set32(cd, record + 20, 0xFFFFFFFFu);
    }
    const std::size_t cd_at = zip.size();
    zip += cd;
    append_end_record(zip, 2, cd.size(), cd_at, c.in_comment ? c.lookalike.size() : 0);
    zip += c.lookalike;
    const auto [path, oracle] = write_with_oracle(dir, fmt::format("s{}", i++), zip);
    expect_opened_as_oracle(path, oracle);
    // The refused entry fails as libzip fails it, not as the lookalike.
    if (c.refused_for_its_name) {
      EXPECT_EQ(outcome_text(read_ours(path, 1)),
                "open: invalid Zip archive: archive is inconsistent");
    }
  }
}

// ---- memory: under a bound on the address space ----------------------------

#ifdef ORVEL_SANITIZE
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Set in the environment of a process of this test binary that runs one test
// under a bound on its address space (under_address_space_bound).
constexpr const char* kBoundedRun = "ORVEL_TEST_BOUNDED_RUN";

// The address space this process holds (VmSize), in bytes.
std::uint64_t address_space_held() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  throw std::runtime_error("no VmSize in /proc/self/status");
}

// Runs `body` with at most `bound` bytes of address space beyond what its
// process held when it began: in a fresh process of this test binary that
// runs the current test alone, whose verdict is the test's (the allocator of
// a process that ran other tests may keep address space it took then, which
// would hide what `body` takes). The wait for that process is bounded. Under
// AddressSanitizer, `body` runs here without a bound: its allocator holds
// its space from the start and keeps what is freed in quarantine, so that
// the address space does not tell what `body` holds.
void under_address_space_bound(std::uint64_t bound, const std::function<void()>& body) {
  if (kSanitized) {
    body();
    return;
  }
  if (std::getenv(kBoundedRun) != nullptr) {
    const rlim_t limit = address_space_held() + bound;
    const rlimit bounded{limit, limit};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &bounded), 0) << std::strerror(errno);
    body();
    return;
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      fmt::format("--gtest_filter={}.{}", test->test_suite_name(), test->name());
  // The environment as it is, but for GoogleTest's own settings (sharding,
  // the report file), which are this process's.
  std::vector<std::string> settings = {std::string(kBoundedRun) + "=1"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("GTEST_")) settings.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& s : settings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  char* argv[] = {program.data(), const_cast<char*>(filter.c_str()), nullptr};
  TempDir dir;
  const std::string output = (dir / "output.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0) << std::strerror(spawned);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the bounded run did not end within two minutes";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(output);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
              said.find("[  PASSED  ] 1 test.") != std::string::npos)
      << "the bounded run said:\n"
      << said;
}

// An archive whose end record's comment holds `extra` more end records, the
// k-th describing the directory from its k-th record on, the last of its
// `entries` records refused; its names are `name_length` bytes long, so that
// each directory takes `entries` times that much to hold.
struct ManyEndRecords {
  std::size_t entries = 0;
  std::size_t name_length = 0;
  std::size_t extra = 0;

  std::string build(std::size_t* directory_at = nullptr) const {
    std::string zip;
    std::vector<CentralRecord> records;
    for (std::size_t k = 0; k + 1 < entries; ++k) {
      std::string name = fmt::format("e{}.txt", k);
      name.insert(1, name_length - name.size(), '_');
      const std::string data = fmt::format("{}", k);
      const std::uint32_t crc = testing::crc_of(data);
      records.push_back({.name = name,
                         .crc = crc,
                         .size = data.size(),
                         .offset = append_stored_local(zip, name, data, crc)});
    }
    records.push_back(refused_record(append_refused_local(zip)));
    const std::string cd = central_directory(records);
    const std::size_t cd_at = zip.size();
    if (directory_at != nullptr) *directory_at = cd_at;
    zip += cd;
    std::string comment;
    std::size_t from = cd_at;
    for (std::size_t k = 1; k <= extra; ++k) {
      from += 46 + records[k - 1].name.size();
      append_end_record(comment, entries - k, cd_at + cd.size() - from, from);
    }
    append_end_record(zip, entries, cd.size(), cd_at, comment.size());
    return zip + comment;
  }
};

// The walk of the directories of an archive with many end records holds a
// few of them at a time, as libzip does, never all: with the address space
// bounded by less than the directories take together, the archive without
// its refused entry and the same archive with its name made sound (read by
// libzip as it stands, on our road placed by the walk) open and read as
// libzip reads the latter, and the walk by libzip 1.7.3's rule names the
// whole directory, whose entries span the most.
TEST(ZipReading, ManyEndRecordsAreWalkedAFewDirectoriesAtATime) {
  // 121 directories of up to 1.7 MB of names: about 135 MB together.
  const ManyEndRecords shape{.entries = 170, .name_length = 10'000, .extra = 120};
  under_address_space_bound(std::uint64_t{32} << 20, [&] {
    std::size_t cd_at = 0;
    const std::string zip = shape.build(&cd_at);
    TempDir dir;
    const auto [path, oracle] = write_with_oracle(dir, "many", zip);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ArchiveBytes bytes(fd, zip.size(), nullptr);
    const std::optional<CentralDirectoryPlace> place =
        directory_as_if_taken(bytes, ZipDirectoryRule::Libzip1_7_3);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->offset, cd_at);

    ZipArchiveResult direct = open_zip_archive(oracle);
    ASSERT_TRUE(direct) << fmt_gtfs_input_error(direct.error());
    EXPECT_EQ((*direct)->reads_through_library(), !own_zip_reader_usable());
    expect_read_as_oracle_reads(path, oracle, 0);
  });
}

// A directory that declares far more than it holds (3 GB of a sparse file,
// after its one record, which libzip refuses) is read only as far as its
// records go, on every rule: with the address space bounded by far less
// than it declares, the archive is refused with libzip's own refusal, as
// libzip refuses the same archive with the refused name made sound.
TEST(ZipReading, ADirectoryIsHeldOnlyAsFarAsItsRecordsGo) {
  under_address_space_bound(std::uint64_t{32} << 20, [] {
    std::string head;
    const std::string cd = central_directory({refused_record(append_refused_local(head))});
    const std::size_t cd_at = head.size();
    head += cd;
    const std::uint64_t declared = 3'000'000'000;
    std::string end;
    append_end_record(end, 2, declared, cd_at);
    TempDir dir;
    const auto [path, oracle] =
        write_sparse_with_oracle(dir, "sparse", head, cd_at + declared, end);
    int code = 0;
    ASSERT_EQ(zip_open(path.c_str(), ZIP_RDONLY, &code), nullptr);
    ASSERT_EQ(zip_open(oracle.c_str(), ZIP_RDONLY, nullptr), nullptr);
    const std::string refusal = fmt_zip_error(zip_error_of({code, 0}));
    for (const Road& road : kRoads) {
      SCOPED_TRACE(road.title);
      const OnRoad on(road);
      ZipArchiveResult ours = open_zip_archive(path);
      ASSERT_FALSE(ours);
      EXPECT_EQ(fmt_gtfs_input_error(ours.error()),
                "zip archive error for " + path + ": " + refusal);
    }
  });
}

// Every error code of the linked libzip reads as words: ours, as they always
// were, or the library's own for a code newer than the module's build.
TEST(ZipReading, EveryLibzipErrorCodeReadsAsWords) {
  const auto library_text = [](int code) {
    zip_error_t ze;
    zip_error_init(&ze);
    zip_error_set(&ze, code, 0);
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return text;
  };
  int codes = 0;
  while (library_text(codes) != fmt::format("Unknown error {}", codes)) ++codes;
  ASSERT_GE(codes, ZIP_ER_COMPRESSED_DATA + 1);
  for (int code = 0; code < codes; ++code) {
    SCOPED_TRACE(code);
    if (code == ZIP_ER_MEMORY) {
      EXPECT_THROW(zip_error_of({code, 0}), std::bad_alloc);
      continue;
    }
    const ZipError error = zip_error_of({code, EIO});
    const std::string text = fmt_zip_error(error);
    const std::string read_text = fmt_io_error(zip_read_error_of({code, EIO}));
    if (error.kind == ZipErrorKind::Io) {
      EXPECT_EQ(text, fmt_os_error(EIO));
      continue;
    }
    EXPECT_FALSE(error.reason.empty());
    const auto digit = [](unsigned char ch) { return std::isdigit(ch) != 0; };
    EXPECT_FALSE(std::any_of(text.begin(), text.end(), digit)) << text;
    EXPECT_FALSE(std::any_of(read_text.begin(), read_text.end(), digit)) << read_text;
  }
  const std::pair<int, const char*> kept[] = {
      {ZIP_ER_INCONS, "invalid Zip archive: archive is inconsistent"},
      {ZIP_ER_NOZIP, "invalid Zip archive: not a zip archive"},
      {ZIP_ER_EOF, "invalid Zip archive: unexpected end of archive"},
      {ZIP_ER_CRC, "invalid Zip archive: checksum mismatch"},
      {ZIP_ER_ENCRNOTSUPP, "unsupported Zip archive: encrypted file"},
      {ZIP_ER_MULTIDISK, "unsupported Zip archive: multi-disk archives are not supported"},
      {ZIP_ER_NOENT, "specified file not found in archive"},
  };
  for (const auto& [code, text] : kept) EXPECT_EQ(fmt_zip_error(zip_error_of({code, 0})), text);
  EXPECT_EQ(fmt_zip_error(zip_error_of({codes + 7, 0})),
            "invalid Zip archive: " + library_text(codes + 7));

  // A file that starts as a zip archive and has no end record.
  TempDir dir;
  const std::string path = (dir / "cut.zip").string();
  const std::string whole = build_zip({{.name = "stops.txt", .data = stop_rows(50)}});
  write_file(path, whole.substr(0, whole.size() / 2));
  ZipArchiveResult archive = open_zip_archive(path);
  ASSERT_FALSE(archive);
#ifdef ZIP_ER_TRUNCATED_ZIP
  const char* const reason = "possibly truncated or corrupted archive";
#else
  const char* const reason = "not a zip archive";
#endif
  EXPECT_EQ(fmt_gtfs_input_error(archive.error()),
            "zip archive error for " + path + ": invalid Zip archive: " + reason);
}

// The archive is read when the input is opened: the file changing later
// changes nothing of the run, and many threads read its entries at once.
TEST(ZipReading, OneOpenedArchiveServesTheWholeRunAndManyThreads) {
  TempDir dir;
  std::vector<TestZipEntry> entries;
  std::vector<std::string> contents;
  for (int i = 0; i < 16; ++i) {
    contents.push_back(stop_rows(200 + 50 * i));
    entries.push_back({.name = fmt::format("t{}.txt", i), .data = contents.back(),
                       .method = static_cast<std::uint16_t>(i % 2 == 0 ? 8 : 0)});
  }
  const std::string path = (dir / "feed.zip").string();
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.title);
    const OnRoad on(road);
    write_file(path, build_zip(entries));
    const GtfsInput input = new_gtfs_input(InputLocation{path, 0}, InputLimits{});
    std::filesystem::remove(path);
    write_file(path, "no longer an archive");
    ASSERT_TRUE(*input.archive);
    EXPECT_EQ((**input.archive)->reads_through_library(), road.through_library());

    EXPECT_EQ(list_member_names(input).value().size(), 16u);
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < 20; ++round) {
          for (int i = 0; i < 16; ++i) {
            const int k = (i + t + round) % 16;
            auto r = read_member(input, fmt::format("t{}.txt", k));
            if (!r || *r != contents[static_cast<std::size_t>(k)]) {
              ++failures[static_cast<std::size_t>(t)];
            }
          }
        }
      });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
  }
}

}  // namespace
}  // namespace orvel
