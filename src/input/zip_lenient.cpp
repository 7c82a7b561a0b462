#include "input/zip_lenient.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <tuple>
#include <utility>

#include "input/zip_layout.hpp"
#include "input/zip_library_version.hpp"

namespace orvel {

namespace {

constexpr std::uint32_t kCentralMagic = 0x02014b50;
constexpr std::uint32_t kEndMagic = 0x06054b50;
constexpr std::uint32_t kEnd64Magic = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorMagic = 0x07064b50;
constexpr std::size_t kCentralFixed = 46;
constexpr std::size_t kEnd64Fixed = 56;
constexpr std::uint16_t kUtf8Flag = 0x0800;

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

bool read_at(int fd, std::uint64_t offset, std::size_t size, unsigned char* out) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The end records for a central directory of `count` entries and `size`
// bytes at `offset`, right after it: zip64 ones first when a number does not
// fit, or always with `zip64`; an end record whose comment length is
// `comment` (the comment itself is not written).
std::string end_records(std::uint64_t count, std::uint64_t size, std::uint64_t offset,
                        bool zip64 = false, std::uint16_t comment = 0) {
  std::string out;
  const bool wide = zip64 || count >= 0xFFFF || size >= 0xFFFFFFFFu || offset >= 0xFFFFFFFFu;
  if (wide) {
    const std::uint64_t record_at = offset + size;
    put32(out, kEnd64Magic);
    put64(out, kEnd64Fixed - 12);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, size);
    put64(out, offset);
    put32(out, kEnd64LocatorMagic);
    put32(out, 0);
    put64(out, record_at);
    put32(out, 1);
  }
  put32(out, kEndMagic);
  put16(out, 0);
  put16(out, 0);
  put16(out, wide ? 0xFFFF : static_cast<std::uint16_t>(count));
  put16(out, wide ? 0xFFFF : static_cast<std::uint16_t>(count));
  put32(out, wide ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size));
  put32(out, wide ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offset));
  put16(out, comment);
  return out;
}

// The records that close the rebuilt archive: after the whole file and the
// kept directory (`count` records, `size` bytes at `offset`), a zip64 end
// record, its locator, and an end record with a comment of the largest size,
// 65,535 zero bytes, that ends the archive.
//
// Both libzip 1.7.3 and 1.11.4 look for end records only in an archive's
// last 65,578 bytes (CDBUFSIZE: MAXCOMLEN, 65,536, plus the end record and a
// zip64 locator). Here those are bytes of our own alone: the zip64 end
// record's last byte, the locator, the end record and its comment, whatever
// the file holds. 1.7.3 looks from the 21st of them on (the locator's last
// byte, zero) and tries every end record it finds; 1.11.4 looks from the
// last back and reads the first whose directory it finds. The only "PK\5\6"
// there is our end record: the zip64 records hold every value, so the end
// record's own fields are 0 or all ones, and the comment is zeros. Its
// zip64 locator, the 20 bytes before it where both versions look for one, is
// ours too and points at our zip64 end record. So both read the directory
// given, whatever end records or lookalikes the file holds, and every entry
// keeps its offset in the file, in the directory's bytes or after them too.
// Neither version asks more of the comment than to be there (1.7.3: not
// cut short; 1.11.4 takes what is there) and keeps it unread but for
// zip_get_archive_comment (1.11.4 also compares one of 22 bytes with a
// TORRENTZIP signature), which nothing here asks for.
std::string closing_records(std::uint64_t count, std::uint64_t size, std::uint64_t offset) {
  std::string out = end_records(count, size, offset, true, 0xFFFF);
  out.append(0xFFFF, '\0');
  return out;
}

// An archive in memory made of the given central directory alone (its
// entries point nowhere, which opening does not look at). Its end record
// follows zip64 end records of our own, so that the 20 bytes before it,
// where the library looks for a zip64 locator, are not the last bytes of a
// record (its comment may end with what looks like a locator). A directory
// holding what looks like an end record is kept out of the library's view,
// before the archive's last 65,578 bytes (closing_records): libzip 1.7.3
// looks for end records in a shorter archive from its first byte on, and
// would read that one first. That costs 64 KiB more to build and for the
// library to scan, for each such record only.
// When the library refuses the archive, `failure` (if given) takes its error
// code and system error number.
zip_t* open_directory_alone(const std::string& directory, std::uint64_t count,
                            std::pair<int, int>* failure = nullptr) {
  const bool lookalike = directory.find("PK\5\6") != std::string::npos;
  std::string bytes = directory + (lookalike ? closing_records(count, directory.size(), 0)
                                             : end_records(count, directory.size(), 0, true));
  zip_error_t error;
  zip_error_init(&error);
  void* copy = std::malloc(bytes.size());
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, bytes.data(), bytes.size());
  zip_source_t* source = zip_source_buffer_create(copy, bytes.size(), 1, &error);
  if (source == nullptr) {
    std::free(copy);
    zip_error_fini(&error);
    return nullptr;
  }
  zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (za == nullptr) {
    zip_source_free(source);
    if (failure != nullptr) *failure = {zip_error_code_zip(&error), zip_error_code_system(&error)};
  }
  zip_error_fini(&error);
  return za;
}

