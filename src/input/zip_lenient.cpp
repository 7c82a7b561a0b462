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

#include "input/zip_layout.hpp"

namespace orvel {

namespace {

constexpr std::uint32_t kCentralMagic = 0x02014b50;
constexpr std::uint32_t kEndMagic = 0x06054b50;
constexpr std::uint32_t kEnd64Magic = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorMagic = 0x07064b50;
constexpr std::size_t kCentralFixed = 46;
constexpr std::size_t kEndFixed = 22;
constexpr std::size_t kEnd64Fixed = 56;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kMaxComment = 0xFFFF;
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

// Where the central directory lies, from the end records.
struct DirectoryPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
};

std::optional<DirectoryPlace> find_directory(int fd, std::uint64_t file_size) {
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndFixed + kMaxComment));
  if (tail_size < kEndFixed) return std::nullopt;
  std::vector<unsigned char> tail(tail_size);
  const std::uint64_t tail_start = file_size - tail_size;
  if (!read_at(fd, tail_start, tail_size, tail.data())) return std::nullopt;
  // The last end record whose comment reaches exactly to the end of the file.
  for (std::size_t pos = tail_size - kEndFixed + 1; pos-- > 0;) {
    const unsigned char* p = tail.data() + pos;
    if (le32(p) != kEndMagic) continue;
    if (pos + kEndFixed + le16(p + 20) != tail_size) continue;
    DirectoryPlace place{le32(p + 16), le32(p + 12), le16(p + 10)};
    const std::uint64_t end_at = tail_start + pos;
    if (place.offset == 0xFFFFFFFFu || place.size == 0xFFFFFFFFu || place.entries == 0xFFFF) {
      // The zip64 end record, found through its locator just before.
      if (end_at < kEnd64LocatorSize) return std::nullopt;
      unsigned char locator[kEnd64LocatorSize];
      if (!read_at(fd, end_at - kEnd64LocatorSize, kEnd64LocatorSize, locator) ||
          le32(locator) != kEnd64LocatorMagic) {
        return std::nullopt;
      }
      const std::uint64_t record_at = le64(locator + 8);
      unsigned char record[kEnd64Fixed];
      if (record_at > file_size || !read_at(fd, record_at, kEnd64Fixed, record) ||
          le32(record) != kEnd64Magic) {
        return std::nullopt;
      }
      place = DirectoryPlace{le64(record + 48), le64(record + 40), le64(record + 32)};
      if (place.offset > record_at || place.size > record_at - place.offset) return std::nullopt;
    } else if (place.offset > end_at || place.size > end_at - place.offset) {
      return std::nullopt;
    }
    return place;
  }
  return std::nullopt;
}

// The end records for a central directory of `count` entries and `size`
// bytes at `offset`, zip64 ones first when a number does not fit.
std::string end_records(std::uint64_t count, std::uint64_t size, std::uint64_t offset) {
  std::string out;
  const bool wide = count >= 0xFFFF || size >= 0xFFFFFFFFu || offset >= 0xFFFFFFFFu;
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
  put16(out, 0);
  return out;
}

// An archive in memory made of the given central directory alone (its
// entries point nowhere, which opening does not look at).
zip_t* open_directory_alone(const std::string& directory, std::uint64_t count) {
  std::string bytes = directory + end_records(count, directory.size(), 0);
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
  if (za == nullptr) zip_source_free(source);
  zip_error_fini(&error);
  return za;
}

// The archive as the library sees it: the file's bytes before the central
// directory, then a central directory and end records kept in memory.
struct SplicedArchive {
  int fd = -1;
  std::uint64_t prefix = 0;                 // bytes taken from the file
  std::shared_ptr<const std::string> tail;  // what follows them
  std::uint64_t position = 0;
  zip_error_t error{};

  std::uint64_t size() const noexcept { return prefix + tail->size(); }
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

}  // namespace

std::optional<LenientZip> open_zip_leniently(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  const std::optional<DirectoryPlace> place = find_directory(fd, file_size);
  if (!place || place->size > (std::uint64_t{1} << 32)) return std::nullopt;
  std::vector<unsigned char> directory(static_cast<std::size_t>(place->size));
  if (!read_at(fd, place->offset, directory.size(), directory.data())) return std::nullopt;

  LenientZip out;
  std::string kept;
  std::uint64_t kept_count = 0;
  std::size_t pos = 0;
  for (std::uint64_t k = 0; k < place->entries; ++k) {
    if (directory.size() - pos < kCentralFixed) return std::nullopt;
    const unsigned char* entry = directory.data() + pos;
    if (le32(entry) != kCentralMagic) return std::nullopt;
    const std::size_t length =
        kCentralFixed + le16(entry + 28) + le16(entry + 30) + le16(entry + 32);
    if (directory.size() - pos < length) return std::nullopt;
    const std::string bytes(reinterpret_cast<const char*>(entry), length);
    zip_t* alone = open_directory_alone(bytes, 1);
    if (alone != nullptr) {
      zip_discard(alone);
      out.entries.push_back(LenientZipEntry{kept_count, {}, 0});
      kept += bytes;
      ++kept_count;
    } else {
      const std::string_view raw(reinterpret_cast<const char*>(entry) + kCentralFixed,
                                 le16(entry + 28));
      out.entries.push_back(LenientZipEntry{std::nullopt, refused_entry_name(entry, raw),
                                            le32(entry + 24)});
    }
    pos += length;
  }
  if (kept_count == place->entries) return std::nullopt;  // nothing refused on its own

  auto* spliced = new SplicedArchive();
  spliced->prefix = place->offset;
  zip_error_init(&spliced->error);
  try {
    spliced->tail = std::make_shared<const std::string>(
        kept + end_records(kept_count, kept.size(), place->offset));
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
  return out;
}

}  // namespace orvel
