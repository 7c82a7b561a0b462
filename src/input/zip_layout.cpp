#include "input/zip_layout.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <utility>

namespace orvel {

// ---- the bytes -------------------------------------------------------------

ArchiveBytes::ArchiveBytes(int fd, std::uint64_t prefix,
                           std::shared_ptr<const std::string> tail) noexcept
    : fd_(fd), prefix_(prefix), tail_(std::move(tail)) {}

ArchiveBytes::~ArchiveBytes() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t, int> ArchiveBytes::read_at(std::uint64_t offset, void* out,
                                                std::size_t n) const {
  auto* dst = static_cast<unsigned char*>(out);
  const std::uint64_t end = size();
  if (offset >= end) return std::size_t{0};
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - offset));
  std::size_t done = 0;
  while (done < n && offset + done < prefix_) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(n - done, prefix_ - (offset + done)));
    const ssize_t got = ::pread(fd_, dst + done, want, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      if (done > 0) return done;
      return err(errno);
    }
    if (got == 0) return done;  // the file is shorter than it was
    done += static_cast<std::size_t>(got);
  }
  if (done < n) {
    const std::uint64_t at = offset + done - prefix_;
    std::memcpy(dst + done, tail_->data() + at, n - done);
    done = n;
  }
  return done;
}

// ---- the library's text test -----------------------------------------------

bool zip_library_accepts_utf8(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = s[i];
    if ((c > 31 && c < 128) || c == '\r' || c == '\n' || c == '\t') continue;
    std::size_t follow;
    if ((c & 0xE0) == 0xC0) {
      follow = 1;
    } else if ((c & 0xF0) == 0xE0) {
      follow = 2;
    } else if ((c & 0xF8) == 0xF0) {
      follow = 3;
    } else {
      return false;
    }
    if (i + follow >= n) return false;
    for (std::size_t j = 1; j <= follow; ++j) {
      if ((s[i + j] & 0xC0) != 0x80) return false;
    }
    i += follow;
  }
  return true;
}

// ---- the walk --------------------------------------------------------------

namespace {

constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kEnd64Locator = 20;
constexpr std::size_t kEnd64Record = 56;
// The bytes at the end of an archive where the library looks for end
// records (CDBUFSIZE): room for a comment of 65,536 bytes (its MAXCOMLEN, one
// more than a comment can hold), the end record and the zip64 locator.
constexpr std::size_t kTailScan = 65536 + kEndRecord + kEnd64Locator;
constexpr std::size_t kCentralFixed = 46;
// How much of a central directory before the tail is read at a time.
constexpr std::size_t kReadAhead = 64 * 1024;
constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(INT64_MAX);
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kAesExtra = 0x9901;
constexpr std::uint16_t kAesMethod = 99;
constexpr std::uint16_t kUnicodePathExtra = 0x7075;

bool magic_at(const unsigned char* p, const char* magic) noexcept {
  return std::memcmp(p, magic, 4) == 0;
}

// A cursor over bytes that, like the library's buffers, reads zeros and
// remembers the fault once it runs past the end.
class Cursor {
 public:
  Cursor(const unsigned char* data, std::size_t size) noexcept : data_(data), size_(size) {}
  const unsigned char* take(std::size_t n) noexcept {
    if (!ok_ || n > size_ - at_) {
      ok_ = false;
      return nullptr;
    }
    const unsigned char* p = data_ + at_;
    at_ += n;
    return p;
  }
  std::uint8_t u8() noexcept { return take_as<1>(); }
  std::uint16_t u16() noexcept { return static_cast<std::uint16_t>(take_as<2>()); }
  std::uint32_t u32() noexcept { return static_cast<std::uint32_t>(take_as<4>()); }
  std::uint64_t u64() noexcept { return take_as<8>(); }
  void seek(std::size_t at) noexcept {
    ok_ = at <= size_;
    if (ok_) at_ = at;
  }
  std::size_t left() const noexcept { return ok_ ? size_ - at_ : 0; }
  bool at_end() const noexcept { return ok_ && at_ == size_; }