// The archive as the library sees it: the file's bytes, then a central
// directory and end records kept in memory. Once the library has read the
// directory, the archive is the file alone, as the library would see the
// file itself: an entry whose local header or data lies past the file's end
// meets its end there, not the bytes kept in memory.
struct SplicedArchive {
  int fd = -1;
  std::uint64_t prefix = 0;                 // bytes taken from the file
  std::shared_ptr<const std::string> tail;  // what follows them
  bool directory_read = false;              // from here on, the tail is gone
  std::uint64_t position = 0;
  zip_error_t error{};

  std::uint64_t size() const noexcept { return prefix + (directory_read ? 0 : tail->size()); }
};

zip_int64_t spliced_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<SplicedArchive*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::uint64_t left = s->size() - std::min(s->position, s->size());
      std::uint64_t n = std::min<std::uint64_t>(len, left);
      auto* out = static_cast<unsigned char*>(data);
      std::uint64_t done = 0;
      if (s->position < s->prefix) {
        const std::uint64_t from_file = std::min(n, s->prefix - s->position);
        if (!read_at(s->fd, s->position, static_cast<std::size_t>(from_file), out)) {
          zip_error_set(&s->error, ZIP_ER_READ, errno != 0 ? errno : EIO);
          return -1;
        }
        done = from_file;
      }
      if (done < n) {
        const std::uint64_t at = s->position + done - s->prefix;
        std::memcpy(out + done, s->tail->data() + at, static_cast<std::size_t>(n - done));
      }
      s->position += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = s->size();
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      ::close(s->fd);
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t at =
          zip_source_seek_compute_offset(s->position, s->size(), data, len, &s->error);
      if (at < 0) return -1;
      s->position = static_cast<std::uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s->position);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The name of a refused entry as the library decodes names: the bytes as
// they stand when flagged as UTF-8, else code page 437 (asked of the
// library through a harmless copy of the entry: no extra fields, no
// comment, stored).
std::string refused_entry_name(const unsigned char* entry, std::string_view raw) {
  if ((le16(entry + 8) & kUtf8Flag) != 0) return std::string(raw);
  std::string copy(reinterpret_cast<const char*>(entry), kCentralFixed);
  copy[10] = 0;
  copy[11] = 0;
  copy[30] = copy[31] = copy[32] = copy[33] = 0;  // extra and comment lengths
  copy.append(raw);
  zip_t* za = open_directory_alone(copy, 1);
  if (za == nullptr) return std::string(raw);
  const char* name = zip_get_name(za, 0, ZIP_FL_ENC_STRICT);
  std::string out = name != nullptr ? std::string(name) : std::string(raw);
  zip_discard(za);
  return out;
}

// The records of the directory at `place`, read from the file open at `fd`
// into `held` (their bytes, one after another); none when they are not all
// there or their count is not the directory's. The file is read a chunk at a
// time as the records come, so that what is held grows with the records
// really there, never to the size the end record declares.
std::optional<std::vector<std::string_view>> read_records(int fd,
                                                          const CentralDirectoryPlace& place,
                                                          std::string& held) {
  constexpr std::uint64_t kChunk = 64 * 1024;
  // Holds the directory's first `n` bytes; false when it has fewer, or they
  // cannot be read.
  const auto hold = [&](std::uint64_t n) {
    if (n > place.size) return false;
    const std::size_t from = held.size();
    if (from >= n) return true;
    const auto to = static_cast<std::size_t>(std::min(place.size, std::max(n, from + kChunk)));
    held.resize(to);
    return read_at(fd, place.offset + from, to - from,
                   reinterpret_cast<unsigned char*>(held.data() + from));
  };
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // where each record lies in `held`
  std::uint64_t expected = place.count;
  std::size_t pos = 0;
  while (pos < place.size) {
    if (spans.size() == expected) {
      // Info-ZIP records the count modulo 65,536 rather than a zip64 record.
      if (place.zip64 || place.size - pos < kCentralFixed) break;
      expected += 0x10000;
    }
    if (!hold(pos + kCentralFixed)) return std::nullopt;
    const auto* entry = reinterpret_cast<const unsigned char*>(held.data() + pos);
    if (le32(entry) != kCentralMagic) return std::nullopt;
    const std::size_t length =
        kCentralFixed + le16(entry + 28) + le16(entry + 30) + le16(entry + 32);
    if (!hold(pos + length)) return std::nullopt;
    spans.emplace_back(pos, length);
    pos += length;
  }
  if (spans.size() != expected || pos != place.size) return std::nullopt;
  std::vector<std::string_view> out;
  out.reserve(spans.size());
  for (const auto& [at, length] : spans) out.emplace_back(held.data() + at, length);
  return out;
}

