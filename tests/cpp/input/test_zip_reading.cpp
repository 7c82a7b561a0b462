// Reading zip entries from the archive's bytes: damaged, lying and unusual
// archives give, read for read, what libzip's own reader gives; an archive
// whose directory cannot be placed is read through libzip; one opened
// archive serves many threads and every use of a run.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "input/input.hpp"
#include "input/zip_entry.hpp"
#include "test_input_support.hpp"

namespace orvel {
namespace {

using testing::build_zip;
using testing::put16;
using testing::put32;
using testing::TempDir;
using testing::TestZipEntry;
using testing::write_file;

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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string zip = build_zip({{.name = "stops.txt", .data = rows, .method = c.method},
                                 {.name = "agency.txt", .data = "agency_id\nA\n"}});
    c.damage(zip);
    const std::string path = (dir / fmt::format("c{}.zip", i++)).string();
    write_file(path, zip);
    const auto ours = read_ours(path, 0);
    EXPECT_EQ(outcome_text(ours), outcome_text(read_by_libzip(path, 0)));
    if (!c.first_outcome.empty()) {
      EXPECT_TRUE(outcome_text(ours).starts_with(c.first_outcome)) << outcome_text(ours);
    } else {
      EXPECT_NE(outcome_text(ours).find("error at"), std::string::npos) << outcome_text(ours);
    }
  }
}

void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  put32(s, static_cast<std::uint32_t>(v >> 32));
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
  const std::size_t record = zip.size();
  put32(zip, 0x06064b50u);
  put64(zip, 44);
  put16(zip, 45);
  put16(zip, 45);
  put32(zip, 0);
  put32(zip, 0);
  put64(zip, 1);
  put64(zip, 1);
  put64(zip, central.size());
  put64(zip, cd);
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

  TempDir dir;
  const std::string path = (dir / "z64.zip").string();
  write_file(path, zip);
  const auto ours = read_ours(path, 0);
  ASSERT_TRUE(std::holds_alternative<ReadTrace>(ours)) << outcome_text(ours);
  EXPECT_EQ(std::get<ReadTrace>(ours).bytes, rows);
  EXPECT_EQ(outcome_text(ours), outcome_text(read_by_libzip(path, 0)));
  ZipArchiveResult archive = open_zip_archive(path);
  ASSERT_TRUE(archive);
  EXPECT_FALSE((*archive)->reads_through_library());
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
    const std::size_t at = zip.size();
    put32(zip, 0x04034b50u);
    put16(zip, 20);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0x21);
    put32(zip, testing::crc_of(e.data));
    put32(zip, static_cast<std::uint32_t>(e.data.size()));
    put32(zip, static_cast<std::uint32_t>(e.data.size()));
    put16(zip, static_cast<std::uint16_t>(e.name.size()));
    put16(zip, 0);
    zip += e.name + e.data;
    return at;
  };
  // The second set of copies lies further apart: its directory spans more.
  const std::vector<std::size_t> first = {add_local(entries[0]), add_local(entries[1])};
  zip += std::string(100, '\0');
  std::vector<std::size_t> second = {add_local(entries[0])};
  zip += std::string(300, '\0');
  second.push_back(add_local(entries[1]));
  const auto directory = [&](const std::vector<std::size_t>& offsets) {
    std::string cd;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      put32(cd, 0x02014b50u);
      put16(cd, 0x0314);
      put16(cd, 20);
      put16(cd, 0);
      put16(cd, 0);
      put16(cd, 0);
      put16(cd, 0x21);
      put32(cd, testing::crc_of(entries[i].data));
      put32(cd, static_cast<std::uint32_t>(entries[i].data.size()));
      put32(cd, static_cast<std::uint32_t>(entries[i].data.size()));
      put16(cd, static_cast<std::uint16_t>(entries[i].name.size()));
      for (int k = 0; k < 4; ++k) put16(cd, 0);
      put32(cd, 0);
      put32(cd, static_cast<std::uint32_t>(offsets[i]));
      cd += entries[i].name;
    }
    return cd;
  };
  const std::string cd1 = directory(first);
  const std::string cd2 = directory(second);
  const std::size_t at1 = zip.size();
  zip += cd1;
  const std::size_t at2 = zip.size();
  zip += cd2;
  for (const auto& [at, size] : {std::pair{at1, cd1.size()}, std::pair{at2, cd2.size()}}) {
    put32(zip, 0x06054b50u);
    put32(zip, 0);
    put16(zip, 2);
    put16(zip, 2);
    put32(zip, static_cast<std::uint32_t>(size));
    put32(zip, static_cast<std::uint32_t>(at));
    put16(zip, 0);
  }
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

// An entry whose zip64 values cannot stand (an escape value without its
// zip64 extra field, or an offset beyond what a file offset holds) makes
// libzip refuse the archive; it opens without that entry, which is listed
// and fails only its own read, with the error the library gave the archive.
TEST(ZipReading, AnEntryWithImpossibleZip64ValuesFailsOnlyItsEntry) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::string zip = build_zip(
        {{.name = "stops.txt", .data = "stop_id\nS1\n"},
         {.name = "notes.txt", .data = "a note", .method = 0, .central_extra = c.extra}});
    set32(zip, central_of(zip, "notes.txt") + c.field, 0xFFFFFFFFu);
    const std::string path = (dir / fmt::format("e{}.zip", i++)).string();
    write_file(path, zip);
    const GtfsInput input = new_gtfs_input(InputLocation{path, 0}, InputLimits{});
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
  write_file(path, build_zip(entries));
  const GtfsInput input = new_gtfs_input(InputLocation{path, 0}, InputLimits{});
  std::filesystem::remove(path);
  write_file(path, "no longer an archive");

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

}  // namespace
}  // namespace orvel