 private:
  template <std::size_t N>
  std::uint64_t take_as() noexcept {
    const unsigned char* p = take(N);
    if (p == nullptr) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = N; i-- > 0;) v = (v << 8) | p[i];
    return v;
  }
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

struct ExtraField {
  std::uint16_t id;
  const unsigned char* data;
  std::uint16_t size;
};

// The extra fields of a block, or none when the library refuses the block.
// Up to three zero bytes may trail the last field.
std::optional<std::vector<ExtraField>> parse_extra(const unsigned char* data, std::size_t size) {
  std::vector<ExtraField> out;
  Cursor c(data, size);
  while (c.left() >= 4) {
    const std::uint16_t id = c.u16();
    const std::uint16_t len = c.u16();
    const unsigned char* body = c.take(len);
    if (body == nullptr) return std::nullopt;
    out.push_back(ExtraField{id, body, len});
  }
  const std::size_t rest = c.left();
  if (rest > 0) {
    const unsigned char* tail = c.take(rest);
    if (rest >= 4 || std::any_of(tail, tail + rest, [](unsigned char b) { return b != 0; })) {
      return std::nullopt;
    }
  }
  return out;
}

const ExtraField* find_extra(const std::vector<ExtraField>& fields, std::uint16_t id) noexcept {
  for (const ExtraField& f : fields) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

// Takes the zip64 values of an entry whose 32-bit fields say so. False when
// the library refuses the entry. A local header's field always holds both
// sizes, and never an offset (`header_offset` and `disk` are 0 there).
bool apply_zip64(const std::vector<ExtraField>& fields, ZipEntryLayout& e, std::uint32_t& disk,
                 bool local = false) {
  const ExtraField* f = find_extra(fields, kZip64Extra);
  if (f == nullptr) return false;
  Cursor c(f->data, f->size);
  if (e.size == 0xFFFFFFFFu) {
    e.size = c.u64();
  } else if (local) {
    c.take(8);
  }
  if (e.compressed_size == 0xFFFFFFFFu) e.compressed_size = c.u64();
  if (e.header_offset == 0xFFFFFFFFu) e.header_offset = c.u64();
  if (disk == 0xFFFF) disk = c.u32();
  if (c.at_end()) return true;
  // More than was needed: accepted only when the full record repeats the
  // values taken.
  switch (f->size) {
    case 28:
      c.seek(24);
      if (disk != c.u32()) return false;
      [[fallthrough]];
    case 24:
      c.seek(0);
      return e.size == c.u64() && e.compressed_size == c.u64() && e.header_offset == c.u64();
    default:
      return false;
  }
}

// The method and encryption of a WinZip AES entry. False when the library
// refuses the entry.
bool apply_aes(const std::vector<ExtraField>& fields, ZipEntryLayout& e) {
  const ExtraField* f = find_extra(fields, kAesExtra);
  if (f == nullptr || f->size < 7) return false;
  Cursor c(f->data, f->size);
  const std::uint16_t version = c.u16();
  if (version != 1 && version != 2) return false;
  const unsigned char* vendor = c.take(2);
  if (vendor[0] != 'A' || vendor[1] != 'E') return false;
  const std::uint8_t mode = c.u8();
  if (mode < 1 || mode > 3) return false;
  if (f->size != 7) return false;
  e.encryption = static_cast<std::uint16_t>(0x0100 + mode);
  e.method = c.u16();
  return true;
}

// Where the central directory's records come from: a block held in memory,
// or the archive read on from an offset. Records that follow one another are
// read from the archive `ahead` bytes at a time (or the whole of a longer
// record), so that what is held stays bounded by that and by the longest
// record, whatever size the directory declares.
class RecordSource {
 public:
  RecordSource(const unsigned char* block, std::size_t size) : block_(block), size_(size) {}
  RecordSource(const ArchiveBytes& bytes, std::uint64_t offset, std::size_t ahead = 0)
      : bytes_(&bytes), at_(offset), ahead_(ahead) {}

  // The next `n` bytes, or none when they are not there.
  const unsigned char* take(std::size_t n) {
    if (bytes_ == nullptr) {
      if (n > size_ - used_) return nullptr;
      const unsigned char* p = block_ + used_;
      used_ += n;
      return p;
    }
    if (window_.size() - used_ < n) {
      // What is left of the window moves to its front, and the archive is
      // read on after it.
      window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(used_));
      used_ = 0;
      const std::size_t kept = window_.size();
      window_.resize(std::max(n, ahead_));
      Result<std::size_t, int> got =
          bytes_->read_at(at_, window_.data() + kept, window_.size() - kept);
      window_.resize(kept + (got ? *got : 0));
      at_ += got ? *got : 0;
      if (window_.size() < n) return nullptr;
    }
    const unsigned char* p = window_.data() + used_;
    used_ += n;
    return p;
  }

 private:
  const unsigned char* block_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;  // of the block, or of the window
  const ArchiveBytes* bytes_ = nullptr;
  std::uint64_t at_ = 0;  // where the window ends in the archive
  std::size_t ahead_ = 0;
  std::vector<unsigned char> window_;
};

// The NUL bytes of a name, as the library reads them: blanks.
std::string blanked_name(const unsigned char* raw, std::size_t n) {
  std::string name(reinterpret_cast<const char*>(raw), n);
  for (std::size_t at = name.find('\0'); at != std::string::npos; at = name.find('\0', at + 1)) {
    name[at] = ' ';
  }
  return name;
}

// The name the library holds for an entry: the one of an Info-ZIP Unicode
// Path extra field in its place, when that field belongs to this name (its
// checksum) and holds valid UTF-8.
std::string with_unicode_path(const std::vector<ExtraField>& fields, std::string name) {
  const ExtraField* f = find_extra(fields, kUnicodePathExtra);
  if (f == nullptr || f->size <= 5 || f->data[0] != 1) return name;
  const auto* raw = reinterpret_cast<const Bytef*>(name.data());
  const std::uint32_t crc =
      static_cast<std::uint32_t>(crc32_z(crc32(0, nullptr, 0), raw, name.size()));
  if (crc != le32(f->data + 1)) return name;
  const std::string_view replacement(reinterpret_cast<const char*>(f->data + 5), f->size - 5u);
  if (!zip_library_accepts_utf8(replacement)) return name;
  return std::string(replacement);
}

// What the library refuses of a central directory record read on its own.
enum class Refusal : std::uint8_t {
  None,
  // A name or comment flagged as UTF-8 that the library's test refuses: every
  // value of the record is still known.
  Text,
  // Anything else (extra fields, zip64 values, offset, WinZip AES field): the
  // values that follow the fault are not known.
  Other,
};

// What the library compares between a central directory record and its
// entry's local header.
struct HeaderValues {
  ZipEntryLayout layout;  // `header_offset` is 0 in a local header
  std::string name;       // as the library holds it: blanks for NULs, a Unicode Path
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
};

// The fields that local headers and central directory records share, from
// the version needed to extract at `p` on; the lengths of the name and the
// extra field, which follow them.
std::pair<std::uint16_t, std::uint16_t> read_shared_fields(const unsigned char* p,
                                                           HeaderValues& v) {
  v.version_needed = le16(p);
  v.flags = le16(p + 2);
  v.layout.method = le16(p + 4);
  v.dos_time = le16(p + 6);
  v.dos_date = le16(p + 8);
  v.layout.crc = le32(p + 10);
  v.layout.compressed_size = le32(p + 14);
  v.layout.size = le32(p + 18);
  return {le16(p + 22), le16(p + 24)};
}

struct CentralRecord {
  HeaderValues values;
  std::size_t length = 0;  // of the whole record
  Refusal refusal = Refusal::None;
};

// One central directory record as the library reads it; none when its bytes
// are not there. A record the library refuses for its text is read on to the
// end, so that a directory can be weighed as if the library had taken it.
std::optional<CentralRecord> read_record(RecordSource& source) {
  const unsigned char* fixed = source.take(kCentralFixed);
  if (fixed == nullptr || !magic_at(fixed, "PK\1\2")) return std::nullopt;
  CentralRecord r;
  HeaderValues& v = r.values;
  ZipEntryLayout& e = v.layout;
  const auto [name_len, extra_len] = read_shared_fields(fixed + 6, v);
  const std::uint16_t comment_len = le16(fixed + 32);
  std::uint32_t disk = le16(fixed + 34);
  e.header_offset = le32(fixed + 42);
  e.encryption = (v.flags & 0x0001) == 0 ? 0 : (v.flags & 0x0040) != 0 ? 0xFFFF : 1;

  const std::size_t variable = std::size_t{name_len} + extra_len + comment_len;
  const unsigned char* rest = source.take(variable);
  if (rest == nullptr) return std::nullopt;
  r.length = kCentralFixed + variable;
  const bool utf8 = (v.flags & kUtf8Flag) != 0;
  v.name = blanked_name(rest, name_len);
  if (name_len > 0 && utf8 && !zip_library_accepts_utf8(v.name)) r.refusal = Refusal::Text;
  std::vector<ExtraField> fields;
  if (extra_len > 0) {
    std::optional<std::vector<ExtraField>> parsed = parse_extra(rest + name_len, extra_len);
    if (!parsed) {
      r.refusal = Refusal::Other;
      return r;
    }
    fields = std::move(*parsed);
  }
  if (comment_len > 0 && utf8 &&
      !zip_library_accepts_utf8(std::string_view(
          reinterpret_cast<const char*>(rest + name_len + extra_len), comment_len))) {
    r.refusal = Refusal::Text;
  }
  v.name = with_unicode_path(fields, std::move(v.name));
  if (((e.size == 0xFFFFFFFFu || e.compressed_size == 0xFFFFFFFFu ||
        e.header_offset == 0xFFFFFFFFu) &&
       !apply_zip64(fields, e, disk)) ||
      e.header_offset > kInt64Max || (e.method == kAesMethod && !apply_aes(fields, e))) {
    r.refusal = Refusal::Other;
  }
  return r;
}

using DirectoryPlace = CentralDirectoryPlace;

// The directory that the end record at `at` of the tail describes, by the
// library's checks of the end records.
std::optional<DirectoryPlace> place_of(const ArchiveBytes& bytes,
                                       const std::vector<unsigned char>& tail,
                                       std::uint64_t tail_start, std::size_t at) {
  const unsigned char* end = tail.data() + at;
  DirectoryPlace place;
  if (at >= kEnd64Locator && magic_at(end - kEnd64Locator, "PK\6\7")) {
    const unsigned char* locator = end - kEnd64Locator;
    std::uint32_t disks = le16(locator + 4);
    std::uint32_t end_disk = le16(locator + 6);
    const std::uint64_t record_at = le64(locator + 8);
    if (record_at > kInt64Max) return std::nullopt;
    if (record_at + kEnd64Record > (at - kEnd64Locator) + tail_start) return std::nullopt;
    unsigned char record[kEnd64Record];
    if (record_at >= tail_start && record_at + kEnd64Record <= tail_start + tail.size()) {
      std::memcpy(record, tail.data() + (record_at - tail_start), kEnd64Record);
    } else {
      if (record_at > bytes.size()) return std::nullopt;
      Result<std::size_t, int> got = bytes.read_at(record_at, record, kEnd64Record);
      if (!got || *got < kEnd64Record) return std::nullopt;
    }
    if (!magic_at(record, "PK\6\6")) return std::nullopt;
    if (disks == 0xFFFF) disks = le32(record + 16);
    if (end_disk == 0xFFFF) end_disk = le32(record + 20);
    if (disks != 0 || end_disk != 0) return std::nullopt;
    place.count = le64(record + 24);
    if (place.count != le64(record + 32)) return std::nullopt;
    place.size = le64(record + 40);
    place.offset = le64(record + 48);
    if (place.offset > kInt64Max || place.offset + place.size < place.offset) return std::nullopt;
    // The library measures this bound from the record's own offset plus the
    // tail's start.
    if (place.offset + place.size > tail_start + record_at) return std::nullopt;
    if (place.count > place.size / kCentralFixed) return std::nullopt;
    place.zip64 = true;
  } else {
    if (le32(end + 4) != 0) return std::nullopt;
    place.count = le16(end + 10);
    if (place.count != le16(end + 8)) return std::nullopt;
    place.size = le32(end + 12);
    place.offset = le32(end + 16);
    if (place.offset + place.size > tail_start + at) return std::nullopt;
  }
  if (place.offset + place.size > tail_start + at) return std::nullopt;
  const std::uint16_t comment = le16(end + 20);
  if (comment > 0 && tail.size() - (at + kEndRecord) < comment) return std::nullopt;
  return place;
}

// The records of the directory at `place`, refused or not; none when they
// are not all there or their count is not the directory's.
std::optional<std::vector<CentralRecord>> read_directory(const ArchiveBytes& bytes,
                                                         const std::vector<unsigned char>& tail,
                                                         std::uint64_t tail_start,
                                                         const DirectoryPlace& place) {
  std::optional<RecordSource> source;
  if (place.offset >= tail_start) {
    const std::uint64_t from = place.offset - tail_start;
    if (from + place.size > tail.size()) return std::nullopt;
    source.emplace(tail.data() + from, static_cast<std::size_t>(place.size));
  } else {
    source.emplace(bytes, place.offset,
                   static_cast<std::size_t>(std::min<std::uint64_t>(place.size, kReadAhead)));
  }
  // Grown record by record: what is held follows the records really there,
  // not the count or size the end record declares.
  std::vector<CentralRecord> records;
  std::uint64_t expected = place.count;
  std::uint64_t left = place.size;
  while (left > 0) {
    if (records.size() == expected) {
      // Info-ZIP writes the count modulo 65,536 rather than a zip64 record.
      if (place.zip64 || left < kCentralFixed) break;
      expected += 0x10000;
    }
    std::optional<CentralRecord> record = read_record(*source);
    // A record that runs past the directory's size makes the library read
    // on and fail.
    if (!record || record->length > left) return std::nullopt;
    left -= record->length;
    records.push_back(std::move(*record));
  }
  if (records.size() != expected || left > 0) return std::nullopt;
  return records;
}

// The archive's last bytes, where the library looks for end records.
struct Tail {
  std::vector<unsigned char> data;
  std::uint64_t start = 0;  // in the archive
};

std::optional<Tail> read_tail(const ArchiveBytes& bytes) {
  const std::uint64_t size = bytes.size();
  if (size < kEndRecord) return std::nullopt;
  Tail tail;
  const std::size_t scanned = static_cast<std::size_t>(std::min<std::uint64_t>(size, kTailScan));
  tail.start = size - scanned;
  tail.data.resize(scanned);
  Result<std::size_t, int> got = bytes.read_at(tail.start, tail.data.data(), scanned);
  if (!got || *got < scanned) return std::nullopt;
  return tail;
}

// The directories that end records describe by libzip 1.7.3's checks of the
// end records (_zip_find_central_dir, _zip_read_eocd, _zip_read_eocd64) and
// whose records are all there, refused or not, in the order the library tries
// them: from the first end record of the tail to the last. Each directory is
// handed to `visit(place, records)` as it is read and dropped after, so that
// the walk holds one directory at a time (the library holds the one it chose
// so far and the one it reads). An end record that describes a directory
// visited before is visited again, as the library reads that directory
// again, but without its records (`records` is null): they are the same.
// `visit` returns false to end the walk.
template <typename Visit>
void visit_directories_1_7_3(const ArchiveBytes& bytes, const Tail& tail, Visit&& visit) {
  // Every directory described so far, and whether its records are there.
  std::vector<std::pair<DirectoryPlace, bool>> described;
  // Room for the zip64 locator before the first end record looked at.
  const std::size_t first = tail.data.size() >= kTailScan ? kEnd64Locator : 0;
  for (std::size_t at = first; at + kEndRecord <= tail.data.size(); ++at) {
    if (!magic_at(tail.data.data() + at, "PK\5\6")) continue;
    const std::optional<DirectoryPlace> place = place_of(bytes, tail.data, tail.start, at);
    if (!place) continue;
    const auto before = std::find_if(described.begin(), described.end(),
                                     [&](const auto& d) { return d.first == *place; });
    if (before != described.end()) {
      if (before->second && !visit(*place, nullptr)) return;
      continue;
    }
    std::optional<std::vector<CentralRecord>> records =
        read_directory(bytes, tail.data, tail.start, *place);
    described.emplace_back(*place, records.has_value());
    if (records && !visit(*place, &*records)) return;
  }
}

bool refused(const CentralRecord& r) noexcept { return r.refusal != Refusal::None; }

// ---- weighing directories by their local headers (libzip 1.7.3) -------------

constexpr std::size_t kLocalFixed = 30;
constexpr std::uint16_t kDataDescriptorFlag = 0x0008;

// A local header as the library reads it when it checks an entry against
// its central directory record (_zip_dirent_read of a local header); none
// where the library fails. With `text_aside`, a name flagged as UTF-8 that
// is not passes.
std::optional<HeaderValues> read_local_header(const ArchiveBytes& bytes, std::uint64_t offset,
                                              bool text_aside) {
  RecordSource source(bytes, offset);
  const unsigned char* fixed = source.take(kLocalFixed);
  if (fixed == nullptr || !magic_at(fixed, "PK\3\4")) return std::nullopt;
  HeaderValues v;
  ZipEntryLayout& e = v.layout;
  const auto [name_len, extra_len] = read_shared_fields(fixed + 4, v);
  const unsigned char* rest = source.take(std::size_t{name_len} + extra_len);
  if (rest == nullptr) return std::nullopt;
  v.name = blanked_name(rest, name_len);
  if (name_len > 0 && (v.flags & kUtf8Flag) != 0 && !text_aside &&
      !zip_library_accepts_utf8(v.name)) {
    return std::nullopt;
  }
  std::vector<ExtraField> fields;
  if (extra_len > 0) {
    std::optional<std::vector<ExtraField>> parsed = parse_extra(rest + name_len, extra_len);
    if (!parsed) return std::nullopt;
    fields = std::move(*parsed);
  }
  v.name = with_unicode_path(fields, std::move(v.name));
  std::uint32_t disk = 0;
  if ((e.size == 0xFFFFFFFFu || e.compressed_size == 0xFFFFFFFFu) &&
      !apply_zip64(fields, e, disk, true)) {
    return std::nullopt;
  }
  if (e.method == kAesMethod && !apply_aes(fields, e)) return std::nullopt;
  return v;
}

// A DOS date and time as the library converts them (_zip_d2u_time), with the
// C library's mktime: the library compares the results, not the fields.
std::time_t library_time(std::uint16_t dos_time, std::uint16_t dos_date) {
  std::tm tm{};
  tm.tm_isdst = -1;
  tm.tm_year = ((dos_date >> 9) & 127) + 1980 - 1900;
  tm.tm_mon = ((dos_date >> 5) & 15) - 1;
  tm.tm_mday = dos_date & 31;
  tm.tm_hour = (dos_time >> 11) & 31;
  tm.tm_min = (dos_time >> 5) & 63;
  tm.tm_sec = (dos_time << 1) & 62;
  return std::mktime(&tm);
}

// Whether the library takes a local header as agreeing with its central
// directory record (_zip_headercomp).
bool headers_agree(const HeaderValues& central, const HeaderValues& local) {
  if (central.version_needed < local.version_needed ||
      central.layout.method != local.layout.method || central.name != local.name) {
    return false;
  }
  if ((central.dos_time != local.dos_time || central.dos_date != local.dos_date) &&
      library_time(central.dos_time, central.dos_date) !=
          library_time(local.dos_time, local.dos_date)) {
    return false;
  }
  const ZipEntryLayout& c = central.layout;
  const ZipEntryLayout& l = local.layout;
  if (c.crc != l.crc || c.compressed_size != l.compressed_size || c.size != l.size) {
    // Sizes left for a data descriptor: all three zero in the local header.
    return (local.flags & kDataDescriptorFlag) != 0 && l.crc == 0 && l.compressed_size == 0 &&
           l.size == 0;
  }
  return true;
}

// The library's weight of a directory (_zip_checkcons): the span of the
// archive its entries' local headers and data cover, or -1 when an entry
// lies past the directory or its local header does not agree. A record
// refused for its text counts as if taken, and so does the same text in its
// local header; none when a record refused otherwise would have to count.
std::optional<std::int64_t> weight_1_7_3(const ArchiveBytes& bytes, const DirectoryPlace& place,
                                         const std::vector<CentralRecord>& records) {
  if (records.empty()) return 0;
  std::uint64_t min = records.front().values.layout.header_offset;
  std::uint64_t max = min;
  for (const CentralRecord& r : records) {
    if (r.refusal == Refusal::Other) return std::nullopt;
    const ZipEntryLayout& e = r.values.layout;
    min = std::min(min, e.header_offset);
    if (min > place.offset) return -1;
    max = std::max(max, e.header_offset + e.compressed_size + r.values.name.size() + kLocalFixed);
    if (max > place.offset) return -1;
    const std::optional<HeaderValues> local =
        read_local_header(bytes, e.header_offset, r.refusal == Refusal::Text);
    if (!local || !headers_agree(r.values, *local)) return -1;
  }
  const std::uint64_t span = max - min;
  return span < kInt64Max ? static_cast<std::int64_t>(span) : INT64_MAX;
}

// libzip 1.7.3 (_zip_find_central_dir): the first directory it can read,
// unless a later one weighs more; none when none weighs anything. Every end
// record counts, even one for a directory tried before: the library then
// weighs the same directory twice, where a lone directory is taken
// unweighed. Like the library, the walk weighs the first directory only once
// a second one comes, and holds no more than that first one meanwhile; a
// directory's weight is kept for the end records that describe it again.
std::optional<DirectoryPlace> chosen_by_1_7_3(const ArchiveBytes& bytes, const Tail& tail) {
  std::optional<std::pair<DirectoryPlace, std::vector<CentralRecord>>> first;  // unweighed
  std::optional<DirectoryPlace> chosen;
  std::int64_t best = 0;
  bool weighing = false;
  bool unknown = false;
  std::vector<std::pair<DirectoryPlace, std::optional<std::int64_t>>> weights;
  // A directory described again was weighed when it came first.
  const auto weight_of = [&](const DirectoryPlace& place,
                             const std::vector<CentralRecord>* records) {
    for (const auto& [weighed, weight] : weights) {
      if (weighed == place) return weight;
    }
    weights.emplace_back(place, weight_1_7_3(bytes, place, *records));
    return weights.back().second;
  };
  visit_directories_1_7_3(
      bytes, tail, [&](const DirectoryPlace& place, std::vector<CentralRecord>* records) {
        if (!chosen) {
          chosen = place;
          first.emplace(place, std::move(*records));
          return true;
        }
        if (!weighing) {
          const std::optional<std::int64_t> weight = weight_of(first->first, &first->second);
          first.reset();
          if (!weight) {
            unknown = true;
            return false;
          }
          best = *weight;
          weighing = true;
        }
        const std::optional<std::int64_t> weight = weight_of(place, records);
        if (!weight) {
          unknown = true;
          return false;
        }
        if (best < *weight) {
          chosen = place;
          best = *weight;
        }
        return true;
      });
  if (unknown || (weighing && best < 0)) return std::nullopt;
  return chosen;
}

// ---- libzip 1.11.4 ---------------------------------------------------------

// Whether `magic` stands at `offset` of the archive (check_magic).
bool magic_in_archive(const ArchiveBytes& bytes, const Tail& tail, std::uint64_t offset,
                      const char* magic) {
  unsigned char found[4];
  if (offset >= tail.start) {
    const std::uint64_t at = offset - tail.start;
    if (at > tail.data.size() || tail.data.size() - at < 4) return false;
    return magic_at(tail.data.data() + at, magic);
  }
  Result<std::size_t, int> got = bytes.read_at(offset, found, 4);
  return got && *got == 4 && magic_at(found, magic);
}

// libzip 1.11.4 (_zip_find_central_dir, _zip_read_cdir, _zip_read_eocd,
// _zip_read_eocd64, check_eocd): the end records from the last one back;
// the first one whose directory is found (a zip64 record where its locator
// points, else a central directory record at the directory's offset) is the
// one the library reads or fails on. None when it fails on it, or none is
// found.
std::optional<DirectoryPlace> chosen_by_1_11_4(const ArchiveBytes& bytes, const Tail& tail) {
  const std::vector<unsigned char>& t = tail.data;
  for (std::size_t at = t.size() - 4 + 1; at-- > 0;) {
    if (!magic_at(t.data() + at, "PK\5\6")) continue;
    if (t.size() - at < kEndRecord) continue;
    const unsigned char* end = t.data() + at;
    const std::uint64_t end_offset = tail.start + at;
    std::uint32_t this_disk = le16(end + 4);
    std::uint32_t directory_disk = le16(end + 6);
    std::uint64_t disk_entries = le16(end + 8);
    DirectoryPlace place{le32(end + 16), le32(end + 12), le16(end + 10), false};
    if (at >= kEnd64Locator && magic_at(end - kEnd64Locator, "PK\6\7")) {
      const unsigned char* locator = end - kEnd64Locator;
      const std::uint32_t locator_disk = le32(locator + 4);
      const std::uint64_t record_at = le64(locator + 8);
      if (!magic_in_archive(bytes, tail, record_at, "PK\6\6")) continue;
      if (le32(locator + 16) != 1 || record_at > kInt64Max ||
          record_at + kEnd64Record > end_offset - kEnd64Locator) {
        return std::nullopt;
      }
      unsigned char record[kEnd64Record];
      Result<std::size_t, int> got = bytes.read_at(record_at, record, kEnd64Record);
      if (!got || *got < kEnd64Record) return std::nullopt;
      const std::uint32_t this_disk64 = le32(record + 16);
      const std::uint32_t directory_disk64 = le32(record + 20);
      const std::uint64_t disk_entries64 = le64(record + 24);
      const std::uint64_t count64 = le64(record + 32);
      const std::uint64_t size64 = le64(record + 40);
      const std::uint64_t offset64 = le64(record + 48);
      if (directory_disk64 != locator_disk || disk_entries64 != count64 || offset64 > kInt64Max ||
          offset64 + size64 < offset64 || count64 > size64 / kCentralFixed) {
        return std::nullopt;
      }
      // The 32-bit values either say "see zip64" or repeat it.
      if ((place.size != 0xFFFFFFFFu && place.size != size64) ||
          (place.offset != 0xFFFFFFFFu && place.offset != offset64) ||
          (place.count != 0xFFFF && place.count != count64) ||
          (disk_entries != 0xFFFF && disk_entries != disk_entries64) ||
          (this_disk != 0xFFFF && this_disk != this_disk64) ||
          (directory_disk != 0xFFFF && directory_disk != directory_disk64)) {
        return std::nullopt;
      }
      place = DirectoryPlace{offset64, size64, count64, true};
      disk_entries = disk_entries64;
      this_disk = this_disk64;
      directory_disk = directory_disk64;
    } else {
      if ((this_disk != 0 || directory_disk != 0) && directory_disk != this_disk &&
          (this_disk < directory_disk || place.size <= end_offset)) {
        continue;
      }
      const bool empty_archive = this_disk == 0 && directory_disk == 0 && end_offset == 0 &&
                                 place.offset == 0 && place.count == 0;
      if (!empty_archive && !magic_in_archive(bytes, tail, place.offset, "PK\1\2")) continue;
    }
    // Found: the library reads this directory or fails.
    if (disk_entries != place.count || this_disk != 0 || directory_disk != 0 ||
        place.offset + place.size < place.offset || place.offset + place.size > end_offset) {
      return std::nullopt;
    }
    return place;
  }
  return std::nullopt;
}

// ---- any other version -----------------------------------------------------

// Every distinct directory that an end record in the tail describes (through
// its zip64 record where a locator points at one) and whose records are all
// there.
std::vector<DirectoryPlace> described_directories(const ArchiveBytes& bytes, const Tail& tail) {
  std::vector<DirectoryPlace> out;
  const std::vector<unsigned char>& t = tail.data;
  for (std::size_t at = 0; at + kEndRecord <= t.size(); ++at) {
    if (!magic_at(t.data() + at, "PK\5\6")) continue;
    const unsigned char* end = t.data() + at;
    const std::uint64_t end_offset = tail.start + at;
    DirectoryPlace place{le32(end + 16), le32(end + 12), le16(end + 10), false};
    if (at >= kEnd64Locator && magic_at(end - kEnd64Locator, "PK\6\7")) {
      const std::uint64_t record_at = le64(end - kEnd64Locator + 8);
      unsigned char record[kEnd64Record];
      if (record_at <= end_offset - kEnd64Locator &&
          end_offset - kEnd64Locator - record_at >= kEnd64Record) {
        Result<std::size_t, int> got = bytes.read_at(record_at, record, kEnd64Record);
        if (got && *got == kEnd64Record && magic_at(record, "PK\6\6")) {
          place = DirectoryPlace{le64(record + 48), le64(record + 40), le64(record + 32), true};
        }
      }
    }
    if (place.offset + place.size < place.offset || place.offset + place.size > end_offset)
      continue;
    if (std::find(out.begin(), out.end(), place) != out.end()) continue;
    if (read_directory(bytes, t, tail.start, place)) out.push_back(place);
  }
  return out;
}

}  // namespace