// An entry as the library lists it, to tell one entry from another.
struct EntryPrint {
  std::string name;
  zip_uint64_t size = 0;
  zip_uint64_t compressed_size = 0;
  zip_uint32_t crc = 0;
  zip_uint16_t method = 0;
  zip_uint64_t valid = 0;

  friend bool operator==(const EntryPrint&, const EntryPrint&) = default;
};

std::optional<EntryPrint> print_of(zip_t* za, zip_uint64_t index) {
  const char* name = zip_get_name(za, index, ZIP_FL_ENC_RAW);
  zip_stat_t st;
  zip_stat_init(&st);
  if (name == nullptr || zip_stat_index(za, index, ZIP_FL_UNCHANGED, &st) != 0) return std::nullopt;
  const zip_uint64_t compared =
      ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
  return EntryPrint{name, st.size, st.comp_size, st.crc, st.comp_method, st.valid & compared};
}

// Whether the library read the directory it was given: the kept entries, in
// their order, and nothing else.
bool reads_kept_entries(zip_t* za, const std::vector<EntryPrint>& kept) {
  if (zip_get_num_entries(za, 0) != static_cast<zip_int64_t>(kept.size())) return false;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (print_of(za, i) != kept[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<LenientZip> open_zip_leniently(int fd, RefusedRecords refused_records) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  // The directory the running library would read had it taken every record.
  std::optional<CentralDirectoryPlace> place;
  {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return std::nullopt;
    const ArchiveBytes bytes(own, file_size, nullptr);
    place = directory_as_if_taken(bytes, zip_directory_rule(running_zip_library_version()),
                                  refused_records);
  }
  if (!place || place->size > (std::uint64_t{1} << 32)) return std::nullopt;
  std::string directory;
  const std::optional<std::vector<std::string_view>> records = read_records(fd, *place, directory);
  if (!records) return std::nullopt;

  LenientZip out;
  std::string kept;
  std::vector<EntryPrint> kept_entries;
  for (const std::string_view bytes : *records) {
    const auto* entry = reinterpret_cast<const unsigned char*>(bytes.data());
    std::pair<int, int> refusal;
    zip_t* alone = open_directory_alone(std::string(bytes), 1, &refusal);
    if (alone != nullptr) {
      std::optional<EntryPrint> print = print_of(alone, 0);
      zip_discard(alone);
      if (!print) return std::nullopt;
      out.entries.push_back(LenientZipEntry{kept_entries.size(), {}, 0});
      kept_entries.push_back(std::move(*print));
      kept += bytes;
    } else {
      if (out.refusal_code == 0) std::tie(out.refusal_code, out.refusal_system) = refusal;
      const std::string_view raw(bytes.data() + kCentralFixed, le16(entry + 28));
      out.entries.push_back(LenientZipEntry{std::nullopt, refused_entry_name(entry, raw),
                                            le32(entry + 24)});
    }
  }
  if (kept_entries.size() == records->size()) return std::nullopt;  // nothing refused on its own
  std::string().swap(directory);  // the kept records are in `kept`

  // The whole file, then the kept records and the records that close the
  // archive (closing_records). Without any record, the archive is an empty
  // one: its end record alone, the one place where every libzip takes an
  // empty directory (1.11.4 takes an end record that describes no entry only
  // at offset 0).
  const std::uint64_t prefix = kept_entries.empty() ? 0 : file_size;
  auto* spliced = new SplicedArchive();
  spliced->prefix = prefix;
  zip_error_init(&spliced->error);
  try {
    spliced->tail = std::make_shared<const std::string>(
        kept_entries.empty() ? end_records(0, 0, 0)
                             : kept + closing_records(kept_entries.size(), kept.size(), prefix));
  } catch (...) {
    zip_error_fini(&spliced->error);
    delete spliced;
    throw;
  }
  // The library's source reads the same open file through a descriptor of
  // its own, closed when the library frees the source.
  spliced->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (spliced->fd < 0) {
    zip_error_fini(&spliced->error);
    delete spliced;
    return std::nullopt;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(spliced_callback, spliced, &error);
  if (source == nullptr) {
    ::close(spliced->fd);
    zip_error_fini(&spliced->error);
    delete spliced;
    zip_error_fini(&error);
    return std::nullopt;
  }
  out.prefix = spliced->prefix;
  out.tail = spliced->tail;
  out.archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (out.archive == nullptr) {
    zip_source_free(source);  // frees the spliced state
    return std::nullopt;
  }
  // The end record given is the only one the library can take; should it
  // read any other directory all the same, its entries would be read from
  // other bytes than the file's entries.
  if (!reads_kept_entries(out.archive, kept_entries)) {
    zip_discard(out.archive);
    return std::nullopt;
  }
  spliced->directory_read = true;
  return out;
}

}  // namespace orvel