void for_each_readable_central_directory(
    const ArchiveBytes& bytes,
    const std::function<bool(const std::vector<ZipEntryLayout>&)>& visit) {
  const std::optional<Tail> tail = read_tail(bytes);
  if (!tail) return;
  std::vector<ZipEntryLayout> entries;
  const auto take = [&](const DirectoryPlace&, std::vector<CentralRecord>* records) {
    // Another end record of a directory visited before tells nothing new.
    if (records == nullptr) return true;
    if (std::any_of(records->begin(), records->end(), refused)) return true;
    entries.clear();
    entries.reserve(records->size());
    for (const CentralRecord& r : *records) entries.push_back(r.values.layout);
    std::vector<CentralRecord>().swap(*records);
    return visit(entries);
  };
  visit_directories_1_7_3(bytes, *tail, take);
}

ZipDirectoryRule zip_directory_rule(std::string_view libzip_version) noexcept {
  if (libzip_version == "1.7.3") return ZipDirectoryRule::Libzip1_7_3;
  if (libzip_version == "1.11.4") return ZipDirectoryRule::Libzip1_11_4;
  return ZipDirectoryRule::Unknown;
}

std::optional<CentralDirectoryPlace> directory_as_if_taken(const ArchiveBytes& bytes,
                                                           ZipDirectoryRule rule,
                                                           RefusedRecords refused_records) {
  const std::optional<Tail> tail = read_tail(bytes);
  if (!tail) return std::nullopt;
  std::optional<DirectoryPlace> place;
  switch (rule) {
    case ZipDirectoryRule::Libzip1_7_3:
      place = chosen_by_1_7_3(bytes, *tail);
      break;
    case ZipDirectoryRule::Libzip1_11_4:
      place = chosen_by_1_11_4(bytes, *tail);
      break;
    case ZipDirectoryRule::Unknown: {
      const std::vector<DirectoryPlace> described = described_directories(bytes, *tail);
      if (described.size() == 1) place = described.front();
      break;
    }
  }
  if (!place || refused_records == RefusedRecords::Any) return place;
  // The directory read once more, for why its records are refused.
  const std::optional<std::vector<CentralRecord>> records =
      read_directory(bytes, tail->data, tail->start, *place);
  if (!records || std::any_of(records->begin(), records->end(),
                              [](const CentralRecord& r) { return r.refusal == Refusal::Other; })) {
    return std::nullopt;
  }
  return place;
}

}  // namespace orvel
